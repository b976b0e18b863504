// A filter machine with one program, run the way the decoder runs it: the
// stretch loaded at 0, the 64 fixed global bytes filled in, the result read
// back. Programs come from the archive writer's assembler and forged
// built-in byte code.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/byte_order.h"
#include "tools/zorpack/filter_encode.h"
#include "tools/zorpack/vm_assembler.h"
#include "unpack/filter_machine.h"
#include "unpack/filter_queue.h"

namespace filtertest {

typedef std::vector<uint8_t> Bytes;

struct MachineRig {
  FilterMachine Machine;
  FilterProgram Program;

  MachineRig() { EXPECT_TRUE(Machine.EnsureMemory()); }

  void Prepare(const Bytes& code) { Machine.PrepareProgram(code.data(), uint32_t(code.size()), Program); }
  void PrepareText(const std::string& text) { Prepare(zorpack::AssembleOrDie(text)); }

  // Runs the program on `stretch` with R0..R6 = regs (R4 defaults to the
  // stretch's length, as the decoder sets it) and returns the result.
  Bytes Run(const Bytes& stretch, std::vector<uint32_t> regs = {}, uint32_t delivered = 0) {
    regs.resize(7, 0);
    if (regs[3] == 0) regs[3] = FilterLayout::kGlobalBase;
    if (regs[4] == 0) regs[4] = uint32_t(stretch.size());
    if (regs[6] == 0) regs[6] = delivered;
    Machine.LoadBlock(0, stretch.data(), uint32_t(stretch.size()));
    std::memcpy(Program.StartRegs, regs.data(), sizeof Program.StartRegs);
    Program.Globals.Resize(FilterLayout::kFixedGlobalSize);
    uint8_t* g = Program.Globals.Begin();
    std::memset(g, 0, FilterLayout::kFixedGlobalSize);
    for (int r = 0; r < 7; r++) StoreLE32(g + 4 * r, regs[r]);
    StoreLE32(g + FilterLayout::kResultSizeField, uint32_t(stretch.size()));
    StoreLE32(g + FilterLayout::kDeliveredLowField, delivered);
    Machine.RunFilterProgram(Program);
    return Bytes(Program.ResultData, Program.ResultData + Program.ResultSize);
  }

  uint32_t Mem32(uint32_t address) const { return LoadLE32(Machine.Memory + address); }
};

// The decoder's side: a window, its positions and the output.
struct QueueRig : FilterOutput {
  FilterQueue Queue;
  Bytes Window = Bytes(FilterQueue::kWindowSize, 0);
  uint32_t WinPos = 0;
  uint32_t FlushPos = 0;
  int64_t Delivered = 0;
  Bytes Out;
  // What went out, in order: 'w' plain window bytes, 'r' a filter result.
  std::vector<std::pair<char, uint32_t>> Pieces;

  void FlushRange(uint32_t from, uint32_t to) override {
    if (to < from) {
      Take('w', Window.data() + from, FilterQueue::kWindowSize - from);
      Take('w', Window.data(), to);
    } else {
      Take('w', Window.data() + from, to - from);
    }
  }
  void DeliverResult(const uint8_t* data, uint32_t size) override { Take('r', data, size); }
  int64_t DeliveredSoFar() const override { return Delivered; }

  void Take(char kind, const uint8_t* data, uint32_t size) {
    if (size == 0) return;
    Out.insert(Out.end(), data, data + size);
    Pieces.push_back({kind, size});
    Delivered += size;
  }

  void Decode(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      Window[WinPos] = b;
      WinPos = (WinPos + 1) & FilterQueue::kWindowMask;
    }
  }
  void StartAt(uint32_t position) { WinPos = FlushPos = position; }

  bool Add(const zorpack::FilterRecordFields& fields) {
    zorpack::FilterRecord r = zorpack::EncodeRecord(fields);
    return Queue.AddFilter(r.Flags, r.Body.data(), uint32_t(r.Body.size()), WinPos, FlushPos);
  }
  bool AddRaw(uint8_t flags, const Bytes& body) {
    return Queue.AddFilter(flags, body.data(), uint32_t(body.size()), WinPos, FlushPos);
  }
  // The decoder's flush: pending runs, then the plain rest.
  bool Flush() {
    uint32_t position = FlushPos;
    if (!Queue.RunPending(Window.data(), WinPos, &position, *this)) {
      FlushPos = position;
      return false;
    }
    FlushRange(position, WinPos);
    FlushPos = WinPos;
    return true;
  }

  // The decoder's loop over already decoded bytes: records placed at their
  // offsets, a flush whenever fewer than 260 bytes are free, a final flush.
  // delivered restarts at 0, as for each entry.
  Bytes DecodeEntry(const Bytes& data, const std::vector<zorpack::FilterRecord>& records) {
    Delivered = 0;
    Out.clear();
    Pieces.clear();
    size_t next = 0;
    for (size_t i = 0; i <= data.size(); i++) {
      while (next < records.size() && records[next].At == i) {
        const zorpack::FilterRecord& r = records[next++];
        if (!Queue.AddFilter(r.Flags, r.Body.data(), uint32_t(r.Body.size()), WinPos, FlushPos)) {
          return Bytes();
        }
      }
      if (i == data.size()) break;
      if (FlushPos != WinPos && ((FlushPos - WinPos) & FilterQueue::kWindowMask) < 260) Flush();
      Window[WinPos] = data[i];
      WinPos = (WinPos + 1) & FilterQueue::kWindowMask;
    }
    Flush();
    return Out;
  }
};

// Runs built-in routine `routine` through its forged byte code.
inline Bytes RunBuiltin(MachineRig& rig, uint32_t routine, const Bytes& stretch,
                        std::vector<uint32_t> regs = {}, uint32_t delivered = 0) {
  rig.Prepare(zorpack::BuiltinProgram(routine));
  return rig.Run(stretch, regs, delivered);
}

}  // namespace filtertest
