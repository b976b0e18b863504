// The packed stream against an archive and a cipher made in memory: reads
// that stop exactly at the entry's data, volume boundaries, the packed CRC,
// in-place decryption that never passes the caller's buffer, the three
// destinations and the stored copy.
#include "unpack/packed_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crc32.h"
#include "platform/error_state.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Each byte is seed + i*7 + (i >> 8), cut to eight bits, so runs of 256 bytes differ: with seed 1,
// byte 0 is 1 and byte 256 is 1 + 1792 + 1 = 1794, which wraps to 2. Different seeds give parts
// that can be told apart.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return b;
}

// Standard CRC-32: start at 0xFFFFFFFF and invert at the end. The tests compare against the
// inverse of the stream's PackedCrc and UnpackedCrc, so those fields hold the running value before
// the final inversion.
uint32_t Crc(const uint8_t* data, size_t n) { return ~Crc32Update(0xFFFFFFFF, data, n); }

// Volumes of one entry: each part's bytes, read from a file position that
// the source keeps itself. Every part but the last continues in the next.
class MemorySource : public PackedSource {
 public:
  // Parts is each volume's share of the entry's data; Current indexes the part being read and Pos
  // is the offset inside it.
  std::vector<Bytes> Parts;
  size_t Current = 0;
  size_t Pos = 0;
  bool Open = true;
  bool FailReads = false;
  bool RefuseSwitch = false;
  size_t ExtraBytes = 0;             // bytes after the entry's data in each part
  // Reported as the data's file position; the progress test expects 1000 plus the packed bytes
  // read so far.
  int64_t BlockPos = 1000;
  uint64_t UnpackedSize = 0;
  std::vector<uint32_t> CrcAtSwitch;  // the stream's PackedCrc at each switch

  bool SourceIsOpen() override { return Open; }
  // Serves bytes up to the part's end plus ExtraBytes. Bytes past the part are 0xEE, so any read
  // beyond the entry's data shows up in a test. FailReads makes every call return -1.
  int32_t ReadSource(void* buffer, int32_t count) override {
    if (FailReads) return -1;
    const Bytes& part = Parts[Current];
    size_t available = part.size() + ExtraBytes - Pos;
    size_t n = std::min<size_t>(static_cast<size_t>(count), available);
    for (size_t i = 0; i < n; ++i) {
      size_t at = Pos + i;
      static_cast<uint8_t*>(buffer)[i] = at < part.size() ? part[at] : 0xEE;
    }
    Pos += n;
    return static_cast<int32_t>(n);
  }
  // True for every part but the last, so the stream only expects another volume while one remains.
  bool DataSplitsAfter() override { return Current + 1 < Parts.size(); }
  int64_t BlockPosition() override { return BlockPos; }
  uint64_t EntryUnpackedSize() override { return UnpackedSize; }
  // The CRC is recorded before it is reset. On success the stream's counters are set as a new
  // volume's header would set them: PackedLeft is the new part's size, PackedRead is 0 and the CRC
  // restarts. Switching is refused at the last part or when RefuseSwitch is set.
  bool SwitchVolume(PackedStream& stream, uint8_t /*command*/) override {
    CrcAtSwitch.push_back(stream.PackedCrc);
    if (RefuseSwitch || Current + 1 >= Parts.size()) return false;
    ++Current;
    Pos = 0;
    stream.ContinuesInNextVolume = Current + 1 < Parts.size();
    stream.PackedLeft = static_cast<int64_t>(Parts[Current].size());
    stream.VolumeSize = static_cast<int64_t>(Parts[Current].size() + 77);
    stream.PackedRead = 0;
    stream.PackedCrc = 0xFFFFFFFF;
    return true;
  }
};

