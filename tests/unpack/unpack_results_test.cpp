// The decoders report instead of ending the process: a buffer the heap
// refuses comes back as UnpackResult::OutOfMemory with nothing used in its
// place, and a stop from the packed stream's hook as Cancelled with no byte
// read or written after it. Both leave a decoder that works again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lz_test_support.h"
#include "platform/memory.h"
#include "tools/zorpack/filter_encode.h"
#include "tools/zorpack/ppm_encoder.h"
#include "unpack/filter_machine.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

namespace {

using lztest::Bytes;

// One entry's packed bytes as the archive side of a stream.
class EntrySource : public PackedSource {
 public:
  explicit EntrySource(const Bytes& data) : Data(data) {}
  bool SourceIsOpen() override { return true; }
  int32_t ReadSource(void* buffer, int32_t count) override {
    size_t n = std::min<size_t>(size_t(count), Data.size() - Pos);
    if (n != 0) std::memcpy(buffer, Data.data() + Pos, n);
    Pos += n;
    return int32_t(n);
  }
  bool DataSplitsAfter() override { return false; }
  int64_t BlockPosition() override { return 0; }
  uint64_t EntryUnpackedSize() override { return 0; }
  bool SwitchVolume(PackedStream&, uint8_t) override { return false; }

  Bytes Data;
  size_t Pos = 0;
};

// Says stop after the StopAtRead-th read or the StopAtWrite-th write (0:
// never), and notes how far the stream had got at that moment.
class StoppingHook : public UnpackHook {
 public:
  bool KeepGoing() override {
    Calls++;
    if (Stopped) return false;
    bool wrote = Stream->UnpackedWritten != LastWritten;
    LastWritten = Stream->UnpackedWritten;
    int& count = wrote ? Writes : Reads;
    count++;
    if (count != (wrote ? StopAtWrite : StopAtRead)) return true;
    Stopped = true;
    WrittenAtStop = Stream->UnpackedWritten;
    ReadAtStop = Source->Pos;
    return false;
  }
  PackedStream* Stream = nullptr;
  EntrySource* Source = nullptr;
  int StopAtRead = 0, StopAtWrite = 0;
  int Calls = 0, Reads = 0, Writes = 0;
  bool Stopped = false;
  uint64_t LastWritten = 0;
  uint64_t WrittenAtStop = 0;
  size_t ReadAtStop = 0;
};

// The LZ decoder on a packed stream, as the extraction job wires it.
class StreamDecoder : private LzInput, private LzOutput {
 public:
  explicit StreamDecoder(PackedStream& stream) : Stream(stream), Decoder(*this, *this) {}
  UnpackResult Decode(int64_t size) {
    Decoder.SetEntrySize(size);
    return Decoder.DecodeEntry(29, false);
  }
  LzDecoder& Get() { return Decoder; }

