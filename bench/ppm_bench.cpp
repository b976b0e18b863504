// PPM decoding speed against the PPMd variant H decoder of Python's "ppmd"
// module (ppmd.Ppmd7Decoder, Debian's python3-ppmd, run by /usr/bin/python3)
// on the same text, at orders 6 and 16 with a 16 MiB model.
//
// The text is the C headers of /usr/include in sorted path order (4 MiB, or
// PPM_BENCH_MIB MiB), so a run is reproducible on one machine. Ours: zorpack
// encodes, PpmDecoder decodes through a byte source and the escape handling
// of the LZ decoder's PPM path. Reference: the module encodes and decodes in
// a Python process that times only its decode call (best of two).
//
// Note on the comparison: Ppmd7Decoder.decode runs its loop in Python and
// calls the C decoder once per byte, so its figure includes that overhead.
// To show the C code alone, the benchmark also loads the module's library
// (with libpython for its symbols) and calls its decoding function per byte
// from C++ on the same stream: the line "ppmd C core".
//
// Ours and the C core take turns, one whole decode each, PPM_BENCH_RUNS
// times (9 unless set), the first of a pair swapping each round. The machine
// is shared and a single decode scatters by several percent, so the figures
// are CPU times as medians, and the ratio is the median of the per-round
// ratios, with its range: two decodes next to each other see about the same
// load.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "list_files.h"
#include "tools/zorpack/ppm_encoder.h"
#include "unpack/ppm_decoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

Bytes HeaderText(size_t size) {
  std::vector<std::string> files;
  ListFiles("/usr/include", files, ".h");
  Bytes out;
  for (const std::string& path : files) {
    if (out.size() >= size) break;
    std::ifstream in(path, std::ios::binary);
    out.insert(out.end(), std::istreambuf_iterator<char>(in), {});
  }
  out.resize(std::min(out.size(), size));
  return out;
}

class MemorySource : public PpmByteSource {
 public:
  explicit MemorySource(const Bytes& data) : Data(data.data()), Size(data.size()), Pos(0) {}
  uint32_t ReadPpmByte() override { return Pos < Size ? Data[Pos++] : 0; }
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

// The LZ decoder's PPM path without the window: literals, escaped
// literals, and the end command (the benchmark streams have no copies).
size_t DecodeEntry(PpmDecoder& decoder, const Bytes& stream, uint8_t* out, size_t capacity) {
  MemorySource source(stream);
  uint32_t escape = 2;
  if (!decoder.StartBlock(source, escape)) return 0;
  size_t n = 0;
  while (n < capacity) {
    int c = decoder.NextByte();
    if (c < 0) break;
    if (uint32_t(c) == escape) {
      int k = decoder.NextByte();
      if (k != 1) break;
    }
    out[n++] = uint8_t(c);
  }
  return n;
}

const char kReferenceScript[] = R"(
import sys, io, time, sysconfig, ppmd, _ppmd
data = open(sys.argv[1], 'rb').read()
order, repeats = int(sys.argv[2]), int(sys.argv[3])
memory = 16 << 20
packed = io.BytesIO()
with ppmd.Ppmd7Encoder(packed, order, memory) as enc:
    enc.encode(data)
    enc.flush()
packed = packed.getvalue()
open(sys.argv[4], 'wb').write(packed)
best = None
for _ in range(repeats):
    dec = ppmd.Ppmd7Decoder(io.BytesIO(packed), order, memory)
    start = time.process_time()
    out = dec.decode(len(data))
    seconds = time.process_time() - start
    dec.close()
    if out != data:
        print('MISMATCH')
        sys.exit(1)
    best = seconds if best is None else min(best, seconds)
f = ppmd.ffi
print(len(packed), best, sysconfig.get_config_var('INSTSONAME'), _ppmd.__file__,
      f.sizeof('CPpmd7'), f.sizeof('CPpmd7z_RangeDec'), f.sizeof('RawReader'))
)";

struct Figures {
  size_t Packed = 0;
  double Seconds = 0;
};