// XORs each byte with 0x5A and records what it was asked to do.
class RecordingCipher : public PackedCipher {
 public:
  // One Derive call's arguments. The password is copied into a string so the record outlives the
  // caller's buffer; the salt is kept only as present or absent.
  struct DeriveCall {
    std::string Password;
    bool HasSalt;
    bool HashInPlace;
    bool Skip;
  };
  std::vector<DeriveCall> Derives;
  std::vector<int32_t> Lengths;
  void Derive(const char* password, const uint8_t* salt, bool hashInPlace, bool skip) override {
    Derives.push_back({password, salt != nullptr, hashInPlace, skip});
  }
  // XOR with 0x5A undoes itself. Each length is recorded so tests can check how requests are
  // rounded to whole cipher blocks.
  void Decrypt(uint8_t* data, int32_t length) override {
    Lengths.push_back(length);
    for (int32_t i = 0; i < length; ++i) data[i] ^= 0x5A;
  }
};

struct Progress {
  uint64_t VolumeSize, Position, EntrySize, Written;
};

// A stream that records the progress it reports.
class TestStream : public PackedStream, private PackedProgress {
 public:
  // Registers itself as its own progress sink. Private inheritance keeps UpdateProgress out of the
  // public interface.
  TestStream() { SetProgress(this); }
  std::vector<Progress> Reports;

 private:
  void UpdateProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                      uint64_t written) override {
    Reports.push_back({volumeSize, position, entrySize, written});
  }
};

class PackedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears global error and run state so a failure flagged by one test cannot change the next
    // test's results.
    ErrorState::ResetForTesting();
    SetRunState(RunState::Normal);
  }
  // An entry of the given parts, ready to be read from its start.
  void Start(std::vector<Bytes> parts) {
    Source.Parts = std::move(parts);
    Stream.SetSources(&Source, nullptr);
    Stream.PackedLeft = static_cast<int64_t>(Source.Parts[0].size());
    Stream.ContinuesInNextVolume = Source.Parts.size() > 1;
    Stream.VolumeSize = static_cast<int64_t>(Source.Parts[0].size() + 50);
  }
  Bytes ReadAll(int32_t blockSize) {
    Bytes all, buffer(static_cast<size_t>(blockSize));
    // Reading stops on 0 or -1. The guard bounds the loop if the stream keeps returning data.
    for (int guard = 0; guard < 100000; ++guard) {
      int32_t n = Stream.ReadPacked(buffer.data(), blockSize);
      if (n <= 0) break;
      all.insert(all.end(), buffer.begin(), buffer.begin() + n);
    }
    return all;
  }

  MemorySource Source;
  TestStream Stream;
};

TEST_F(PackedStreamTest, ReadsStopAtTheEndOfTheEntrysData) {
  // PackedLeft alone must stop the stream, because the source could still hand out 500 more bytes.
  // Here 100 bytes come out as 64 and then 36, and every later call returns 0.
  Source.ExtraBytes = 500;   // the next header follows the data
  Start({Pattern(100, 1)});
  uint8_t buffer[64];
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), 64);
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), 36);
  EXPECT_EQ(std::memcmp(buffer, Pattern(100, 1).data() + 64, 36), 0);
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), 0);
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), 0);
  EXPECT_EQ(Source.Pos, 100u) << "nothing beyond the data may be consumed";
  EXPECT_EQ(Stream.PackedRead, 100u);
}

// A zero count still makes one progress report, with BlockPos 1000 and entry size 99, without
// touching the source.
TEST_F(PackedStreamTest, CountZeroReadsNothingButReportsProgress) {
  Start({Pattern(10, 1)});
  Source.UnpackedSize = 99;
  uint8_t buffer[16];
  EXPECT_EQ(Stream.ReadPacked(buffer, 0), 0);
  EXPECT_EQ(Source.Pos, 0u);
  ASSERT_EQ(Stream.Reports.size(), 1u);
  EXPECT_EQ(Stream.Reports[0].Position, 1000u);
  EXPECT_EQ(Stream.Reports[0].EntrySize, 99u);
}