 private:
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override { return Stream.ReadPacked(buffer, count); }
  void WriteUnpacked(const uint8_t* data, uint32_t count) override { Stream.WriteUnpacked(data, count); }
  bool Cancelled() override { return Stream.Cancelled(); }
  PackedStream& Stream;
  LzDecoder Decoder;
};

// A stream reading packed and writing into Out, which has room for twice the
// entry so that bytes past it would show.
struct StreamRig {
  explicit StreamRig(const Bytes& packed, size_t size) : Source(packed), Out(2 * size + 16, 0xCC) {
    Stream.SetSources(&Source, nullptr);
    Stream.PackedLeft = int64_t(packed.size());
    Stream.ShowProgress = false;
    Stream.SetMemoryOutput(Out.data(), uint32_t(Out.size()));
    Hook.Stream = &Stream;
    Hook.Source = &Source;
    Stream.SetHook(&Hook);
  }
  Bytes Written() const { return Bytes(Out.begin(), Out.begin() + Stream.UnpackedWritten); }
  EntrySource Source;
  Bytes Out;
  PackedStream Stream;
  StoppingHook Hook;
};

class AllocationLimit {
 public:
  explicit AllocationLimit(size_t limit) { SetAllocationLimitForTesting(limit); }
  ~AllocationLimit() { SetAllocationLimitForTesting(0); }
};

zorpack::FilterSpec Filter(uint32_t routine) {
  zorpack::FilterSpec spec;
  spec.Routine = routine;
  return spec;
}

struct Packed {
  Bytes Data;
  Bytes Stream;
};

Packed PackLz(size_t n) {
  Packed p{lztest::TextBytes(n, 3), {}};
  zorpack::FilteringCompressor compressor;
  p.Stream = compressor.Compress(p.Data, false, Filter(0));
  return p;
}

// The buffers each decoder piece makes when it first needs them, refused by
// a heap limit just below their size. The window comes first unless it is
// already there; with memory back, the same decoder decodes the entry.
TEST(UnpackResults, RefusedAllocationsComeBackAsOutOfMemory) {
  PpmEncoderOptions ppm;
  ppm.MemoryMiB = 8;
  zorpack::FilteringCompressor lz, withPpm(ppm), filtered;
  const Bytes text = lztest::TextBytes(300000, 1);
  const Bytes records = lztest::RecordBytes(300000, 2);
  struct Case {
    const char* what;
    Bytes data, packed;
    bool windowFirst;   // the window is made before the limit applies
    size_t limit;
  } cases[] = {
      {"the LZ window", text, lz.Compress(text, false, Filter(0)), false, LzFormat::kWindowSize - 1},
      {"the PPM model", text, withPpm.Compress(text, false, Filter(0)), true, 8u << 20},
      {"the filter machine's memory", records, filtered.Compress(records, false, Filter(6)), true,
       FilterLayout::kMemorySize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StreamRig rig(c.packed, c.data.size());
    StreamDecoder decoder(rig.Stream);
    if (c.windowFirst) {
      ASSERT_TRUE(decoder.Get().SetupWindow());
    }
    {
      AllocationLimit limit(c.limit);
      EXPECT_EQ(decoder.Decode(int64_t(c.data.size())), UnpackResult::OutOfMemory);
    }
    Bytes written = rig.Written();
    EXPECT_TRUE(std::equal(written.begin(), written.end(), c.data.begin())) << "only decoded bytes";
    EXPECT_LT(written.size(), c.data.size());

    rig.Stream.Reset();
    rig.Stream.SetSources(&rig.Source, nullptr);
    rig.Source.Pos = 0;
    rig.Stream.PackedLeft = int64_t(c.packed.size());
    rig.Stream.SetMemoryOutput(rig.Out.data(), uint32_t(rig.Out.size()));
    EXPECT_EQ(decoder.Decode(int64_t(c.data.size())), UnpackResult::Finished);
    EXPECT_TRUE(rig.Written() == c.data);
  }

  // The stored copy's block.
  StreamRig rig(text, text.size());
  AllocationLimit limit(0xFFFF);
  EXPECT_EQ(rig.Stream.CopyStored(int64_t(text.size())), UnpackResult::OutOfMemory);
  EXPECT_EQ(rig.Source.Pos, 0u);
  EXPECT_EQ(rig.Stream.UnpackedWritten, 0u);
}

// The hook stops the run after a read or after a write; from then on nothing
// more is read or written, and decoding ends with Cancelled. The entry is
// larger than the LZ window, so that the decoder writes while it decodes.
TEST(UnpackResults, StopFromTheHookEndsDecodingWithoutFurtherOutput) {
  const Packed lz = PackLz(LzFormat::kWindowSize + 700000);
  struct Stop {
    int read, write;
  } stops[] = {{1, 0}, {5, 0}, {0, 1}, {0, 2}};
  for (bool stored : {false, true}) {
    const Bytes& packed = stored ? lz.Data : lz.Stream;
    for (const Stop& stop : stops) {
      SCOPED_TRACE(std::string(stored ? "stored" : "lz") + ", stop after read " +
                   std::to_string(stop.read) + " / write " + std::to_string(stop.write));
      StreamRig rig(packed, lz.Data.size());
      rig.Hook.StopAtRead = stop.read;
      rig.Hook.StopAtWrite = stop.write;
      StreamDecoder decoder(rig.Stream);
      UnpackResult result = stored ? rig.Stream.CopyStored(int64_t(lz.Data.size()))
                                   : decoder.Decode(int64_t(lz.Data.size()));
      EXPECT_EQ(result, UnpackResult::Cancelled);
      ASSERT_TRUE(rig.Hook.Stopped);
      EXPECT_TRUE(rig.Stream.Cancelled());
      EXPECT_EQ(rig.Stream.UnpackedWritten, rig.Hook.WrittenAtStop);
      EXPECT_EQ(rig.Source.Pos, rig.Hook.ReadAtStop);
      EXPECT_LT(rig.Stream.UnpackedWritten, lz.Data.size());
      Bytes written = rig.Written();
      EXPECT_TRUE(std::equal(written.begin(), written.end(), lz.Data.begin()));
      EXPECT_EQ(rig.Out[written.size()], 0xCC);
    }
  }
}

}  // namespace
