// The memory of the PPM model: one block cut into 12-byte units.
//
// The block starts with the text area, which grows upward and holds the raw
// bytes that later become successor contexts; above it lies the units area
// (the upper seven eighths, in whole units), which ends exactly `size` bytes
// after the start. Contexts are taken from the top of the units area
// downward, symbol arrays from its bottom upward, and freed blocks go to 38
// free lists by size class. When the two ends meet, a request is served from
// its free list, by splitting a larger free block, and finally from the room
// between the text area and the units area. Which request succeeds decides
// when the model runs out of memory and restarts, and so the decoded bytes:
// every choice here follows the published PPMd variant H exactly.
//
// Positions inside the block are 32-bit offsets from Base ("references");
// 0 is the null reference, which no context or symbol array can have because
// the text area lies below them. One spare unit after the block serves as a
// guard and list head while free blocks are merged.
#pragma once
#include "platform/types.h"

#if defined(__GNUC__)
#define ZOR_MAY_ALIAS __attribute__((may_alias))
#else
#define ZOR_MAY_ALIAS
#endif

// The 38 size classes: 1, 2, 3 and 4 units, then four classes each in steps
// of 2, 3 and 4 units, and steps of 4 up to 128 units.
struct SizeClasses {
  uint8_t IndexToUnits[38];
  uint8_t UnitsToIndex[128];   // smallest class that holds units + 1
  constexpr SizeClasses() : IndexToUnits(), UnitsToIndex() {
    uint32_t units = 0;
    for (uint32_t i = 0; i < 38; i++) {
      units += i < 4 ? 1 : i < 8 ? 2 : i < 12 ? 3 : 4;
      IndexToUnits[i] = static_cast<uint8_t>(units);
    }
    uint32_t index = 0;
    for (uint32_t u = 1; u <= 128; u++) {
      if (IndexToUnits[index] < u) index++;
      UnitsToIndex[u - 1] = static_cast<uint8_t>(index);
    }
  }
};
inline constexpr SizeClasses kSizeClasses{};

class SubAllocator {
 public:
  enum : uint32_t {
    kUnitSize = 12,
    kIndexCount = 38,     // size classes of 1, 2, 3, 4, 6, ... 128 units
    kMaxUnits = 128,      // the largest size class
    kMinSize = 2048,      // room for the root context and its 256 symbols
  };

  SubAllocator();
  ~SubAllocator();

  // Makes the block `size` bytes (plus alignment and the guard unit). The
  // memory is kept when it already has that size. False when the heap
  // refuses (the old memory is gone then) or size is below kMinSize.
  bool Allocate(uint32_t size);
  void Free();
  bool HasMemory() const { return Memory != nullptr; }
  uint32_t Size() const { return ModelSize; }
  // Heap allocations made so far (tests: the memory is kept when it can be).
  uint32_t AllocationCount() const { return Allocations; }

  // Empties the block: text area at the start, all units free, no free
  // blocks, merging due at the first search.
  void Reset();
  // Zeroes the text area as Reset leaves it, as on a fresh allocation: bytes
  // a damaged stream reads before writing them are then the same on every
  // run. Call after Reset, before the text grows.
  void ZeroText();

  uint8_t* At(uint32_t ref) const { return Base + ref; }
  // Asks for the cache line at ref ahead of its use. Only a hint: it never
  // faults, so ref need not be checked yet.
  void Prefetch(uint32_t ref) const {
#if defined(__GNUC__)
    __builtin_prefetch(Base + ref);
#else
    (void)ref;
#endif
  }
  uint32_t RefOf(const void* p) const {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - Base);
  }

  static uint32_t UnitsToIndex(uint32_t units) { return kSizeClasses.UnitsToIndex[units - 1]; }
  static uint32_t IndexToUnits(uint32_t index) { return kSizeClasses.IndexToUnits[index]; }

  // One unit for a context: from the top of the units area, then from free
  // list 0, then by the rare path. 0 when the memory is exhausted.
  uint32_t AllocContext() {
    if (HiUnit != LoUnit) return HiUnit -= kUnitSize;
    if (FreeList[0] != 0) return RemoveNode(0);
    return AllocUnitsRare(0);
  }
  // A block of the size class `index`: its free list first, then the bottom
  // of the units area, then the rare path. 0 when the memory is exhausted.
  uint32_t AllocUnitsByIndex(uint32_t index) {
    if (FreeList[index] != 0) return RemoveNode(index);
    uint32_t bytes = IndexToUnits(index) * kUnitSize;
    if (HiUnit - LoUnit >= bytes) {
      uint32_t ref = LoUnit;
      LoUnit += bytes;
      return ref;
    }
    return AllocUnitsRare(index);
  }
  uint32_t AllocUnits(uint32_t units) { return AllocUnitsByIndex(UnitsToIndex(units)); }

  // Grows a block of oldUnits by one unit, moving it when its size class
  // changes. 0 when the memory is exhausted (the old block is kept then).
  uint32_t ExpandUnits(uint32_t ref, uint32_t oldUnits);
  // Shrinks a block from oldUnits to newUnits; moves it to a free block of
  // the new class when one exists, else cuts off the tail in place.
  uint32_t ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits);
  void FreeUnits(uint32_t ref, uint32_t units) { InsertNode(ref, UnitsToIndex(units)); }

  // Layout, as references. Text grows from 0 toward UnitsStart; LoUnit and
  // HiUnit bound the units never handed out yet; the units area ends at
  // Size(). UnitsStart moves down when the rare path takes room from the
  // text area.
  uint8_t* Base;
  uint32_t Text;
  uint32_t UnitsStart;
  uint32_t LoUnit;
  uint32_t HiUnit;

 private:
  SubAllocator(const SubAllocator&) = delete;
  SubAllocator& operator=(const SubAllocator&) = delete;

  // A free block as the lists and the merge see it. Stamp is 0 only for
  // free blocks while merging: a used context starts with its symbol count
  // and a used symbol array with a symbol whose frequency is at least 1, so
  // neither can look free.
  struct ZOR_MAY_ALIAS Node {
    uint16_t Stamp;
    uint16_t Units;
    uint32_t Next;
    uint32_t Prev;
  };
  Node* NodeAt(uint32_t ref) const { return reinterpret_cast<Node*>(Base + ref); }

  void InsertNode(uint32_t ref, uint32_t index) {
    NodeAt(ref)->Next = FreeList[index];
    FreeList[index] = ref;
    Stocked |= uint64_t(1) << index;
  }
  uint32_t RemoveNode(uint32_t index) {
    uint32_t ref = FreeList[index];
    FreeList[index] = NodeAt(ref)->Next;
    return ref;
  }
  void SplitBlock(uint32_t ref, uint32_t oldIndex, uint32_t newIndex);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(uint32_t index);

  uint8_t* Memory;        // as the heap gave it
  uint32_t ModelSize;
  uint32_t GlueCount;     // rare-path fallbacks left before the next merge
  uint32_t Allocations;
  uint32_t FreeList[kIndexCount];
  // Bit i is set whenever free list i has blocks (it may stay set a while
  // after the list ran empty): once the units area is used up, nearly every
  // request looks for the next larger class with a free block, and the bits
  // find it without walking the empty lists.
  uint64_t Stocked;
};
