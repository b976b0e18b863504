#include "unpack/sub_allocator.h"

#include "platform/memory.h"

namespace {

// The index of the lowest set bit of a nonzero word.
uint32_t LowestBit(uint64_t word) {
#if defined(__GNUC__)
  return static_cast<uint32_t>(__builtin_ctzll(word));
#else
  uint32_t i = 0;
  for (; (word & 1) == 0; word >>= 1) i++;
  return i;
#endif
}

// Merged free runs stay below this many units (the count is 16 bits).
const uint32_t kMaxRunUnits = 0x10000;
// Fallbacks to the room above the text area between two merges.
const uint32_t kGlueInterval = 255;

// The model memory holds records of several types; words copied or cleared
// in bulk must not be assumed apart from them.
typedef uint32_t ZOR_MAY_ALIAS Word;

// Blocks are moved whole units at a time; units are 4-byte aligned.
void CopyUnits(uint8_t* to, const uint8_t* from, uint32_t units) {
  Word* d = reinterpret_cast<Word*>(to);
  const Word* s = reinterpret_cast<const Word*>(from);
  for (uint32_t n = units * (SubAllocator::kUnitSize / 4); n != 0; n--) *d++ = *s++;
}

}  // namespace

SubAllocator::SubAllocator()
    : Base(nullptr), Text(0), UnitsStart(0), LoUnit(0), HiUnit(0), Memory(nullptr),
      ModelSize(0), GlueCount(0), Allocations(0), Stocked(0) {
  MemFill(FreeList, 0, sizeof(FreeList));
}

SubAllocator::~SubAllocator() { Free(); }

bool SubAllocator::Allocate(uint32_t size) {
  if (Memory != nullptr && size == ModelSize) return true;
  Free();
  if (size < kMinSize || size > 0xFFFFFFFFu - 2 * kUnitSize) return false;
  // Units are 4-byte aligned when the units area ends on a multiple of 4;
  // the alignment bytes go in front of the text area.
  uint32_t align = (4 - (size & 3)) & 3;
  Memory = static_cast<uint8_t*>(MemAlloc(size_t(align) + size + kUnitSize));
  if (Memory == nullptr) return false;
  Allocations++;
  Base = Memory + align;
  ModelSize = size;
  Reset();
  ZeroText();
  return true;
}

// Variant H may read the text byte at a successor's position before that
// byte is written (no stream seen so far does). Zeroed text makes even that
// read the same on every run instead of whatever the heap held.
void SubAllocator::ZeroText() { MemFill(Memory, 0, size_t(Base - Memory) + UnitsStart); }

void SubAllocator::Free() {
  MemFree(Memory);
  Memory = nullptr;
  Base = nullptr;
  ModelSize = 0;
}

void SubAllocator::Reset() {
  MemFill(FreeList, 0, sizeof(FreeList));
  Stocked = 0;
  Text = 0;
  HiUnit = ModelSize;
  LoUnit = UnitsStart = HiUnit - ModelSize / 8 / kUnitSize * 7 * kUnitSize;
  GlueCount = 0;
  // The guard unit after the block never looks free, so a merge stops there.
  NodeAt(ModelSize)->Stamp = 1;
}

uint32_t SubAllocator::ExpandUnits(uint32_t ref, uint32_t oldUnits) {
  uint32_t oldIndex = UnitsToIndex(oldUnits);
  if (oldIndex == UnitsToIndex(oldUnits + 1)) return ref;
  uint32_t moved = AllocUnitsByIndex(oldIndex + 1);
  if (moved != 0) {
    CopyUnits(At(moved), At(ref), oldUnits);
    InsertNode(ref, oldIndex);
  }
  return moved;
}

uint32_t SubAllocator::ShrinkUnits(uint32_t ref, uint32_t oldUnits, uint32_t newUnits) {
  uint32_t oldIndex = UnitsToIndex(oldUnits);
  uint32_t newIndex = UnitsToIndex(newUnits);
  if (oldIndex == newIndex) return ref;
  if (FreeList[newIndex] != 0) {
    uint32_t moved = RemoveNode(newIndex);
    CopyUnits(At(moved), At(ref), newUnits);
    InsertNode(ref, oldIndex);
    return moved;
  }
  SplitBlock(ref, oldIndex, newIndex);
  return ref;
}

