// Memory from the process heap, and the byte helpers built on it.
#pragma once
#include "platform/types.h"

void* MemAlloc(size_t n);               // nullptr when the heap refuses; no report
// Test support: MemAlloc refuses every request above limit bytes, as a heap
// that has run short would (0: no limit, the start value).
void SetAllocationLimitForTesting(size_t limit);
void MemFree(void* p);                  // nullptr is ignored
void* MemRealloc(void* p, size_t n);    // MemAlloc(n) when p is nullptr; contents kept
void MemFill(void* p, int byte, size_t n);
void MemCopy(void* dst, const void* src, size_t n);   // front to back
void MemMove(void* dst, const void* src, size_t n);   // overlap-safe
bool MemEqual(const void* a, const void* b, size_t n); // true when all n bytes agree
// Overwrites a secret so that the compiler cannot drop the stores.
void MemWipe(void* p, size_t n);
