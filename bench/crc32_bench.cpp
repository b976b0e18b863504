// CRC-32 throughput on one 64 MiB buffer: the dispatched routine, each of
// its implementations, and zlib's crc32 as the yardstick.
#include "platform/crc32.h"

#include <zlib.h>

#include <random>
#include <vector>

#include "bench_compare.h"

namespace {

// 64 MiB is 67,108,864 bytes, below zlib's per-call limit.
const size_t kBufferSize = size_t(64) << 20;

// Built once from mt19937 seeded with 42 and shared, so all four routines checksum the same bytes.
const std::vector<uint8_t>& Buffer() {
  static std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> bytes(kBufferSize);
    std::mt19937 rng(42);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
  }();
  return buffer;
}

template <uint32_t (*Update)(uint32_t, const void*, size_t)>
void BM_Ours(benchmark::State& state) {
  const std::vector<uint8_t>& data = Buffer();
  // Starting from 0xFFFFFFFF and inverting the result is the standard CRC-32 conditioning that
  // zlib's crc32 applies itself when started from 0. Both routines do the same work.
  for (auto _ : state) benchmark::DoNotOptimize(~Update(0xFFFFFFFFu, data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Zlib(benchmark::State& state) {
  const std::vector<uint8_t>& data = Buffer();
  for (auto _ : state) {
    // zlib takes at most 4 GiB - 1 per call; 64 MiB fits.
    benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

}  // namespace

BENCHMARK(BM_Ours<Crc32Update>)->Name("crc32/dispatch")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours<Crc32UpdatePortable>)->Name("crc32/portable")->Unit(benchmark::kMillisecond);
// Without PCLMULQDQ this one runs the portable code, as main notes.
BENCHMARK(BM_Ours<Crc32UpdateClmul>)->Name("crc32/clmul")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)->Name("crc32/zlib")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!Crc32HasClmul()) std::printf("note: no PCLMULQDQ; crc32/clmul runs the portable code\n");
  // Each pair gives zlib's time divided by ours.
  return RunWithRatios(argc, argv,
                       {{"crc32/dispatch", "crc32/zlib"},
                        {"crc32/portable", "crc32/zlib"},
                        {"crc32/clmul", "crc32/zlib"}});
}
