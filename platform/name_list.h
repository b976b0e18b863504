// A list of narrow names, each with an optional UTF-16 form, read in the
// order they were added. Used for masks and for the archive names to process.
#pragma once
#include "platform/grow_array.h"
#include "platform/types.h"

class NameList {
 public:
  NameList();

  // Adds narrow (nullptr counts as empty) and, when wide is present and not
  // empty, its UTF-16 form. Returns the offset of the narrow name in the list.
  uint32_t Add(const char* narrow, const WChar* wide = nullptr);

  // The next name and its UTF-16 form (nullptr when it has none); either
  // output may be nullptr. False when the list is exhausted. The pointers stay
  // valid until the next Add or Clear.
  bool Next(const char** narrow, const WChar** wide);
  // Next, copied into caller buffers of size characters each (wide may be
  // nullptr); the copies are cut to fit and always terminated. A name
  // without UTF-16 form gives an empty wide string. False when narrow is
  // nullptr or the list is exhausted.
  bool NextCopy(char* narrow, WChar* wide, size_t size);
  // The next narrow name, or nullptr.
  const char* NextNarrow();

  void Rewind();
  void Clear();
  uint32_t Count() const { return ItemCount; }

 private:
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;

  GrowArray<char> Data;           // narrow names, each with its terminator
  GrowArray<WChar> WideData;      // UTF-16 forms of the names that have one
  GrowArray<uint32_t> WideIndex;  // offset in Data of each name with a UTF-16 form
  uint32_t ReadPos;
  uint32_t WideReadPos;
  uint32_t WideIndexPos;
  uint32_t ItemCount;
};
