#include "unpack/filter_queue.h"

#include <new>

#include "platform/memory.h"
#include "platform/byte_order.h"

using namespace FilterLayout;

namespace {

// Bytes a record's reader holds; a field that starts within 3 bytes of the
// end would look past them.
const int32_t kRecordHeld = int32_t(BitReader::kBufferSize);
const int32_t kLookAhead = 3;
// A run copies its definition's constant data only up to this size.
const uint32_t kMaxRunConstData = kGlobalAreaSize - 1;

}  // namespace

FilterQueue::FilterQueue()
    : HeldBytesCap(kMaxHeldBytes), CurrentFilter(0), EmptySlots(0), Held(0), RecordDirty(0),
      OutOfMemory(false) {}

FilterQueue::~FilterQueue() { DiscardAll(); }

FilterEntry* FilterQueue::NewEntry() {
  void* memory = MemAlloc(sizeof(FilterEntry));
  if (memory == nullptr) return nullptr;
  FilterEntry* entry = new (memory) FilterEntry();
  entry->BlockPos = 0;
  entry->BlockSize = 0;
  entry->RunCount = 0;
  entry->DeferOnce = false;
  entry->DefIndex = 0;
  entry->HeldBytes = 0;
  return entry;
}

void FilterQueue::FreeEntry(FilterEntry* entry) {
  if (entry == nullptr) return;
  Held -= entry->HeldBytes;
  entry->~FilterEntry();
  MemFree(entry);
}

void FilterQueue::Recount(FilterEntry* entry) {
  const FilterProgram& p = entry->Program;
  size_t now = sizeof(FilterEntry) + p.Commands.CapacityOf() * sizeof(FilterCommand) +
               p.Globals.CapacityOf() + p.ConstData.CapacityOf();
  Held = Held - entry->HeldBytes + now;
  entry->HeldBytes = now;
}

void FilterQueue::DiscardAll() {
  for (size_t i = 0; i < PendingFilters.Size(); i++) FreeEntry(PendingFilters[i]);
  for (size_t i = 0; i < FilterDefs.Size(); i++) FreeEntry(FilterDefs[i]);
  PendingFilters.Clear();
  FilterDefs.Clear();
  FilterBlockSizes.Clear();
  CurrentFilter = 0;
  EmptySlots = 0;
  Held = 0;
}

// The pending list closes up over the slots of runs already delivered, and
// the new run goes after the last waiting one. Only a list with empty slots
// is walked: records can arrive by the million between two flushes, and a
// walk per record would make them quadratic.
FilterEntry* FilterQueue::AppendRun() {
  if (EmptySlots != 0) {
    size_t live = 0;
    for (size_t i = 0; i < PendingFilters.Size(); i++) {
      if (PendingFilters[i] != nullptr) PendingFilters[live++] = PendingFilters[i];
    }
    PendingFilters.Resize(live);
    EmptySlots = 0;
  }
  FilterEntry* run = NewEntry();
  if (run != nullptr) PendingFilters.Push(run);
  return run;
}

bool FilterQueue::ReaderNearEnd() const { return Record.BytePos + kLookAhead >= kRecordHeld; }

