// A growable array of plain elements (bytes, UTF-16 units, 32-bit values).
// Capacity grows to the larger of the needed length and
// capacity + capacity / 4 + 32; exhaustion ends the process with code 8.
#pragma once
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/types.h"

template <typename T>
class GrowArray {
 public:
  GrowArray() : Data(nullptr), Used(0), Capacity(0) {}
  ~GrowArray() { Clear(); }

  // Adds n elements (uninitialised) at the end.
  void Grow(size_t n) {
    // A count that would wrap is as impossible to satisfy as a refused allocation.
    if (n > SIZE_MAX / sizeof(T) - Used) ErrorState::ReportMemoryError();
    Used += n;
    if (Used > Capacity) {
      size_t next = Capacity + Capacity / 4 + 32;
      if (next < Used) next = Used;
      if (next > SIZE_MAX / sizeof(T)) ErrorState::ReportMemoryError();
      T* data = static_cast<T*>(MemRealloc(Data, next * sizeof(T)));
      if (data == nullptr) ErrorState::ReportMemoryError();
      Data = data;
      Capacity = next;
    }
  }
  void Push(const T& value) {
    Grow(1);
    Data[Used - 1] = value;
  }
  void Append(const T* values, size_t n) {
    size_t at = Used;
    Grow(n);
    if (n != 0) MemCopy(Data + at, values, n * sizeof(T));
  }
  // Sets the used length; grows when needed.
  void Resize(size_t n) {
    if (n > Used) Grow(n - Used);
    else Used = n;
  }
  void Clear() {
    MemFree(Data);
    Data = nullptr;
    Used = 0;
    Capacity = 0;
  }

  T& operator[](size_t i) { return Data[i]; }
  const T& operator[](size_t i) const { return Data[i]; }
  T* Begin() { return Data; }
  const T* Begin() const { return Data; }
  size_t Size() const { return Used; }
  size_t CapacityOf() const { return Capacity; }

 private:
  GrowArray(const GrowArray&) = delete;
  GrowArray& operator=(const GrowArray&) = delete;
  T* Data;
  size_t Used;
  size_t Capacity;
};
