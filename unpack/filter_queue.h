// Filter records and the runs they announce, between the LZ decoder and the
// filter machine.
//
// A filter record (LZ symbol 257 or PPM command 3) names a filter number,
// the window stretch it applies to and the machine's start registers; the
// first record of a number also carries the program. Each record becomes a
// pending run. When the decoder flushes its window, runs whose stretches are
// complete are loaded into the machine, run, and their results delivered in
// place of the stretch; the window bytes between stretches go out as they
// are. Everything here survives between the entries of a solid archive.
#pragma once
#include "platform/grow_array.h"
#include "platform/types.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_machine.h"

// A filter definition (one per filter number) or one pending run of it.
struct FilterEntry {
  uint32_t BlockPos;    // runs: window position where the stretch starts
  uint32_t BlockSize;   // runs: length of the stretch
  // Definitions: how often the number was announced after the first time;
  // runs: the definition's count when the run was announced.
  uint32_t RunCount;
  // Runs: the stretch starts in the window's next lap, so the next flush
  // must pass this run over once.
  bool DeferOnce;
  uint32_t DefIndex;    // runs: the filter number
  // Definitions: the prepared commands, constant data and data kept between
  // runs. Runs: their definition's commands, their own start registers and
  // global data, and after execution the result.
  FilterProgram Program;
  // The heap this entry was last counted with (FilterQueue::HeldBytes).
  size_t HeldBytes;
};

// Where a flush sends its bytes: the LZ decoder's output side.
class FilterOutput {
 public:
  virtual ~FilterOutput() {}
  // Window bytes from..to, wrapping at the window's end when to < from;
  // counted in DeliveredSoFar.
  virtual void FlushRange(uint32_t from, uint32_t to) = 0;
  // A filter's result in place of its stretch; counted in DeliveredSoFar.
  virtual void DeliverResult(const uint8_t* data, uint32_t size) = 0;
  // Bytes delivered for the current entry so far.
  virtual int64_t DeliveredSoFar() const = 0;
};

class FilterQueue {
 public:
  enum : uint32_t {
    kWindowSize = 0x400000,   // the LZ window the positions refer to
    kWindowMask = kWindowSize - 1,
    kMaxFilterNumber = 1024,  // filter numbers 0..1024
    kMaxCodeSize = 65535,
    kRecordAt258 = 0x40,      // flag bits of a record
    kRecordNumber = 0x80,
    kRecordSize = 0x20,
    kRecordRegisters = 0x10,
    kRecordGlobals = 0x08,
    // Runs waiting at once. The stretches of a sound stream lie within the
    // 4 MiB of output ahead of the flush position and do not overlap (a
    // chain shares one), so this many would mean stretches of 16 bytes on
    // average: far shorter than anything a compressor filters. A record
    // beyond it is rejected like any other out-of-bounds record.
    kMaxPendingRuns = 0x40000,
  };
  // Heap that definitions and pending runs may hold together (HeldBytesCap
  // starts at this): the entries, prepared commands, constant data and
  // global data. Compressors send a few short programs and runs without
  // global data, a few KiB in all; a record that would take the queue past
  // the cap is refused as the heap refusing it would be (MemoryRefused), so
  // a hostile stream cannot make the decoder hold more for filters.
  static constexpr size_t kMaxHeldBytes = size_t(64) << 20;

  FilterQueue();
  ~FilterQueue();

  // Takes a record's flags byte and body (the body's own bit reader holds
  // at most its first 32 KiB). winPos: where the next decoded byte goes;
  // flushPos: the first byte not yet flushed. False rejects the record
  // (every bound is checked): nothing of it stays and decoding must stop.
  // MemoryRefused() then tells whether the heap refused what the record
  // needed rather than the record being bad.
  bool AddFilter(uint32_t flags, const uint8_t* body, uint32_t size, uint32_t winPos,
                 uint32_t flushPos);
  // Delivers what lies between *position and winPos: window bytes up to each
  // complete stretch, then the stretch's filter result (runs chained on the
  // same stretch each take the previous result). Moves *position past what
  // went out. False when a stretch is not complete yet: *position is then
  // its start and everything from there waits for the next flush; true when
  // the caller may flush *position..winPos as plain bytes.
  bool RunPending(const uint8_t* window, uint32_t winPos, uint32_t* position, FilterOutput& out);
  // Forgets every definition and pending run (filter number 0 in a record,
  // or a non-solid entry).
  void DiscardAll();
  // The last AddFilter failed because an allocation failed.
  bool MemoryRefused() const { return OutOfMemory; }
  // Heap counted against HeldBytesCap right now.
  size_t HeldBytes() const { return Held; }
  // Runs announced and not yet delivered.
  size_t PendingRuns() const { return PendingFilters.Size() - EmptySlots; }
  // The buffers made at construction (record and byte-code readers) are there.
  bool HasBuffers() const { return Record.HasBuffer() && Machine.HasBuffers(); }

  FilterMachine Machine;
  // The heap the queue may hold; tests lower it.
  size_t HeldBytesCap;
  GrowArray<FilterEntry*> FilterDefs;       // by filter number
  GrowArray<FilterEntry*> PendingFilters;   // in announcement order; slots may be empty
  GrowArray<uint32_t> FilterBlockSizes;     // last block size of each number
  uint32_t CurrentFilter;                   // the number a record without one uses

 private:
  FilterQueue(const FilterQueue&) = delete;
  FilterQueue& operator=(const FilterQueue&) = delete;

  // nullptr when the heap refuses.
  static FilterEntry* NewEntry();
  void FreeEntry(FilterEntry* entry);
  // Counts what the entry holds now in place of what it held before.
  void Recount(FilterEntry* entry);
  FilterEntry* AppendRun();
  bool ReadRecord(uint32_t flags, uint32_t winPos, uint32_t flushPos, FilterEntry* run);
  bool ReadProgram(FilterEntry* def);
  bool ReadGlobalData(FilterEntry* run);
  void LoadStretch(const uint8_t* window, const FilterEntry* run);
  void Execute(FilterEntry* run, FilterOutput& out);
  bool ReaderNearEnd() const;

  size_t EmptySlots;        // slots of PendingFilters emptied since the last close-up
  size_t Held;              // see HeldBytes
  BitReader Record;         // the current record's body
  uint32_t RecordDirty;     // bytes of it the previous record wrote
  bool OutOfMemory;         // see MemoryRefused
  GrowArray<uint8_t> Code;  // byte code on its way to the machine
};
