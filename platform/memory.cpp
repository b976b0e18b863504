// Memory from the process heap and the byte helpers. The module carries no
// runtime library of its own, so these are written out by hand.
#include "platform/memory.h"

#include "platform/sys_text.h"

// The fuzzing build instruments every loop exit for coverage and every
// pointer step for overflow; in these byte loops that teaches the fuzzer
// nothing and keeps the compiler from turning them into block fills and
// copies, which made clearing a megabyte-sized buffer cost a call per byte.
// The address sanitizer still checks the whole range of the block
// operation.
#if defined(__clang__)
#define ZOR_NO_COVERAGE __attribute__((no_sanitize("coverage", "undefined")))
#else
#define ZOR_NO_COVERAGE
#endif

namespace {
size_t g_AllocationLimit = 0;
}  // namespace

void* MemAlloc(size_t n) {
  if (g_AllocationLimit != 0 && n > g_AllocationLimit) return nullptr;
  return sys::HeapAllocate(n);
}

void SetAllocationLimitForTesting(size_t limit) { g_AllocationLimit = limit; }

void MemFree(void* p) { sys::HeapRelease(p); }

void* MemRealloc(void* p, size_t n) {
  if (p == nullptr) return MemAlloc(n);
  return sys::HeapReallocate(p, n);
}

ZOR_NO_COVERAGE void MemFill(void* p, int byte, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(byte);
}

ZOR_NO_COVERAGE void MemCopy(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
}

ZOR_NO_COVERAGE void MemMove(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (d < s) {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  } else if (d > s) {
    for (size_t i = n; i != 0; --i) d[i - 1] = s[i - 1];
  }
}

bool MemEqual(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}

void MemWipe(void* p, size_t n) {
  // Stores through a volatile pointer may not be removed as dead, which a
  // plain fill of a buffer that is about to go away could be.
  volatile unsigned char* d = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) d[i] = 0;
}
