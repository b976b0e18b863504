// Filter records and filter programs from hostile data: no record, program
// or routine parameter may make the queue or the machine read or write
// outside the machine's memory or the window, or deliver a result that does
// not lie inside them.
//
// The input is a sequence of operations, each starting with one byte:
//   0: a filter record: flags byte, 2-byte body length, body
//   1: n (2 bytes) decoded bytes written into the window
//   2: a flush
//   3: a program: 2-byte length and byte code, then 7 start registers
//      (4 bytes each) and a stretch length (2 bytes); prepared and run twice
//   4: a built-in routine 1..7 (1 byte) with 7 registers, on the memory as it
//      is (no byte code can name every routine, so this reaches them all)
//   5: the window positions jump: new position (4 bytes, masked)
// The command budget is lowered so that endless loops end quickly.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "unpack/filter_machine.h"
#include "unpack/filter_queue.h"

namespace {

const uint32_t kWindowSize = FilterQueue::kWindowSize;
const uint32_t kWindowMask = FilterQueue::kWindowMask;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : Data(data), Size(size), Pos(0) {}
  bool More() const { return Pos < Size; }
  uint32_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  uint32_t Number(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; i++) v |= Byte() << (8 * i);
    return v;
  }
  const uint8_t* Take(size_t n, size_t* got) {
    *got = n < Size - Pos ? n : Size - Pos;
    const uint8_t* p = Data + Pos;
    Pos += *got;
    return p;
  }

 private:
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

struct Rig : FilterOutput {
  FilterQueue Queue;
  uint8_t* Window;
  uint32_t WinPos = 0;
  uint32_t FlushPos = 0;
  int64_t Delivered = 0;

  Rig() {
    Window = static_cast<uint8_t*>(calloc(kWindowSize, 1));
    Queue.Machine.CommandBudget = 20000;
  }
  ~Rig() { free(Window); }

  // The first and last delivered bytes are read, so that a range reaching
  // outside its buffer shows up in the sanitizer.
  static void Touch(const uint8_t* data, uint32_t size) {
    if (size != 0) Sink = data[0] + data[size - 1];
  }
  static volatile uint32_t Sink;
  void FlushRange(uint32_t from, uint32_t to) override {
    if (from > kWindowMask || to > kWindowMask) abort();
    if (to < from) {
      Touch(Window + from, kWindowSize - from);
      Touch(Window, to);
      Delivered += kWindowSize - from + to;
    } else {
      Touch(Window + from, to - from);
      Delivered += to - from;
    }
  }
  void DeliverResult(const uint8_t* data, uint32_t size) override {
    const uint8_t* memory = Queue.Machine.Memory;
    if (data < memory || data + size > memory + FilterLayout::kMemorySize) abort();
    Touch(data, size);
    Delivered += size;
  }
  int64_t DeliveredSoFar() const override { return Delivered; }

  void Flush() {
    uint32_t position = FlushPos;
    if (!Queue.RunPending(Window, WinPos, &position, *this)) {
      FlushPos = position;
      return;
    }
    FlushRange(position, WinPos);
    FlushPos = WinPos;
  }
};

volatile uint32_t Rig::Sink;

void RunProgram(Rig& rig, Reader& in) {
  size_t length;
  const uint8_t* code = in.Take(in.Number(2), &length);
  FilterMachine& machine = rig.Queue.Machine;
  if (!machine.EnsureMemory()) return;
  FilterProgram program;
  machine.PrepareProgram(code, uint32_t(length), program);
  for (uint32_t r = 0; r < FilterLayout::kStartRegCount; r++) program.StartRegs[r] = in.Number(4);
  uint32_t stretch = in.Number(2);
  program.Globals.Resize(FilterLayout::kFixedGlobalSize);
  memset(program.Globals.Begin(), 0, FilterLayout::kFixedGlobalSize);
  memcpy(program.Globals.Begin() + FilterLayout::kResultSizeField, &stretch, 4);
  for (int run = 0; run < 2; run++) {
    machine.RunFilterProgram(program);
    Rig::Touch(program.ResultData, program.ResultSize);
    if (program.Globals.Size() < FilterLayout::kFixedGlobalSize) {
      program.Globals.Resize(FilterLayout::kFixedGlobalSize);
      memset(program.Globals.Begin(), 0, FilterLayout::kFixedGlobalSize);
    }
  }
}

void RunRoutine(Rig& rig, Reader& in) {
  FilterMachine& machine = rig.Queue.Machine;
  if (!machine.EnsureMemory()) return;
  FilterProgram program;
  FilterCommand builtin = {};
  builtin.Op = FilterOp::Builtin;
  builtin.OperandA.Kind = OperandKind::None;
  builtin.OperandA.Value = 1 + in.Byte() % 7;
  builtin.OperandB.Kind = OperandKind::None;
  FilterCommand ret = {};
  ret.Op = FilterOp::Ret;
  ret.OperandA.Kind = ret.OperandB.Kind = OperandKind::None;
  program.Commands.Push(builtin);
  program.Commands.Push(ret);
  program.CommandCount = 2;
  for (uint32_t r = 0; r < FilterLayout::kStartRegCount; r++) program.StartRegs[r] = in.Number(4);
  machine.RunFilterProgram(program);
  Rig::Touch(program.ResultData, program.ResultSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();   // the 4 MiB window is made once
  rig->Queue.DiscardAll();
  rig->WinPos = rig->FlushPos = 0;
  rig->Delivered = 0;
  Reader in(data, size);
  int operations = 0;
  while (in.More() && operations++ < 64) {
    switch (in.Byte() % 6) {
      case 0: {
        uint32_t flags = in.Byte();
        size_t got;
        const uint8_t* body = in.Take(in.Number(2), &got);
        if (!rig->Queue.AddFilter(flags, body, uint32_t(got), rig->WinPos, rig->FlushPos)) {
          rig->Flush();   // as the decoder does when the entry stops
        }
        break;
      }
      case 1: {
        uint32_t n = in.Number(2);
        for (uint32_t i = 0; i < n; i++) {
          rig->Window[rig->WinPos] = uint8_t(i * 31);
          rig->WinPos = (rig->WinPos + 1) & kWindowMask;
        }
        break;
      }
      case 2:
        rig->Flush();
        break;
      case 3:
        RunProgram(*rig, in);
        break;
      case 4:
        RunRoutine(*rig, in);
        break;
      case 5:
        rig->Flush();
        rig->WinPos = rig->FlushPos = in.Number(4) & kWindowMask;
        break;
    }
  }
  rig->Flush();
  return 0;
}
