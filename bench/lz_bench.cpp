// LZ decoding speed against zlib's inflate on the same content, and
// zorpack's compression (size and speed) against zlib level 9.
//
// The corpus is assembled at start from files every machine of this kind
// has: 64 MiB of C headers from /usr/include and 64 MiB of programs from
// /usr/bin, each in sorted path order, so that a run is reproducible on one
// machine and comparable across machines with the same packages.
// With LZ_BENCH_TOOLS=1 the corpus is also given to `gzip -9` and `xz -9`
// (single-threaded) and their sizes are printed; with LZ_BENCH_LEVELS=1 it is
// packed at every level of zorpack's encoder too (bench/lz_levels.sh runs
// both without the decoding benchmarks).
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "list_files.h"
#include "tools/zorpack/lz_encoder.h"
#include "unpack/lz_decoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

const size_t kPartSize = size_t(64) << 20;

// Files of dir in sorted order, concatenated up to size bytes.
void AppendFiles(const std::string& dir, size_t size, Bytes& out) {
  std::vector<std::string> files;
  ListFiles(dir, files);
  size_t end = out.size() + size;
  for (const std::string& path : files) {
    if (out.size() >= end) break;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) continue;
    size_t at = out.size();
    out.resize(end);
    size_t got = std::fread(out.data() + at, 1, end - at, f);
    out.resize(at + got);
    std::fclose(f);
  }
}

class BufferInput : public LzInput {
 public:
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
    size_t n = std::min(size_t(count), Data->size() - Position);
    std::memcpy(buffer, Data->data() + Position, n);
    Position += n;
    return int32_t(n);
  }
  const Bytes* Data = nullptr;
  size_t Position = 0;
};

class BufferOutput : public LzOutput {
 public:
  void WriteUnpacked(const uint8_t* data, uint32_t count) override {
    size_t n = std::min(size_t(count), Data.size() - Position);
    std::memcpy(Data.data() + Position, data, n);
    Position += n;
  }
  Bytes Data;
  size_t Position = 0;
};

struct Corpus {
  Bytes Plain;
  Bytes Packed;          // zorpack, one entry
  Bytes Deflated;        // zlib level 9, raw deflate
  double PackSeconds = 0;      // processor time: the machine may be shared
  double DeflateSeconds = 0;
};

double ProcessorSeconds(std::clock_t since) { return double(std::clock() - since) / CLOCKS_PER_SEC; }

Bytes Deflate(const Bytes& plain) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(plain.size())));
  z.next_in = const_cast<uint8_t*>(plain.data());
  z.avail_in = uInt(plain.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const Corpus& GetCorpus() {
  static Corpus corpus = [] {
    Corpus c;
    AppendFiles("/usr/include", kPartSize, c.Plain);
    AppendFiles("/usr/bin", kPartSize, c.Plain);
    std::clock_t start = std::clock();
    LzEncoder encoder;
    c.Packed = encoder.Compress(c.Plain.data(), c.Plain.size(), false);
    c.PackSeconds = ProcessorSeconds(start);
    start = std::clock();
    c.Deflated = Deflate(c.Plain);
    c.DeflateSeconds = ProcessorSeconds(start);
    return c;
  }();
  return corpus;
}

void BM_LzDecode(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  BufferInput in;
  BufferOutput out;
  out.Data.resize(c.Plain.size());
  LzDecoder* decoder = new LzDecoder(in, out);
  if (!decoder->SetupWindow()) abort();
  for (auto _ : state) {
    in.Data = &c.Packed;
    in.Position = 0;
    out.Position = 0;
    decoder->SetEntrySize(int64_t(c.Plain.size()));
    if (decoder->DecodeEntry(29, false) != UnpackResult::Finished) abort();
  }
  if (out.Position != c.Plain.size() || out.Data != c.Plain) state.SkipWithError("wrong output");
  delete decoder;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.Plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  Bytes out(c.Plain.size());
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(c.Deflated.data());
    z.avail_in = uInt(c.Deflated.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != c.Plain) state.SkipWithError("wrong output");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.Plain.size()));
}

double ChildProcessorSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Size in bytes of what `command` writes for the corpus file, and the
// processor time it took.
long ToolSize(const std::string& command, const std::string& file, double* seconds) {
  std::string line = command + " < " + file + " | wc -c";
  double before = ChildProcessorSeconds();
  FILE* p = popen(line.c_str(), "r");
  if (p == nullptr) return -1;
  long size = -1;
  if (std::fscanf(p, "%ld", &size) != 1) size = -1;
  pclose(p);
  *seconds = ChildProcessorSeconds() - before;
  return size;
}

void PrintRow(const char* name, size_t size, size_t plain, double seconds) {
  std::printf("%-22s %12zu bytes  %6.2f%%  %7.2f MB/s\n", name, size, 100.0 * double(size) / double(plain),
              double(plain) / 1e6 / seconds);
}

bool Enabled(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void PrintSizes() {
  const Corpus& c = GetCorpus();
  double mib = double(c.Plain.size()) / (1 << 20);
  std::printf("\ncorpus: %zu bytes (%.1f MiB); compression speed in processor time\n", c.Plain.size(), mib);
  PrintRow("zorpack (LZ, level 4)", c.Packed.size(), c.Plain.size(), c.PackSeconds);
  PrintRow("zlib level 9", c.Deflated.size(), c.Plain.size(), c.DeflateSeconds);
  if (Enabled("LZ_BENCH_LEVELS")) {
    for (int level = LzEncoderOptions::kMinLevel; level <= LzEncoderOptions::kMaxLevel; level++) {
      std::clock_t start = std::clock();
      LzEncoder encoder(LzEncoderOptions::ForLevel(level));
      size_t size = encoder.Compress(c.Plain.data(), c.Plain.size(), false).size();
      double seconds = ProcessorSeconds(start);
      char name[40];
      std::snprintf(name, sizeof name, "zorpack -l %d%s", level,
                    level == LzEncoderOptions::kDefaultLevel ? " (default)" : "");
      PrintRow(name, size, c.Plain.size(), seconds);
    }
  }
  if (!Enabled("LZ_BENCH_TOOLS")) return;
  char name[] = "/tmp/lz_bench_corpus_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "wb");
  std::fwrite(c.Plain.data(), 1, c.Plain.size(), f);
  std::fclose(f);
  for (const char* command : {"gzip -9 -c", "xz -9 -T1 -c"}) {
    double seconds = 0;
    long size = ToolSize(command, name, &seconds);
    if (size >= 0) PrintRow(command, size_t(size), c.Plain.size(), seconds);
  }
  std::remove(name);
}

}  // namespace

BENCHMARK(BM_LzDecode)->Name("decode/lz")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Name("decode/zlib-inflate")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  GetCorpus();
  int result = RunWithRatios(argc, argv, {{"decode/lz", "decode/zlib-inflate"}});
  PrintSizes();
  return result;
}