// What the reference run tells about the library, for the C core timing.
struct ReferenceInfo {
  std::string PythonLibrary;
  std::string Module;
  size_t ModelSize = 0, CoderSize = 0, ReaderSize = 0;
};

Bytes OurStream(const Bytes& text, uint32_t order) {
  PpmEncoderOptions options;
  options.Order = order;
  options.MemoryMiB = 16;
  PpmEncoder encoder(options);
  return encoder.Compress(text.data(), text.size(), false);
}

// One whole decode by ours: CPU seconds, or a negative value on a mismatch.
double OurDecode(const Bytes& text, const Bytes& stream, Bytes& out) {
  PpmDecoder decoder;
  double start = CpuSeconds();
  size_t n = DecodeEntry(decoder, stream, out.data(), out.size());
  double seconds = CpuSeconds() - start;
  return n == text.size() && out == text ? seconds : -1;
}

bool Reference(const std::string& dir, uint32_t order, int repeats, Figures* f,
               ReferenceInfo* info) {
  std::string command = "/usr/bin/python3 '" + dir + "/reference.py' '" + dir + "/text' " +
                        std::to_string(order) + " " + std::to_string(repeats) + " '" + dir +
                        "/packed'";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return false;
  unsigned long packed = 0, model = 0, coder = 0, reader = 0;
  double seconds = 0;
  char soname[256] = {}, module[512] = {};
  int got = std::fscanf(p, "%lu %lf %255s %511s %lu %lu %lu", &packed, &seconds, soname, module,
                        &model, &coder, &reader);
  if (pclose(p) != 0 || got < 2) return false;
  f->Packed = packed;
  f->Seconds = seconds;
  if (got == 7) {
    info->PythonLibrary = soname;
    info->Module = module;
    info->ModelSize = model;
    info->CoderSize = coder;
    info->ReaderSize = reader;
  }
  return true;
}

// The library's decoder called from C++: its state set up by its own
// functions, bytes read from memory through its reader callback.
struct ByteReader {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

int ReadCallback(char* buffer, int size, void* user) {
  ByteReader* r = static_cast<ByteReader*>(user);
  size_t n = std::min(r->Size - r->Pos, size_t(size));
  std::memcpy(buffer, r->Data + r->Pos, n);
  r->Pos += n;
  return int(n);
}

class ReferenceCore {
 public:
  typedef void (*StateInit)(void*, unsigned, unsigned);
  typedef void (*StateClose)(void*);
  typedef int (*DecoderInit)(void*, void*, int (*)(char*, int, void*), void*);
  typedef int (*DecodeSymbol)(void*, void*);