// Keeps the head of a block of class oldIndex as class newIndex and frees
// the tail: as one block when its size is a class, else as the largest class
// that fits plus the remaining 1 to 3 units.
void SubAllocator::SplitBlock(uint32_t ref, uint32_t oldIndex, uint32_t newIndex) {
  uint32_t tail = IndexToUnits(oldIndex) - IndexToUnits(newIndex);
  uint32_t at = ref + IndexToUnits(newIndex) * kUnitSize;
  uint32_t index = UnitsToIndex(tail);
  if (IndexToUnits(index) != tail) {
    uint32_t head = IndexToUnits(--index);
    InsertNode(at + head * kUnitSize, tail - head - 1);
  }
  InsertNode(at, index);
}

// Merges neighbouring free blocks and sorts the runs back into the lists.
// The order of the lists afterwards decides which blocks later requests get,
// so it is that of variant H: blocks gathered class by class, each taken
// from the front of its list and put in front of the gathered ones; runs
// merged and handed back in the order of the gathered list.
void SubAllocator::GlueFreeBlocks() {
  const uint32_t head = ModelSize;   // the guard unit doubles as list head
  GlueCount = kGlueInterval;

  uint32_t first = head;
  Stocked = 0;
  for (uint32_t i = 0; i < kIndexCount; i++) {
    uint32_t units = IndexToUnits(i);
    uint32_t ref = FreeList[i];
    FreeList[i] = 0;
    while (ref != 0) {
      Node* node = NodeAt(ref);
      uint32_t nextInList = node->Next;
      node->Next = first;
      NodeAt(first)->Prev = ref;
      node->Stamp = 0;
      node->Units = static_cast<uint16_t>(units);
      first = ref;
      ref = nextInList;
    }
  }
  NodeAt(head)->Stamp = 1;
  NodeAt(head)->Next = first;
  NodeAt(first)->Prev = head;
  // The units never handed out are not a free block.
  if (LoUnit != HiUnit) NodeAt(LoUnit)->Stamp = 1;

  for (uint32_t ref = first; ref != head;) {
    Node* node = NodeAt(ref);
    uint32_t units = node->Units;
    for (;;) {
      Node* next = NodeAt(ref + units * kUnitSize);
      if (next->Stamp != 0) break;
      uint32_t merged = units + next->Units;
      if (merged >= kMaxRunUnits) break;
      NodeAt(next->Prev)->Next = next->Next;
      NodeAt(next->Next)->Prev = next->Prev;
      units = merged;
      node->Units = static_cast<uint16_t>(units);
    }
    ref = node->Next;
  }

  for (uint32_t ref = NodeAt(head)->Next; ref != head;) {
    Node* node = NodeAt(ref);
    uint32_t nextInList = node->Next;
    uint32_t units = node->Units;
    uint32_t at = ref;
    for (; units > kMaxUnits; units -= kMaxUnits, at += kMaxUnits * kUnitSize) {
      InsertNode(at, kIndexCount - 1);
    }
    uint32_t index = UnitsToIndex(units);
    if (IndexToUnits(index) != units) {
      uint32_t headUnits = IndexToUnits(--index);
      InsertNode(at + headUnits * kUnitSize, units - headUnits - 1);
    }
    InsertNode(at, index);
    ref = nextInList;
  }
}

uint32_t SubAllocator::AllocUnitsRare(uint32_t index) {
  if (GlueCount == 0) {
    GlueFreeBlocks();
    if (FreeList[index] != 0) return RemoveNode(index);
  }
  // The smallest larger class with a free block: a set bit whose list ran
  // empty is cleared on the way.
  uint64_t larger = Stocked & (~uint64_t(0) << (index + 1));
  while (larger != 0) {
    const uint32_t i = LowestBit(larger);
    if (FreeList[i] != 0) {
      uint32_t ref = RemoveNode(i);
      SplitBlock(ref, i, index);
      return ref;
    }
    Stocked &= ~(uint64_t(1) << i);
    larger &= larger - 1;
  }
  uint32_t bytes = IndexToUnits(index) * kUnitSize;
  GlueCount--;
  if (UnitsStart - Text > bytes) return UnitsStart -= bytes;
  return 0;
}