// The second report comes after 256 packed bytes and one 128-byte write, so Position is 1256 and
// VolumeSize is 300 + 50. Clearing ShowProgress stops further reports.
TEST_F(PackedStreamTest, ProgressGivesThePositionInTheVolume) {
  Start({Pattern(300, 1)});
  Stream.ShowProgress = true;
  uint8_t buffer[128];
  Stream.ReadPacked(buffer, 128);
  Stream.WriteUnpacked(buffer, 128);
  Stream.ReadPacked(buffer, 128);
  ASSERT_EQ(Stream.Reports.size(), 2u);
  EXPECT_EQ(Stream.Reports[1].VolumeSize, 350u);
  EXPECT_EQ(Stream.Reports[1].Position, 1000u + 256u);
  EXPECT_EQ(Stream.Reports[1].Written, 128u);

  Stream.ShowProgress = false;
  Stream.ReadPacked(buffer, 16);
  EXPECT_EQ(Stream.Reports.size(), 2u);
}

// Cases with parts 100 and 5000 show the stream switches as soon as a part is used up, even when
// the request ends exactly there. With parts 10, 20 and 30 and a request of 15, it takes 10 bytes,
// then 5 from the second part, which leaves PackedLeft at 15 with a third part still to come.
TEST_F(PackedStreamTest, VolumeBoundaries) {
  struct Case {
    const char* what;
    std::vector<size_t> parts;
    int32_t request;
    int32_t expected;            // first call's result
    int64_t packedLeftAfter;
    bool continuesAfter;
  } cases[] = {
      {"request topped up from the next volume", {100, 5000}, 32768, 5100, 0, false},
      {"exactly satisfied request still switches", {100, 5000}, 100, 100, 5000, false},
      {"a volume holding none of the data", {0, 40}, 64, 40, 0, false},
      {"three parts in one call", {10, 20, 30}, 1000, 60, 0, false},
      {"request ending inside the second part", {10, 20, 30}, 15, 15, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh source and stream per case, so each starts at part 0 with zeroed counters.
    Source = MemorySource();
    Stream.Reset();
    std::vector<Bytes> parts;
    Bytes whole;
    for (size_t i = 0; i < c.parts.size(); ++i) {
      parts.push_back(Pattern(c.parts[i], static_cast<uint8_t>(i * 31)));
      whole.insert(whole.end(), parts.back().begin(), parts.back().end());
    }
    Start(parts);
    Bytes buffer(static_cast<size_t>(c.request));
    ASSERT_EQ(Stream.ReadPacked(buffer.data(), c.request), c.expected);
    EXPECT_EQ(std::memcmp(buffer.data(), whole.data(), static_cast<size_t>(c.expected)), 0);
    EXPECT_EQ(Stream.PackedLeft, c.packedLeftAfter);
    EXPECT_EQ(Stream.ContinuesInNextVolume, c.continuesAfter);
    EXPECT_FALSE(Stream.VolumeSwitchFailed);
    // The rest comes out unchanged.
    Bytes rest = ReadAll(7);
    Bytes got(buffer.begin(), buffer.begin() + c.expected);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, whole);
  }
}

// The first part's 100 bytes were already copied, yet the whole call fails once the switch to the
// second part is refused.
TEST_F(PackedStreamTest, RefusedVolumeSwitchFailsTheRead) {
  Start({Pattern(100, 1), Pattern(50, 2)});
  Source.RefuseSwitch = true;
  uint8_t buffer[256];
  EXPECT_EQ(Stream.ReadPacked(buffer, 256), -1);
  EXPECT_TRUE(Stream.VolumeSwitchFailed);
}

// CrcAtSwitch is captured before SwitchVolume resets PackedCrc, so its inverse must equal the CRC
// of the first part alone.
TEST_F(PackedStreamTest, PackedCrcCoversEachSplitPartOnly) {
  Bytes first = Pattern(300, 3), second = Pattern(200, 4);
  Start({first, second});
  ReadAll(64);
  ASSERT_EQ(Source.CrcAtSwitch.size(), 1u);
  EXPECT_EQ(~Source.CrcAtSwitch[0], Crc(first.data(), first.size()));
  EXPECT_EQ(Stream.PackedCrc, 0xFFFFFFFFu) << "the last part is not checksummed";
}