bool FilterQueue::AddFilter(uint32_t flags, const uint8_t* body, uint32_t size, uint32_t winPos,
                            uint32_t flushPos) {
  // Both buffers first: the record is read from one, and its program is
  // prepared and run on the other.
  OutOfMemory = !Record.HasBuffer() || !Machine.EnsureMemory();
  if (OutOfMemory) return false;
  uint32_t held = size < uint32_t(kRecordHeld) ? size : uint32_t(kRecordHeld);
  // Fields read past the body see zeros, not the previous record.
  if (RecordDirty > held) MemFill(Record.InBuffer + held, 0, RecordDirty - held);
  MemCopy(Record.InBuffer, body, held);
  RecordDirty = held;
  Record.BytePos = 0;
  Record.BitPos = 0;

  uint32_t number = CurrentFilter;
  if (flags & kRecordNumber) {
    uint32_t announced = Record.ReadNumber();
    if (announced == 0) {
      DiscardAll();
      number = 0;
    } else {
      number = announced - 1;
    }
  }
  if (number > FilterDefs.Size() || number > FilterBlockSizes.Size()) return false;
  // A record past the cap changes nothing, not even the current number.
  if (PendingRuns() >= kMaxPendingRuns) return false;
  CurrentFilter = number;

  const bool isNew = number == FilterDefs.Size();
  FilterEntry* def;
  if (isNew) {
    if (number > kMaxFilterNumber) return false;
    def = NewEntry();
    OutOfMemory = def == nullptr;
    if (OutOfMemory) return false;
    FilterDefs.Push(def);
    FilterBlockSizes.Push(0);
  } else {
    def = FilterDefs[number];
    def->RunCount++;
  }

  FilterEntry* run = AppendRun();
  OutOfMemory = run == nullptr;
  if (OutOfMemory) return false;
  run->DefIndex = number;
  run->RunCount = def->RunCount;
  bool accepted = ReadRecord(flags, winPos, flushPos, run) && (!isNew || ReadProgram(def));
  if (accepted) {
    run->Program.SharedCommands = &def->Program.Commands;
    run->Program.CommandCount = def->Program.CommandCount;
    uint32_t constSize = uint32_t(def->Program.ConstData.Size());
    if (constSize >= 1 && constSize <= kMaxRunConstData) {
      run->Program.SharedConstData = &def->Program.ConstData;
    }
    run->Program.Globals.Resize(kFixedGlobalSize);
    uint8_t* globals = run->Program.Globals.Begin();
    MemFill(globals, 0, kFixedGlobalSize);
    for (uint32_t r = 0; r < kStartRegCount; r++) StoreLE32(globals + 4 * r, run->Program.StartRegs[r]);
    StoreLE32(globals + kResultSizeField, run->BlockSize);
    StoreLE32(globals + kRunCountField, run->RunCount);
    if (flags & kRecordGlobals) accepted = ReadGlobalData(run);
  }
  // A new definition holds its program even when the record is rejected.
  if (isNew) Recount(def);
  Recount(run);
  if (accepted && Held > HeldBytesCap) {
    // As if the heap had refused: nothing of the record stays, and a new
    // number keeps no program, like one whose code was rejected.
    OutOfMemory = true;
    accepted = false;
    if (isNew) {
      def->Program.Commands.Clear();
      def->Program.ConstData.Clear();
      def->Program.CommandCount = 0;
      Recount(def);
    }
  }
  if (!accepted) {
    // A rejected record leaves no run behind: it would have no program or
    // no global data to run with. It is the last entry of the list.
    FreeEntry(run);
    PendingFilters.Resize(PendingFilters.Size() - 1);
    return false;
  }
  return true;
}

// Where the stretch lies and the start registers.
bool FilterQueue::ReadRecord(uint32_t flags, uint32_t winPos, uint32_t flushPos, FilterEntry* run) {
  uint32_t number = run->DefIndex;
  uint32_t offset = Record.ReadNumber();
  if (flags & kRecordAt258) offset += 258;
  run->BlockPos = (winPos + offset) & kWindowMask;
  if (flags & kRecordSize) run->BlockSize = Record.ReadNumber();
  else run->BlockSize = number < FilterBlockSizes.Size() ? FilterBlockSizes[number] : 0;
  FilterBlockSizes[number] = run->BlockSize;
  // A stretch at or beyond the first unflushed byte starts in the window's
  // next lap: the flush that comes before that lap must not take it.
  run->DeferOnce = flushPos != winPos && offset >= ((flushPos - winPos) & kWindowMask);

  uint32_t* regs = run->Program.StartRegs;
  MemFill(regs, 0, sizeof run->Program.StartRegs);
  regs[3] = kGlobalBase;
  regs[4] = run->BlockSize;
  regs[5] = run->RunCount;
  if (flags & kRecordRegisters) {
    uint32_t mask = Record.ReadBits(7);
    for (uint32_t r = 0; r < kStartRegCount; r++) {
      if (mask & (1u << r)) regs[r] = Record.ReadNumber();
    }
  }
  return true;
}

// The first record of a number carries its byte code.
bool FilterQueue::ReadProgram(FilterEntry* def) {
  uint32_t size = Record.ReadNumber();
  if (size == 0 || size > kMaxCodeSize) return false;
  Code.Resize(size);
  for (uint32_t i = 0; i < size; i++) {
    if (ReaderNearEnd()) return false;
    Code[i] = uint8_t(Record.ReadBits(8));
  }
  Machine.PrepareProgram(Code.Begin(), size, def->Program);
  return true;
}

// Global data sent with the record, behind the 64 fixed bytes.
bool FilterQueue::ReadGlobalData(FilterEntry* run) {
  if (ReaderNearEnd()) return false;
  uint32_t size = Record.ReadNumber();
  if (size > kMaxKeptGlobals) return false;
  GrowArray<uint8_t>& globals = run->Program.Globals;
  if (globals.Size() < size + kFixedGlobalSize) globals.Resize(size + kFixedGlobalSize);
  for (uint32_t i = 0; i < size; i++) {
    if (ReaderNearEnd()) return false;
    globals[kFixedGlobalSize + i] = uint8_t(Record.ReadBits(8));
  }
  return true;
}