  bool Load(const std::string& dir, const ReferenceInfo& info) {
    Info = info;
    if (info.PythonLibrary.empty()) return false;
    if (dlopen(info.PythonLibrary.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) return false;
    void* lib = dlopen(info.Module.c_str(), RTLD_NOW);
    if (lib == nullptr) return false;
    Init = reinterpret_cast<StateInit>(dlsym(lib, "ppmd_state_init"));
    Close = reinterpret_cast<StateClose>(dlsym(lib, "ppmd_state_close"));
    Start = reinterpret_cast<DecoderInit>(dlsym(lib, "ppmd_decompress_init"));
    Symbol = reinterpret_cast<DecodeSymbol>(dlsym(lib, "Ppmd7_DecodeSymbol"));
    if (!Init || !Close || !Start || !Symbol) return false;
    std::ifstream in(dir + "/packed", std::ios::binary);
    Packed.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  }

  // One whole decode: CPU seconds, or a negative value on a mismatch.
  double Decode(uint32_t order, const Bytes& text, Bytes& out) {
    std::vector<uint64_t> model(Info.ModelSize / 8 + 8), coder(Info.CoderSize / 8 + 8),
        reader(Info.ReaderSize / 8 + 8);
    ByteReader source = {Packed.data(), Packed.size(), 0};
    Init(model.data(), order, 16u << 20);
    Start(coder.data(), reader.data(), ReadCallback, &source);
    double start = CpuSeconds();
    for (size_t n = 0; n < out.size(); n++) out[n] = uint8_t(Symbol(model.data(), coder.data()));
    double seconds = CpuSeconds() - start;
    Close(model.data());
    return out == text ? seconds : -1;
  }

 private:
  ReferenceInfo Info;
  Bytes Packed;
  StateInit Init = nullptr;
  StateClose Close = nullptr;
  DecoderInit Start = nullptr;
  DecodeSymbol Symbol = nullptr;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main() {
  size_t mib = 4;
  if (const char* env = std::getenv("PPM_BENCH_MIB")) mib = std::max(1, std::atoi(env));
  Bytes text = HeaderText(mib << 20);
  if (text.empty()) {
    std::fprintf(stderr, "no text under /usr/include\n");
    return 1;
  }

  char pattern[] = "/tmp/zor_ppm_bench_XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::ofstream(dir + "/reference.py") << kReferenceScript;
  std::ofstream(dir + "/text", std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()));

  int runs = 9;
  if (const char* env = std::getenv("PPM_BENCH_RUNS")) runs = std::max(1, std::atoi(env));

  std::printf("text: %zu bytes of C headers, model 16 MiB, CPU time, %d rounds\n\n", text.size(),
              runs);
  std::printf("%-7s %-24s %12s %10s %10s %10s\n", "order", "decoder", "packed", "median s",
              "best s", "MB/s");
  const double mb = double(text.size()) / 1e6;
  auto row = [&](uint32_t order, const char* name, size_t packed, double median, double best) {
    std::printf("%-7u %-24s %12zu %10.3f %10.3f %10.2f\n", order, name, packed, median, best,
                mb / median);
  };
  bool ok = true;
  Bytes out(text.size());
  for (uint32_t order : {6u, 16u}) {
    const Bytes stream = OurStream(text, order);
    Figures reference;
    ReferenceInfo info;
    const bool haveReference = Reference(dir, order, 2, &reference, &info);
    ReferenceCore core;
    const bool haveCore = haveReference && core.Load(dir, info);

    std::vector<double> ours, theirs, ratios;
    for (int i = 0; i < runs; i++) {
      double a = 0, b = 0;
      if (i % 2 == 0 || !haveCore) a = OurDecode(text, stream, out);
      if (haveCore) b = core.Decode(order, text, out);
      if (i % 2 != 0 && haveCore) a = OurDecode(text, stream, out);
      if (a < 0) {
        std::fprintf(stderr, "our decoder: mismatch at order %u\n", order);
        return 1;
      }
      ours.push_back(a);
      if (haveCore) {
        if (b < 0) {
          std::fprintf(stderr, "ppmd C core: mismatch at order %u\n", order);
          return 1;
        }
        theirs.push_back(b);
        ratios.push_back(b / a);
      }
    }

    row(order, "PpmDecoder", stream.size(), Median(ours), *std::min_element(ours.begin(), ours.end()));
    if (!haveReference) {
      std::printf("%-7u ppmd.Ppmd7Decoder: not available (python3-ppmd for /usr/bin/python3)\n\n",
                  order);
      ok = false;
      continue;
    }
    std::printf("%-7u %-24s %12zu %10s %10.3f %10.2f\n", order, "ppmd.Ppmd7Decoder",
                reference.Packed, "-", reference.Seconds, mb / reference.Seconds);
    std::printf("%-7u speed ratio against ppmd.Ppmd7Decoder (best): %.2fx\n", order,
                reference.Seconds / *std::min_element(ours.begin(), ours.end()));
    if (haveCore) {
      row(order, "ppmd C core", reference.Packed, Median(theirs),
          *std::min_element(theirs.begin(), theirs.end()));
      std::printf("%-7u speed ratio against its C core: median %.3fx (rounds %.2f..%.2f), "
                  "of medians %.3fx\n",
                  order, Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), Median(theirs) / Median(ours));
    }
    std::printf("\n");
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  return ok ? 0 : 1;
}