TEST_F(PackedStreamTest, FailedOrShortReads) {
  Start({Pattern(100, 1)});
  Source.FailReads = true;
  uint8_t buffer[64];
  // The counters stay as they were, so a later retry would start from the same place.
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), -1);
  EXPECT_EQ(Stream.PackedRead, 0u);
  EXPECT_EQ(Stream.PackedLeft, 100) << "a failed read leaves the counters alone";

  Source.FailReads = false;
  Source.Open = false;
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), -1);

  // A truncated archive: the data ends before PackedLeft does.
  Source = MemorySource();
  Stream.Reset();
  Start({Pattern(40, 1)});
  Stream.PackedLeft = 1000;
  EXPECT_EQ(ReadAll(64).size(), 40u);
}

TEST_F(PackedStreamTest, HostileSizesReadNothing) {
  Start({Pattern(40, 1)});
  // Both a negative PackedLeft and a negative count must read nothing and leave the source at 0.
  Stream.PackedLeft = INT64_MIN;   // a 64-bit size beyond 2^63 from a header
  uint8_t buffer[64];
  EXPECT_EQ(Stream.ReadPacked(buffer, 64), 0);
  EXPECT_EQ(Stream.ReadPacked(buffer, -5), 0);
  EXPECT_EQ(Source.Pos, 0u);
}

TEST_F(PackedStreamTest, DecryptionKeysAndRounding) {
  RecordingCipher cipher;
  Stream.SetCipher(&cipher);
  struct Case {
    const char* what;
    uint32_t version;
    const char* password;
    bool v36;
    bool decrypts;
    bool hashInPlace;
    bool skip;
  } keys[] = {
      {"version 29", 29, "pw", false, true, true, false},
      {"version 36", 36, "pw", true, true, false, false},
      {"not encrypted", 0, "pw", false, false, true, true},
      {"no password", 29, "", false, false, true, false},
  };
  for (const Case& c : keys) {
    SCOPED_TRACE(c.what);
    cipher.Derives.clear();
    Stream.SetDecryption(c.version, c.password, nullptr, c.v36);
    EXPECT_EQ(Stream.DecryptVersion != 0, c.decrypts);
    if (c.password[0] == 0) {
      EXPECT_TRUE(cipher.Derives.empty());
    } else {
      ASSERT_EQ(cipher.Derives.size(), 1u);
      EXPECT_EQ(cipher.Derives[0].HashInPlace, c.hashInPlace);
      EXPECT_EQ(cipher.Derives[0].Skip, c.skip);
    }
  }

  struct Read {
    size_t data;
    int32_t request;
    int32_t decrypted;
  } reads[] = {
      {100, 32768, 112},   // a short last piece: its whole cipher block
      {96, 32768, 96},
      {100, 100, 96},      // a misaligned request: never beyond the buffer
      {5, 8, 0},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.data);
    Source = MemorySource();
    Stream.Reset();
    Stream.SetCipher(&cipher);
    Start({Pattern(r.data, 9)});
    Stream.SetDecryption(29, "pw", nullptr, false);
    cipher.Lengths.clear();
    // Guard bytes after the request catch any write past it.
    Bytes buffer(static_cast<size_t>(r.request) + 32, 0xCC);
    int32_t got = Stream.ReadPacked(buffer.data(), r.request);
    EXPECT_EQ(got, static_cast<int32_t>(r.data));
    if (r.decrypted == 0) {
      EXPECT_TRUE(cipher.Lengths.empty());
    } else {
      ASSERT_EQ(cipher.Lengths.size(), 1u);
      EXPECT_EQ(cipher.Lengths[0], r.decrypted);
      // The pattern's first byte is 9, and 9 XOR 0x5A is 0x53.
      EXPECT_EQ(buffer[0], static_cast<uint8_t>(Pattern(1, 9)[0] ^ 0x5A)) << "decrypted in place";
    }
    for (size_t i = static_cast<size_t>(r.request); i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], 0xCC) << "written past the request at " << i;
    }
  }
}