// The stretch into the machine's memory at 0, in two pieces when it wraps
// around the window's end.
void FilterQueue::LoadStretch(const uint8_t* window, const FilterEntry* run) {
  uint32_t end = (run->BlockPos + run->BlockSize) & kWindowMask;
  if (end < run->BlockPos && end != 0) {
    uint32_t first = kWindowSize - run->BlockPos;
    Machine.LoadBlock(0, window + run->BlockPos, first);
    Machine.LoadBlock(first, window, end);
  } else {
    Machine.LoadBlock(0, window + run->BlockPos, run->BlockSize);
  }
}

// Data kept between runs goes from the definition to the run and back.
void FilterQueue::Execute(FilterEntry* run, FilterOutput& out) {
  FilterEntry* def = FilterDefs[run->DefIndex];
  GrowArray<uint8_t>& kept = def->Program.Globals;
  GrowArray<uint8_t>& globals = run->Program.Globals;
  if (kept.Size() > kFixedGlobalSize) {
    globals.Resize(kept.Size());
    MemCopy(globals.Begin() + kFixedGlobalSize, kept.Begin() + kFixedGlobalSize,
            kept.Size() - kFixedGlobalSize);
  }
  uint64_t delivered = uint64_t(out.DeliveredSoFar());
  run->Program.StartRegs[6] = uint32_t(delivered);
  StoreLE32(globals.Begin() + kDeliveredLowField, uint32_t(delivered));
  StoreLE32(globals.Begin() + kDeliveredHighField, uint32_t(delivered >> 32));

  Machine.RunFilterProgram(run->Program);

  if (globals.Size() > kFixedGlobalSize) {
    if (kept.Size() < globals.Size()) {
      size_t had = kept.Size();
      kept.Resize(globals.Size());
      // The definition's own fixed bytes are never read; keep them defined.
      if (had < kFixedGlobalSize) MemFill(kept.Begin() + had, 0, kFixedGlobalSize - had);
    }
    MemCopy(kept.Begin() + kFixedGlobalSize, globals.Begin() + kFixedGlobalSize,
            globals.Size() - kFixedGlobalSize);
  } else {
    kept.Resize(0);
  }
  Recount(def);
}

bool FilterQueue::RunPending(const uint8_t* window, uint32_t winPos, uint32_t* position,
                             FilterOutput& out) {
  uint32_t b = *position;
  uint32_t avail = (winPos - b) & kWindowMask;
  const size_t count = PendingFilters.Size();
  for (size_t i = 0; i < count; i++) {
    FilterEntry* run = PendingFilters[i];
    if (run == nullptr) continue;
    if (run->DeferOnce) {
      run->DeferOnce = false;
      continue;
    }
    if (((run->BlockPos - b) & kWindowMask) >= avail) continue;   // not started yet
    if (b != run->BlockPos) {
      out.FlushRange(b, run->BlockPos);
      b = run->BlockPos;
      avail = (winPos - b) & kWindowMask;
    }
    if (run->BlockSize > avail) {
      // Not complete: everything from its start waits for the next flush.
      for (size_t j = i; j < count; j++) {
        if (PendingFilters[j] != nullptr) PendingFilters[j]->DeferOnce = false;
      }
      *position = b;
      return false;
    }

    const uint32_t blockPos = run->BlockPos;
    const uint32_t blockSize = run->BlockSize;
    LoadStretch(window, run);
    Execute(run, out);
    const uint8_t* result = run->Program.ResultData;
    uint32_t resultSize = run->Program.ResultSize;
    FreeEntry(run);
    PendingFilters[i] = nullptr;
    EmptySlots++;

    // Further runs on the same stretch take the previous result as input.
    while (i + 1 < count) {
      FilterEntry* next = PendingFilters[i + 1];
      if (next == nullptr || next->BlockPos != blockPos || next->BlockSize != resultSize ||
          next->DeferOnce) {
        break;
      }
      Machine.LoadBlock(0, result, resultSize);
      Execute(next, out);
      result = next->Program.ResultData;
      resultSize = next->Program.ResultSize;
      FreeEntry(next);
      PendingFilters[++i] = nullptr;
      EmptySlots++;
    }

    out.DeliverResult(result, resultSize);
    b = (blockPos + blockSize) & kWindowMask;
    avail = (winPos - b) & kWindowMask;
  }
  *position = b;
  return true;
}
