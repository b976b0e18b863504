// Speed of the built-in filter routines on 64 MiB each, the way the decoder
// runs them: every stretch (as long as the routine allows) is loaded into
// the machine's memory and run through the machine, result read back
// included. Reported in bytes per second of filtered output.
//
// The yardstick is a plain memcpy of the same 64 MiB in stretches of the
// same size, in the same run: the ratios after the table say what fraction
// of copying speed each routine reaches.
//
// Data: programs from /usr/bin for the x86 routines (real call and jump
// operands), C headers from /usr/include with capitals for the text
// routine, and generated smooth signals and images for the others.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "list_files.h"
#include "unpack/filter_machine.h"
#include "unpack/filter_routines.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const size_t kTotal = size_t(64) << 20;

// Files of dir in sorted order, concatenated (repeated when there are too
// few) up to kTotal bytes.
Bytes FilesOf(const std::string& dir) {
  std::vector<std::string> files;
  ListFiles(dir, files);
  Bytes out;
  out.reserve(kTotal);
  for (int pass = 0; pass < 64 && out.size() < kTotal; pass++) {
    for (const std::string& path : files) {
      if (out.size() >= kTotal) break;
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) continue;
      size_t at = out.size();
      out.resize(kTotal);
      out.resize(at + std::fread(out.data() + at, 1, kTotal - at, f));
      std::fclose(f);
    }
    if (out.empty()) break;
  }
  if (out.size() < kTotal) out.resize(kTotal, 0x90);
  return out;
}

Bytes Signal(uint32_t channels) {
  Bytes out(kTotal);
  std::mt19937 rng(1);
  for (size_t i = 0; i < kTotal; i++) {
    double t = double(i / channels);
    out[i] = uint8_t(128 + 90 * std::sin(t / (30.0 + 11 * (i % channels))) + rng() % 7);
  }
  return out;
}

Bytes Text() {
  Bytes text = FilesOf("/usr/include");
  for (size_t i = 0; i < text.size(); i += 13) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = uint8_t(text[i] - 32);
  }
  return text;
}

// A one-command program that runs the routine, as recognition makes it.
void MakeBuiltin(FilterProgram& prg, uint32_t routine) {
  FilterCommand c = {};
  c.Op = FilterOp::Builtin;
  c.OperandA.Kind = OperandKind::None;
  c.OperandA.Value = routine;
  c.OperandB.Kind = OperandKind::None;
  FilterCommand ret = c;
  ret.Op = FilterOp::Ret;
  prg.Commands.Push(c);
  prg.Commands.Push(ret);
  prg.CommandCount = 2;
}

void RunRoutine(benchmark::State& state, uint32_t routine, const Bytes& data, uint32_t r0,
                uint32_t r1) {
  const bool inPlace = routine <= 3;
  const uint32_t stretch = (inPlace ? FilterRoutines::kInPlaceLimit : FilterRoutines::kCopyLimit) - 1;
  FilterMachine machine;
  if (!machine.EnsureMemory()) abort();
  FilterProgram prg;
  MakeBuiltin(prg, routine);
  uint64_t out = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < data.size(); pos += stretch) {
      uint32_t n = uint32_t(std::min<size_t>(stretch, data.size() - pos));
      machine.LoadBlock(0, data.data() + pos, n);
      prg.StartRegs[0] = r0;
      prg.StartRegs[1] = r1;
      prg.StartRegs[3] = FilterLayout::kGlobalBase;
      prg.StartRegs[4] = n;
      prg.StartRegs[6] = uint32_t(pos);
      prg.Globals.Resize(FilterLayout::kFixedGlobalSize);
      std::memset(prg.Globals.Begin(), 0, FilterLayout::kFixedGlobalSize);
      std::memcpy(prg.Globals.Begin() + FilterLayout::kResultSizeField, &n, 4);
      machine.RunFilterProgram(prg);
      out += prg.ResultSize;
      benchmark::DoNotOptimize(prg.ResultData);
    }
  }
  state.SetBytesProcessed(int64_t(out));
}

const Bytes& Programs() {
  static const Bytes data = FilesOf("/usr/bin");
  return data;
}

void BM_X86Calls(benchmark::State& s) { RunRoutine(s, 1, Programs(), 0, 0); }
void BM_X86CallsJumps(benchmark::State& s) { RunRoutine(s, 2, Programs(), 0, 0); }
void BM_Ia64(benchmark::State& s) { RunRoutine(s, 3, Programs(), 0, 0); }
void BM_Delta1(benchmark::State& s) {
  static const Bytes data = Signal(1);
  RunRoutine(s, 6, data, 1, 0);
}
void BM_Delta4(benchmark::State& s) {
  static const Bytes data = Signal(4);
  RunRoutine(s, 6, data, 4, 0);
}
void BM_Rgb(benchmark::State& s) {
  static const Bytes data = Signal(3);
  RunRoutine(s, 4, data, 3 * 1024 + 3, 0);
}
void BM_Audio(benchmark::State& s) {
  static const Bytes data = Signal(2);
  RunRoutine(s, 5, data, 2, 0);
}
void BM_Text(benchmark::State& s) {
  static const Bytes data = Text();
  RunRoutine(s, 7, data, 0, 0);
}

// The same amount copied stretch by stretch into a buffer of the machine's
// size, as loading the stretch into the machine does.
void BM_Memcpy(benchmark::State& state) {
  const Bytes& data = Programs();
  const size_t stretch = FilterRoutines::kCopyLimit - 1;
  Bytes memory(FilterLayout::kMemorySize + 4);
  uint64_t out = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < data.size(); pos += stretch) {
      size_t n = std::min(stretch, data.size() - pos);
      std::memcpy(memory.data(), data.data() + pos, n);
      benchmark::DoNotOptimize(memory.data());
      benchmark::ClobberMemory();
      out += n;
    }
  }
  state.SetBytesProcessed(int64_t(out));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X86Calls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_X86CallsJumps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ia64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delta1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Delta4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Audio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv,
                       {{"BM_X86Calls", "BM_Memcpy"},
                        {"BM_X86CallsJumps", "BM_Memcpy"},
                        {"BM_Ia64", "BM_Memcpy"},
                        {"BM_Delta1", "BM_Memcpy"},
                        {"BM_Delta4", "BM_Memcpy"},
                        {"BM_Rgb", "BM_Memcpy"},
                        {"BM_Audio", "BM_Memcpy"},
                        {"BM_Text", "BM_Memcpy"}});
}