TEST_F(PackedStreamTest, MemoryDestinationDropsBlocksThatDoNotFit) {
  // After 16 bytes, 10 are left. The second block of 16 is dropped whole and the third block of 10
  // fills memory exactly. UnpackedWritten and the CRC still count all 42 bytes, including the
  // dropped block.
  uint8_t memory[26];
  std::memset(memory, 0, sizeof(memory));
  Stream.SetMemoryOutput(memory, sizeof(memory));
  Bytes first = Pattern(16, 1), second = Pattern(16, 2), third = Pattern(10, 3);
  Stream.WriteUnpacked(first.data(), 16);
  Stream.WriteUnpacked(second.data(), 16);   // 10 left: dropped whole
  Stream.WriteUnpacked(third.data(), 10);
  EXPECT_EQ(std::memcmp(memory, first.data(), 16), 0);
  EXPECT_EQ(std::memcmp(memory + 16, third.data(), 10), 0);
  EXPECT_EQ(Stream.MemoryLeft, 0u);
  EXPECT_EQ(Stream.UnpackedWritten, 42u);
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  all.insert(all.end(), third.begin(), third.end());
  EXPECT_EQ(~Stream.UnpackedCrc, Crc(all.data(), all.size()));
}

// With SkipWrite the file stays empty, but the count and the CRC still cover all 200000 bytes.
// Adding SkipChecksum leaves the CRC at its start value.
TEST_F(PackedStreamTest, TestModeCountsAndChecksumsWithoutWriting) {
  std::string path = (fs::temp_directory_path() / "zor_packed_stream_skip.bin").string();
  Bytes data = Pattern(200000, 5);
  for (bool skipWrite : {false, true}) {
    SCOPED_TRACE(skipWrite);
    DiskFile out;
    ASSERT_TRUE(out.Create(path.c_str(), nullptr));
    Stream.Reset();
    Stream.SetSources(nullptr, &out);
    Stream.SkipWrite = skipWrite;
    Stream.WriteUnpacked(data.data(), 100000);
    Stream.WriteUnpacked(data.data() + 100000, 100000);
    EXPECT_EQ(Stream.UnpackedWritten, 200000u);
    EXPECT_EQ(~Stream.UnpackedCrc, Crc(data.data(), data.size()));
    EXPECT_EQ(out.FileSize(), skipWrite ? 0 : 200000);
    out.Close();
  }
  Stream.Reset();
  Stream.SkipWrite = true;
  Stream.SkipChecksum = true;
  Stream.WriteUnpacked(data.data(), 10);
  EXPECT_EQ(Stream.UnpackedCrc, 0xFFFFFFFFu);
  EXPECT_EQ(Stream.UnpackedWritten, 10u);
  fs::remove(path);
}

// 64 KiB blocks split 200000 bytes as 65536 * 3 + 3392. A limit of 70000 cuts inside the second
// block. A limit of -1 means no limit. When the data runs short, only what arrives is written.
TEST_F(PackedStreamTest, StoredCopyPassesAtMostTheUnpackedSize) {
  struct Case {
    size_t packed;
    int64_t unpacked;
    size_t written;
  } cases[] = {
      {200000, 200000, 200000},   // several 64 KiB blocks
      {200000, 70000, 70000},     // the limit falls inside the second block
      {1000, -1, 1000},           // no limit
      {1000, 5000, 1000},         // the data gives less than the header says
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unpacked);
    // 300000 bytes hold the largest case's output.
    uint8_t* memory = new uint8_t[300000];
    Source = MemorySource();
    Stream.Reset();
    Bytes data = Pattern(c.packed, 4);
    Start({data});
    Stream.SetMemoryOutput(memory, 300000);
    EXPECT_EQ(Stream.CopyStored(c.unpacked), UnpackResult::Finished);
    EXPECT_EQ(Stream.UnpackedWritten, c.written);
    EXPECT_EQ(~Stream.UnpackedCrc, Crc(data.data(), c.written));
    if (c.written != 0) {
      EXPECT_EQ(std::memcmp(memory, data.data(), c.written), 0);
    }
    delete[] memory;
  }
}

}  // namespace
