// The archive reader on archives made by zorpack's writer: marker search,
// header fields, names, times, sub-blocks, encrypted headers, and hostile
// input that must end cleanly.
#include "archive/archive_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/error_state.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "tools/zorpack/writer.h"

namespace fs = std::filesystem;
using zorpack::ArchiveWriter;
using zorpack::Bytes;
using zorpack::EntryOptions;

namespace {

// Takes the place of the real report sink for each test: only error lines are kept, and writes are
// never retried.
class CollectingSink : public ReportSink {
 public:
  std::vector<std::string> Errors;
  void AppendLogText(bool error, const char* text) override {
    if (error) Errors.push_back(text);
  }
  bool AskRetryWrite(const char*) override { return false; }
  void FinishAfterFatal() override {}
  // Ending the process from inside a test would hide the failure, so the test fails and the run
  // stops at once with 99.
  void EndProcess(int code) override {
    ADD_FAILURE() << "the process would end with " << code;
    std::_Exit(99);
  }
};

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

EntryOptions Named(const std::string& name) {
  EntryOptions o;
  o.Name = name;
  return o;
}

// NameW is read as char16_t so it can be compared with u"" literals.
std::u16string Wide(const WChar* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the exit code left by earlier tests, since several tests check ErrorState::Code() at
    // the end.
    ErrorState::ResetForTesting();
    SetReportSink(&Sink);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // One file per test, named after its suite and test, in the temporary folder; TearDown removes
    // it and ignores a failed removal.
    Path = (fs::temp_directory_path() /
            (std::string("zor_archive_") + info->test_suite_name() + "_" + info->name() + ".zor"))
               .string();
  }
  void TearDown() override {
    SetReportSink(nullptr);
    std::error_code ec;
    fs::remove(Path, ec);
  }

  void WriteFile(const Bytes& bytes) {
    // trunc: a shorter archive written over a longer one leaves none of the old bytes behind.
    std::ofstream out(Path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes the bytes and opens them with the reader (not yet OpenArchive).
  void Load(ArchiveReader& reader, const Bytes& bytes) {
    WriteFile(bytes);
    ASSERT_TRUE(reader.Open(Path.c_str(), nullptr));
  }
  void LoadArchive(ArchiveReader& reader, const ArchiveWriter& writer, bool allowBad = false) {
    Load(reader, writer.Build());
    ASSERT_TRUE(reader.OpenArchive(allowBad));
  }
  // Kinds of the blocks read until ReadBlock gives 0; a reader that loops
  // fails here instead of hanging.
  std::vector<uint8_t> WalkKinds(ArchiveReader& reader, size_t limit = 10000) {
    std::vector<uint8_t> kinds;
    while (kinds.size() < limit && reader.ReadBlock() != 0) {
      kinds.push_back(reader.CurBlockKind);
      // A reader closed by a fatal header must not be asked to seek.
      if (!reader.IsOpen()) break;
      reader.SeekToNextBlock();
    }
    EXPECT_LT(kinds.size(), limit) << "the block walk did not end";
    return kinds;
  }
  bool HasError(const std::string& text) const {
    for (const std::string& e : Sink.Errors)
      if (e == text) return true;
    return false;
  }

  CollectingSink Sink;
  std::string Path;
};

// ---------------------------------------------------------------- marker

TEST_F(ArchiveReaderTest, FindsTheMarkerOnlyWithinTheSearchedRange) {
  struct Case {
    size_t prefix;
    bool found;
  } cases[] = {
      {0, true}, {1000, true}, {524278, true}, {524279, false},
      // The search starts after the first seven bytes.
      {3, false},
  };
  for (const Case& c : cases) {
    // A fresh writer and reader for each case; the sink's errors add up over all cases and must
    // stay empty.
    ArchiveWriter w;
    // Near-misses of the marker everywhere in front of it.
    const uint8_t nearMiss[] = {'Z', 'o', 'r', '!', 0x1A, 0x07, 0x01};
    // The near-miss bytes repeat over the whole prefix, so every length ends on a different part
    // of them.
    for (size_t i = 0; i < c.prefix; i++) w.ModulePrefix.push_back(nearMiss[i % sizeof(nearMiss)]);
    w.AddFile(Named("a.txt"), Text("data"));
    w.AddEnd();
    ArchiveReader reader;
    Load(reader, w.Build());
    EXPECT_EQ(reader.OpenArchive(false), c.found) << "prefix " << c.prefix;
    if (c.found) {
      // MarkerPos is the length of the prefix: the marker follows it directly.
      EXPECT_EQ(reader.MarkerPos, c.prefix);
      EXPECT_EQ(WalkKinds(reader), (std::vector<uint8_t>{KindEntry, KindEnd}));
    }
    EXPECT_TRUE(Sink.Errors.empty());
  }
}

TEST_F(ArchiveReaderTest, ShortOrMarkerlessFilesAreNoArchives) {
  // Three bytes, 100000 'Z' bytes and an empty file: even with damage allowed, none opens, and
  // nothing is reported.
  for (const Bytes& bytes : {Bytes{'Z', 'o', 'r'}, Bytes(100000, 'Z'), Bytes()}) {
    ArchiveReader reader;
    Load(reader, bytes);
    EXPECT_FALSE(reader.OpenArchive(true));
  }
  EXPECT_TRUE(Sink.Errors.empty());
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
}

// ---------------------------------------------------------------- main and end headers

TEST_F(ArchiveReaderTest, HeaderChecksOfPlainMainAndEndBlocks) {
  ArchiveWriter w;
  zorpack::EndOptions end;
  end.Flags = 0x4000;
  w.AddEnd(end);
  Bytes bytes = w.Build();
  // The 7-byte marker comes first, so the main header's check is at bytes 7 and 8; the 13-byte
  // main header puts the end block's check at 7 + 13 = 20.
  EXPECT_EQ(bytes[7] | (bytes[8] << 8), 0x90CF);
  EXPECT_EQ(bytes[20] | (bytes[21] << 8), 0x3DC4);

  ArchiveReader reader;
  LoadArchive(reader, w);
  EXPECT_EQ(reader.Main.HeaderCheck, 0x90CF);
  // 7 is the end header's length, which ReadBlock returns.
  EXPECT_EQ(reader.ReadBlock(), 7u);
  EXPECT_EQ(reader.CurBlockKind, KindEnd);
  EXPECT_EQ(reader.End.HeaderCheck, 0x3DC4);
  // LastHeadCheck follows the block read last, here the end block.
  EXPECT_EQ(reader.LastHeadCheck, 0x3DC4);
  // The end of the file right after a block is no error.
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.ReadBlock(), 0u);
  EXPECT_TRUE(Sink.Errors.empty());
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
}

TEST_F(ArchiveReaderTest, DamagedMainHeaderIsRefusedUnlessAllowed) {
  for (bool allow : {false, true}) {
    // Cleared per pass so that each pass must report the corrupt header exactly once, whether or
    // not the archive is then used.
    Sink.Errors.clear();
    ArchiveWriter w;
    w.Main.BadHeaderCheck = true;
    w.AddFile(Named("a"), Text("x"));
    ArchiveReader reader;
    Load(reader, w.Build());
    EXPECT_EQ(reader.OpenArchive(allow), allow);
    EXPECT_EQ(Sink.Errors, std::vector<std::string>{"The archive header is corrupt"});
  }
  // A damaged main header is reported but does not change the exit code.
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
}

TEST_F(ArchiveReaderTest, MainFlagsAndCryptVersion) {
  struct Case {
    uint16_t flags;
    uint8_t cryptVersion;
    bool opens;
  } cases[] = {
      {zorpack::kMainSolid | zorpack::kMainCryptVersion, 36, true},
      {zorpack::kMainCryptVersion, 37, false},
  };
  for (const Case& c : cases) {
    // Reset per case: the refused archive leaves a warning code that the next case must not see.
    ErrorState::ResetForTesting();
    ArchiveWriter w;
    w.Main.Flags = c.flags;
    w.Main.CryptVersion = c.cryptVersion;
    w.AddEnd();
    ArchiveReader reader;
    Load(reader, w.Build());
    EXPECT_EQ(reader.OpenArchive(false), c.opens);
    // The crypt version and the 14-byte header (13 plus the version byte) are read even when the
    // archive is then refused.
    EXPECT_EQ(reader.Main.CryptVersion, c.cryptVersion);
    EXPECT_EQ(reader.Main.HeaderLength, 14);
    // The refusal raises a warning without any error text.
    EXPECT_EQ(ErrorState::Code(), c.opens ? ExitCode::Success : ExitCode::Warning);
    if (c.opens) {
      EXPECT_TRUE(reader.IsSolid);
      EXPECT_EQ(WalkKinds(reader), std::vector<uint8_t>{KindEnd});
    }
  }
  EXPECT_TRUE(Sink.Errors.empty());
}

TEST_F(ArchiveReaderTest, OldStyleCommentInTheMainHeaderIsNotTakenIn) {
  ArchiveWriter w;
  w.Main.Flags = zorpack::kMainComment;
  w.Main.ExtraBytes = Bytes(40, 0xEE);
  w.AddFile(Named("after.txt"), Text("x"));
  ArchiveReader reader;
  LoadArchive(reader, w);
  EXPECT_TRUE(reader.HasComment);
  // 13 bytes of main header plus the 40 extra bytes; the next block starts after all of them, so
  // the comment is stepped over, not read.
  EXPECT_EQ(reader.Main.HeaderLength, 53);
  EXPECT_EQ(reader.NextBlockPos, 7 + 53);
  EXPECT_NE(reader.ReadBlock(), 0u);
  EXPECT_STREQ(reader.Entry.Name, "after.txt");
  EXPECT_TRUE(Sink.Errors.empty());
}

// ---------------------------------------------------------------- entries

TEST_F(ArchiveReaderTest, EntryFieldsAndTheStartOfItsData) {
  ArchiveWriter w;
  EntryOptions o = Named("docs/readme.txt");
  o.Attributes = 0x21;
  o.DosTime = 0x5A8C6B20;
  o.ExtraFlags = zorpack::kEntryVersion;
  w.AddFile(o, Text("hello, world"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);

  size_t length = reader.ReadBlock();
  ASSERT_EQ(reader.CurBlockKind, KindEntry);
  const EntryHead& e = reader.Entry;
  EXPECT_EQ(length, e.HeaderLength);
  // 32 bytes of fixed fields plus the 15 bytes of "docs/readme.txt".
  EXPECT_EQ(e.HeaderLength, 32 + 15);
  EXPECT_STREQ(e.Name, "docs\\readme.txt");
  // A narrow name leaves the wide name empty.
  EXPECT_EQ(e.NameW[0], 0);
  EXPECT_EQ(e.PackedSize, 12u);
  EXPECT_EQ(e.UnpackedSize, 12u);
  EXPECT_EQ(e.DataCrc, ArchiveWriter::DataCrc(Text("hello, world")));
  EXPECT_EQ(e.Attributes, 0x21u);
  EXPECT_EQ(e.SourceOs, 2);
  EXPECT_EQ(e.NeededVersion, 29);
  EXPECT_EQ(e.MethodCode, 0x30);
  EXPECT_EQ(e.BlockFlags, BlockHasData | EntryVersion);
  EXPECT_EQ(e.ModTime.Year, 2025);
  EXPECT_EQ(e.ModTime.Month, 4);
  EXPECT_EQ(e.ModTime.Day, 12);
  EXPECT_EQ(e.ModTime.Hour, 13);
  EXPECT_EQ(e.ModTime.Minute, 25);
  EXPECT_EQ(e.ModTime.Second, 0);
  EXPECT_EQ(e.CreateTime.Year, 0);
  EXPECT_EQ(e.AccessTime.Year, 0);
  EXPECT_EQ(e.ArchiveTime.Year, 0);
  EXPECT_FALSE(reader.BrokenHeader);

  // The file stands at the data, which ends where the next block starts.
  char data[12];
  ASSERT_EQ(reader.Read(data, 12), 12);
  EXPECT_EQ(std::string(data, 12), "hello, world");
  // Reading exactly the 12 packed bytes brings the position to NextBlockPos, with nothing between
  // the data and the next block.
  EXPECT_EQ(reader.Tell(), reader.NextBlockPos);
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.ReadBlock(), 7u);
  EXPECT_EQ(reader.CurBlockKind, KindEnd);
}

TEST_F(ArchiveReaderTest, SizesWithHighWordsAndTheUnknownSize) {
  struct Case {
    bool high;
    uint64_t stored;
    uint64_t size;
    uint32_t low;
  } cases[] = {
      {false, 5, 5, 5},
      {false, 0xFFFFFFFFu, 0x7FFFFFFF00000000ull, 0},
      {true, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
      {true, 0x123456789ull, 0x123456789ull, 0x23456789u},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    EntryOptions o = Named("big");
    o.HighSizes = c.high;
    o.UnpackedSize = c.stored;
    w.AddFile(o, Text("12345"));
    w.AddEnd();
    ArchiveReader reader;
    LoadArchive(reader, w);
    ASSERT_NE(reader.ReadBlock(), 0u);
    EXPECT_EQ(reader.Entry.UnpackedSize, c.size) << std::hex << c.stored;
    EXPECT_EQ(reader.Entry.UnpackedSizeLow, c.low);
    // Only the unpacked size is set, so the packed size stays the 5 data bytes.
    EXPECT_EQ(reader.Entry.PackedSize, 5u);
    reader.SeekToNextBlock();
    EXPECT_EQ(WalkKinds(reader), std::vector<uint8_t>{KindEnd});
  }
  EXPECT_TRUE(Sink.Errors.empty());
}

TEST_F(ArchiveReaderTest, NameForms) {
  auto raw = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  struct Case {
    const char* what;
    EntryOptions options;
    std::string name;
    std::u16string nameW;
  };
  std::vector<Case> cases;
  cases.push_back({"narrow, separators", Named("dir/sub/a.txt"), "dir\\sub\\a.txt", u""});
  {
    EntryOptions o;
    o.Form = zorpack::NameForm::Utf8;
    o.NameW = u"dir/\u00E9t\u00E9.txt";
    // UTF-8 names come back in the OEM code page (437 here: e-acute is 0x82).
    cases.push_back({"utf-8", o, "dir\\\x82t\x82.txt", u"dir\\\u00E9t\u00E9.txt"});
  }
  {
    EntryOptions o;
    o.Form = zorpack::NameForm::Utf8;
    o.NameW = u"x\U0001F600";
    // A character outside the basic plane becomes two '?' in the narrow name; the wide name keeps
    // it whole.
    cases.push_back({"utf-8 outside the basic plane", o, "x??", u"x\U0001F600"});
  }
  {
    EntryOptions o;
    o.RawName = raw("ab\xC3(cd");
    o.Unicode = true;
    // Decoding stops at the malformed byte: both names keep only "ab", and the wide name still
    // counts as given.
    cases.push_back({"malformed utf-8 ends the name", o, "ab", u"ab"});
  }
  {
    EntryOptions o;
    o.RawName = raw(std::string("abcd\0\0\0abcd", 11));
    o.Unicode = true;
    cases.push_back({"compact, four plain bytes", o, "abcd", u"abcd"});
  }
  {
    EntryOptions o;
    o.RawName = raw(std::string("ABC/d\0\x04\xF0\x81\xCF\x00", 11));
    o.Unicode = true;
    cases.push_back({"compact runs", o, "ABC\\d", u"\u0410\u0411\u0412\\d"});
  }
  {
    EntryOptions o;
    o.Form = zorpack::NameForm::Compact;
    o.Name = "ab?ABC??.t";
    o.NameW = u"ab\u0416\u0410\u0411\u0412\u20AC\u00E9.t";
    // The narrow name holds '?' for the characters it cannot show, and the wide name is rebuilt
    // from the compact form.
    cases.push_back({"compact from the writer", o, "ab?ABC??.t", o.NameW});
  }
  for (Case& c : cases) {
    ArchiveWriter w;
    w.AddFile(c.options, Text("x"));
    ArchiveReader reader;
    LoadArchive(reader, w);
    ASSERT_NE(reader.ReadBlock(), 0u) << c.what;
    EXPECT_EQ(std::string(reader.Entry.Name), c.name) << c.what;
    EXPECT_EQ(Wide(reader.Entry.NameW), c.nameW) << c.what;
    // EntryUnicode stays set only when a wide name was decoded.
    EXPECT_EQ((reader.Entry.BlockFlags & EntryUnicode) != 0, !c.nameW.empty()) << c.what;
  }
  EXPECT_TRUE(Sink.Errors.empty());
}

TEST_F(ArchiveReaderTest, SeparatorsInDoubleByteNamesSkipTrailBytes) {
  // A trail byte may equal '/': only separators outside a double-byte
  // character become '\', and a lead byte that ends the name is no pair.
  SetLeadByteRangeForTesting(0x81, 0x9F);
  ArchiveWriter w;
  w.AddFile(Named("d/\x81/x/\x9F"), Text("x"));
  ArchiveReader reader;
  LoadArchive(reader, w);
  size_t length = reader.ReadBlock();
  // Called once the read has used this test's lead-byte range.
  BuildLeadByteTable();
  ASSERT_NE(length, 0u);
  EXPECT_EQ(std::string(reader.Entry.Name), "d\\\x81/x\\\x9F");
}

TEST_F(ArchiveReaderTest, UnicodeNameThatDecodesToNothingDropsTheFlag) {
  // A stored first byte of 0xFF, and a compact form with nothing after the narrow name: neither
  // gives a wide name, so the flag is dropped.
  for (const std::string& stored : {std::string("\xFF" "abc"), std::string("abc")}) {
    ArchiveWriter w;
    EntryOptions o;
    o.RawName = Bytes(stored.begin(), stored.end());
    o.Unicode = true;
    // Compact form without encoded bytes: the narrow name and nothing after it.
    if (stored == "abc") o.RawName->push_back(0);
    w.AddFile(o, Text("x"));
    ArchiveReader reader;
    LoadArchive(reader, w);
    ASSERT_NE(reader.ReadBlock(), 0u);
    EXPECT_EQ(reader.Entry.NameW[0], 0);
    EXPECT_EQ(reader.Entry.BlockFlags & EntryUnicode, 0);
  }
}

TEST_F(ArchiveReaderTest, LongNameIsCutAndTheFieldsAfterItStillRead) {
  ArchiveWriter w;
  EntryOptions o = Named(std::string(5000, 'n'));
  o.EntrySalt = zorpack::Salt{1, 2, 3, 4, 5, 6, 7, 8};
  o.Times[2].Present = true;
  o.Times[2].DosTime = 0x5A8C6B20;
  w.AddFile(o, Text("x"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  // The header keeps its full size: 32 fixed bytes, the 5000-byte name, the 8-byte salt and the 6
  // bytes the one extended time takes.
  ASSERT_EQ(reader.ReadBlock(), 32u + 5000 + 8 + 2 + 4);
  // The name is cut to 1023 characters, yet the salt and the time after it are still read from
  // their places.
  EXPECT_EQ(std::string(reader.Entry.Name), std::string(1023, 'n'));
  EXPECT_EQ(reader.Entry.Salt[0], 1);
  EXPECT_EQ(reader.Entry.Salt[7], 8);
  EXPECT_EQ(reader.Entry.AccessTime.Year, 2025);
  EXPECT_FALSE(reader.BrokenHeader);
  reader.SeekToNextBlock();
  EXPECT_EQ(WalkKinds(reader), std::vector<uint8_t>{KindEnd});
}

TEST_F(ArchiveReaderTest, DirectoriesAndAttributesBySourceSystem) {
  struct Case {
    uint8_t os;
    uint8_t version;
    uint32_t attributes;
    bool dirFlags;
    bool isDirectory;
    uint32_t readAttributes;
    uint32_t normalised;
    bool volumeLabel;
  } cases[] = {
      {2, 15, 0x10, false, true, 0x10, 0x10, false},   // old entries mark folders by attribute
      {2, 20, 0x10, false, false, 0x10, 0x10, false},
      {2, 29, 0x08, false, false, 0x08, 0x08, true},
      {3, 29, 0x41ED, true, true, 0x41ED, 0x10, false},  // replaced only when normalised
      {5, 29, 0x81A4, false, false, 0x81A4, 0x20, false},
      {3, 29, 0x08, false, false, 0x08, 0x20, false},
      {6, 29, 0x1234, false, false, 0x20, 0x20, false},  // replaced while reading
      {7, 29, 0x1234, true, true, 0x10, 0x10, false},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    EntryOptions o = Named("item");
    o.SourceOs = c.os;
    o.NeededVersion = c.version;
    o.Attributes = c.attributes;
    if (c.dirFlags) w.AddDirectory(o);
    else w.AddFile(o, Bytes());
    ArchiveReader reader;
    LoadArchive(reader, w);
    ASSERT_NE(reader.ReadBlock(), 0u);
    EXPECT_EQ(reader.IsDirectory(), c.isDirectory) << int(c.os) << " " << std::hex << c.attributes;
    EXPECT_EQ(reader.Entry.Attributes, c.readAttributes) << int(c.os) << " " << std::hex << c.attributes;
    EXPECT_EQ(reader.IsVolumeLabel(), c.volumeLabel);
    // Attributes from systems 3 and 5 become 0x10 for a directory and 0x20 otherwise; systems 2, 6
    // and 7 keep what was read.
    reader.NormaliseAttributes();
    EXPECT_EQ(reader.Entry.Attributes, c.normalised) << int(c.os) << " " << std::hex << c.attributes;
  }
}

TEST_F(ArchiveReaderTest, ExtendedTimesInEveryPrecision) {
  ArchiveWriter w;
  EntryOptions o = Named("t");
  o.DosTime = 0x5A8C6B20;  // 2025-04-12 13:25:00
  // The expected fractions keep as many high bytes of the given fraction as the fourth field says:
  // 3 keeps 0x123456, 1 gives 0xAB0000, 2 gives 0xABCD00.
  o.Times[0] = {true, 0, true, 3, 0x123456};
  o.Times[1] = {true, 0x4A215C41, false, 1, 0xABCDEF};   // 2017-01-01 11:34:02
  o.Times[2] = {false, 0x4A215C41, true, 3, 0x111111};    // absent: nothing stored
  o.Times[3] = {true, 0x4A215C41, true, 2, 0xABCDEF};
  w.AddFile(o, Text("x"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  ASSERT_NE(reader.ReadBlock(), 0u);
  const EntryHead& e = reader.Entry;
  EXPECT_EQ(e.ModTime.Minute, 25);
  // The third field adds one second: 13:25:00 becomes 13:25:01. The creation time lacks it and
  // stays at 11:34:02, while the archive time has it and reads 11:34:03.
  EXPECT_EQ(e.ModTime.Second, 1);
  EXPECT_EQ(e.ModTime.Fraction, 0x123456);
  EXPECT_EQ(e.CreateTime.Year, 2017);
  EXPECT_EQ(e.CreateTime.Second, 2);
  EXPECT_EQ(e.CreateTime.Fraction, 0xAB0000);
  // Times[2] is not present, so nothing is read for the access time and its year stays 0.
  EXPECT_EQ(e.AccessTime.Year, 0);
  EXPECT_EQ(e.ArchiveTime.Year, 2017);
  EXPECT_EQ(e.ArchiveTime.Second, 3);
  EXPECT_EQ(e.ArchiveTime.Fraction, 0xABCD00);
  EXPECT_FALSE(reader.BrokenHeader);
  reader.SeekToNextBlock();
  EXPECT_EQ(WalkKinds(reader), std::vector<uint8_t>{KindEnd});
}

TEST_F(ArchiveReaderTest, ShortCheckCoversTheParsedFieldsOnly) {
  for (bool shortCheck : {true, false}) {
    ArchiveWriter w;
    EntryOptions o = Named("short");
    o.ShortCheck = shortCheck;
    // Three bytes the reader does not parse are put at the end of the header.
    o.TrailingHeaderBytes = Bytes{9, 9, 9};
    w.AddFile(o, Text("x"));
    ArchiveReader reader;
    LoadArchive(reader, w);
    ASSERT_NE(reader.ReadBlock(), 0u);
    EXPECT_FALSE(reader.BrokenHeader);
    // With ShortCheck the stored check covers only the parsed fields, so it differs from
    // LastHeadCheck, which is computed over the whole header; either way the header counts as
    // sound.
    EXPECT_EQ(reader.LastHeadCheck == reader.Entry.HeaderCheck, !shortCheck);
  }
  EXPECT_TRUE(Sink.Errors.empty());
}

TEST_F(ArchiveReaderTest, DamagedEntryHeaderIsReportedAndStillReturned) {
  ArchiveWriter w;
  EntryOptions o = Named("bad.txt");
  o.BadHeaderCheck = true;
  w.AddFile(o, Text("x"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  EXPECT_NE(reader.ReadBlock(), 0u);
  EXPECT_STREQ(reader.Entry.Name, "bad.txt");
  EXPECT_TRUE(reader.BrokenHeader);
  EXPECT_EQ(ErrorState::Code(), ExitCode::Warning);
  // The damaged entry is still returned with its name, and the report names it.
  EXPECT_TRUE(HasError("The file \"bad.txt\" header is corrupt"));
  reader.SeekToNextBlock();
  EXPECT_EQ(reader.ReadBlock(), 7u);
  EXPECT_TRUE(reader.BrokenHeader) << "stays set";
}

// ---------------------------------------------------------------- service sub-blocks and other blocks

TEST_F(ArchiveReaderTest, ServiceSubBlocksAndTheirData) {
  ArchiveWriter w;
  w.AddComment(Text("Title=Setup"));
  w.AddFile(Named("file.txt"), Text("body"));
  EntryOptions stm = Named("STM");
  stm.ServiceData = ArchiveWriter::StreamNameData(u":info:$DATA");
  w.AddService(stm, Text("stream"));
  w.AddService(Named("ACL"), Bytes(20, 0x01));
  w.AddService(Named("AV"), Bytes(4, 0x02));
  w.AddService(Named("RR"), Bytes(8, 0x03));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  EXPECT_TRUE(reader.HasComment);
  // 7 + 13 is the first block: after looking for the comment, OpenArchive goes back to the start
  // of the blocks.
  EXPECT_EQ(reader.NextBlockPos, 7 + 13) << "the scan keeps the place";

  ASSERT_NE(reader.FindSubBlock("CMT"), 0u);
  // "Title=Setup" is 11 bytes, stored (method 0x30) and without service data.
  EXPECT_EQ(reader.Service.PackedSizeLow, 11u);
  EXPECT_EQ(reader.Service.MethodCode, 0x30);
  EXPECT_EQ(reader.Service.ServiceData, nullptr);
  char text[11];
  ASSERT_EQ(reader.Read(text, 11), 11);
  EXPECT_EQ(std::string(text, 11), "Title=Setup");
  reader.SeekToNextBlock();

  ASSERT_NE(reader.FindSubBlock("STM"), 0u);
  ASSERT_EQ(reader.Service.ServiceDataSize, stm.ServiceData.size());
  EXPECT_EQ(Bytes(reader.Service.ServiceData, reader.Service.ServiceData + reader.Service.ServiceDataSize),
            stm.ServiceData);
  // The sub-block search passed file.txt, which stays in Entry while the sub-block is in Service.
  EXPECT_STREQ(reader.Entry.Name, "file.txt") << "entry and sub-block headers are kept apart";
  reader.SeekToNextBlock();
  for (const char* name : {"ACL", "AV", "RR"}) {
    ASSERT_NE(reader.FindSubBlock(name), 0u) << name;
    reader.SeekToNextBlock();
  }
  // ACL, AV and RR were found in turn; a further search for CMT meets the end block and stops
  // there.
  EXPECT_EQ(reader.FindSubBlock("CMT"), 0u) << "stops at the end block";
  EXPECT_EQ(reader.CurBlockKind, KindEnd);
  EXPECT_TRUE(Sink.Errors.empty());
}

TEST_F(ArchiveReaderTest, CommentAfterTheFirstEntryIsNotSeen) {
  ArchiveWriter w;
  w.AddFile(Named("first"), Text("x"));
  w.AddComment(Text("late"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  // The comment search stops at the first entry, so a comment after it is never found.
  EXPECT_FALSE(reader.HasComment);
}

TEST_F(ArchiveReaderTest, DamagedSubBlockIsRenamedSoNobodyUsesIt) {
  ArchiveWriter w;
  EntryOptions cmt = Named("CMT");
  cmt.BadHeaderCheck = true;
  w.AddService(cmt, Text("script"));
  w.AddFile(Named("a"), Text("x"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  EXPECT_FALSE(reader.HasComment);
  EXPECT_TRUE(reader.BrokenHeader);
  EXPECT_EQ(ErrorState::Code(), ExitCode::Warning);
  // The damaged sub-block's name is changed before it is reported, so it no longer matches CMT.
  EXPECT_TRUE(HasError("The file \"CMT- ???\" header is corrupt"));
  EXPECT_EQ(reader.FindSubBlock("CMT"), 0u);
  EXPECT_STREQ(reader.Service.Name, "CMT- ???");
}

TEST_F(ArchiveReaderTest, UnknownAndOldBlocksAreStepppedOver) {
  ArchiveWriter w;
  w.AddUnknown(0x77, 0, Bytes{1, 2, 3}, Bytes(100, 0x77));
  w.AddUnknown(0x76, 0, Bytes(), Bytes(10, 0x76));
  w.AddUnknown(0x79, 0, Bytes(5, 0), Bytes());
  w.AddUnknown(KindOldComment, 0, Bytes(20, 'c'), Bytes());
  w.AddFile(Named("a"), Text("x"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  // Each unknown kind and the old comment kind are stepped over by their sizes, and the walk goes
  // on to the entry and the end block.
  EXPECT_EQ(WalkKinds(reader), (std::vector<uint8_t>{0x77, 0x76, 0x79, KindOldComment, KindEntry, KindEnd}));
  ArchiveReader again;
  LoadArchive(again, w);
  // FindBlock passes the other kinds and stops at the first entry.
  EXPECT_NE(again.FindBlock(KindEntry), 0u);
  EXPECT_STREQ(again.Entry.Name, "a");
  again.SeekToNextBlock();
  EXPECT_EQ(again.FindBlock(KindEntry), 0u) << "an end block ends the search";
  EXPECT_TRUE(Sink.Errors.empty());
}

// Counts the yield hook's calls; reset before the search it counts.
int g_Yields = 0;
void CountYield() { g_Yields++; }

TEST_F(ArchiveReaderTest, FindBlockLetsTheUserInterfaceRunOnLongRuns) {
  ArchiveWriter w;
  for (int i = 0; i < 300; i++) w.AddUnknown(0x70, 0, Bytes(), Bytes());
  w.AddFile(Named("a"), Text("x"));
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  g_Yields = 0;
  ArchiveReader::SetYieldHook(CountYield);
  EXPECT_NE(reader.FindBlock(KindEnd), 0u);
  ArchiveReader::SetYieldHook(nullptr);
  // A walk past 300 small blocks gives the interface exactly two chances to run.
  EXPECT_EQ(g_Yields, 2);
}

// ---------------------------------------------------------------- volumes

TEST_F(ArchiveReaderTest, FirstBlocksTellWhetherThisIsTheFirstVolume) {
  struct Case {
    const char* what;
    uint16_t mainFlags;
    uint16_t entryFlags;
    uint8_t version;
    bool subBlockFirst;
    bool notFirst;
  } cases[] = {
      {"single archive", 0, 0, 29, false, false},
      {"first volume", zorpack::kMainVolume | zorpack::kMainFirstVolume, 0, 29, false, false},
      {"later volume", zorpack::kMainVolume, 0, 29, false, true},
      {"later volume, old entry", zorpack::kMainVolume, 0, 20, false, false},
      {"later volume seen at a sub-block", zorpack::kMainVolume, 0, 20, true, true},
      {"continued entry", zorpack::kMainVolume | zorpack::kMainFirstVolume, zorpack::kEntrySplitBefore, 29,
       false, true},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    w.Main.Flags = c.mainFlags;
    if (c.subBlockFirst) w.AddService(Named("RR"), Bytes(4, 0));
    EntryOptions o = Named("part");
    o.ExtraFlags = c.entryFlags;
    o.NeededVersion = c.version;
    w.AddFile(o, Text("x"));
    ArchiveReader reader;
    LoadArchive(reader, w);
    EXPECT_EQ(reader.NotFirstVolume, c.notFirst) << c.what;
    EXPECT_EQ(reader.IsVolume, (c.mainFlags & zorpack::kMainVolume) != 0) << c.what;
    bool recorded = reader.FirstVolumeName[0] != 0;
    // The archive's own path is recorded as the first volume's name, except for a volume known not
    // to be the first.
    EXPECT_EQ(recorded, !(reader.IsVolume && c.notFirst)) << c.what;
    if (recorded) {
      EXPECT_STREQ(reader.FirstVolumeName, Path.c_str()) << c.what;
    }
  }
}

// ---------------------------------------------------------------- hostile input

TEST_F(ArchiveReaderTest, HeaderLengthBelowSevenEndsTheArchive) {
  ArchiveWriter w;
  w.AddFile(Named("a"), Text("x"));
  w.AddRaw(Bytes{0x00, 0x00, 0x74, 0x00, 0x80, 0x05, 0x00});
  w.AddFile(Named("b"), Text("x"));
  ArchiveReader reader;
  LoadArchive(reader, w);
  // Only the first entry is walked: the short header closes the archive, so entry "b" is never
  // reached.
  EXPECT_EQ(WalkKinds(reader), std::vector<uint8_t>{KindEntry});
  EXPECT_TRUE(reader.BrokenHeader);
  // A header that short counts as a CRC error, not a warning, and has no name to report.
  EXPECT_EQ(ErrorState::Code(), ExitCode::CrcError);
  EXPECT_EQ(Sink.Errors, std::vector<std::string>{"The file \"???\" header is corrupt"});
}

TEST_F(ArchiveReaderTest, AbsurdSizesNeitherWrapNorHang) {
  struct Case {
    const char* what;
    uint64_t packed;
  } cases[] = {
      {"past the end", 0x100000005ull},
      {"wraps below the block", ~0ull - 100},
      {"wraps to the block itself", ~0ull - 35},
      {"largest", ~0ull},
  };
  for (const Case& c : cases) {
    // Reset per case, so each case must raise its own single warning and error line.
    ErrorState::ResetForTesting();
    Sink.Errors.clear();
    ArchiveWriter w;
    EntryOptions o = Named("huge");
    o.PackedSize = c.packed;
    w.AddFile(o, Text("data"));
    w.AddEnd();
    ArchiveReader reader;
    LoadArchive(reader, w);
    ASSERT_NE(reader.ReadBlock(), 0u) << c.what;
    EXPECT_EQ(reader.Entry.PackedSize, c.packed);
    // Whatever the packed size, the next block never lands at or before the current one, which
    // keeps a walk from looping.
    EXPECT_GT(reader.NextBlockPos, reader.CurBlockPos) << c.what;
    reader.SeekToNextBlock();
    // The next position lies past the file's end, which is reported as an unexpected end.
    EXPECT_EQ(reader.ReadBlock(), 0u) << c.what;
    EXPECT_EQ(Sink.Errors, std::vector<std::string>{"Unexpected end of archive"}) << c.what;
    EXPECT_EQ(ErrorState::Code(), ExitCode::Warning) << c.what;
  }
  // An unknown block's data size cannot lead back either.
  ArchiveWriter w;
  Bytes block{0, 0, 0x70, 0x00, 0x80, 11, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  w.AddRaw(block);
  w.AddEnd();
  ArchiveReader reader;
  LoadArchive(reader, w);
  // The walk yields the one unknown block and then ends.
  EXPECT_EQ(WalkKinds(reader), std::vector<uint8_t>{0x70});
}

// Cutting a full archive anywhere must end the walk cleanly; a cut inside a
// block (rather than between blocks) is always reported.
TEST_F(ArchiveReaderTest, TruncationAtEveryByte) {
  ArchiveWriter w;
  w.AddComment(Text("Path=x"));
  EntryOptions a;
  a.Form = zorpack::NameForm::Compact;
  a.Name = "__.txt";
  a.NameW = u"\u0416\u0410.txt";
  a.EntrySalt = zorpack::Salt{1, 2, 3, 4, 5, 6, 7, 8};
  a.Times[0] = {true, 0, true, 3, 0x123456};
  a.Times[1] = {true, 0x4A215C41, false, 2, 0xABCDEF};
  w.AddFile(a, Text("first file"));
  EntryOptions stm = Named("STM");
  stm.ServiceData = ArchiveWriter::StreamNameData(u":s");
  w.AddService(stm, Text("stream"));
  EntryOptions b = Named("big");
  b.HighSizes = true;
  w.AddFile(b, Text("second"));
  w.AddUnknown(0x70, 0, Bytes(), Bytes(9, 1));
  zorpack::EndOptions end;
  end.Flags = zorpack::kEndDataCrc | zorpack::kEndVolumeIndex;
  w.AddEnd(end);
  Bytes full = w.Build();

  std::set<size_t> boundaries;
  // Boundaries between blocks: just after the 7-byte marker and 13-byte main header, and after
  // each block's header and data.
  size_t at = 7 + 13;
  boundaries.insert(at);
  for (const zorpack::Block& block : w.Blocks()) {
    at += block.Header.size() + block.Data.size();
    boundaries.insert(at);
  }
  // The blocks together must make up the whole file, or the boundaries would be wrong.
  ASSERT_EQ(at, full.size());

  for (size_t cut = 0; cut < full.size(); cut++) {
    ErrorState::ResetForTesting();
    Sink.Errors.clear();
    ArchiveReader reader;
    Load(reader, Bytes(full.begin(), full.begin() + cut));
    // Damage is allowed, so a cut archive is refused only when its main header is incomplete.
    if (!reader.OpenArchive(true)) {
      EXPECT_LT(cut, 7u + 13) << "only a cut main header refuses the archive";
      continue;
    }
    std::vector<uint8_t> kinds = WalkKinds(reader, 100);
    // A report is either an error line or an exit code other than Success.
    bool reported = !Sink.Errors.empty() || ErrorState::Code() != ExitCode::Success;
    EXPECT_EQ(reported, boundaries.count(cut) == 0) << "cut at " << cut;
    // A truncated file never gives more blocks than the full one holds.
    EXPECT_LE(kinds.size(), w.Blocks().size()) << "cut at " << cut;
  }
}

// ---------------------------------------------------------------- encrypted headers

// A stand-in cipher: XOR with a byte made from the password and the salt.
// What matters here is the layout (salt, 16-byte units) and the checks.
uint8_t KeyByte(const std::string& password, const zorpack::Salt& salt) {
  // Only the first salt byte enters the key, with every character of the password; salts that
  // differ there give different keys.
  uint8_t k = 0x5A ^ salt[0];
  for (char c : password) k = static_cast<uint8_t>(k * 31 + c);
  return k;
}

class XorDecryptor : public HeaderDecryptor {
 public:
  // AskPassword returns false when Answer is empty, as a cancelled prompt would.
  std::string Answer;      // what AskPassword gives, empty: cancel
  int Asked = 0;
  bool AskPassword(const char*, char* password, size_t size) override {
    Asked++;
    if (Answer.empty()) return false;
    StrCopyBounded(password, Answer.c_str(), size);
    return true;
  }
  void StartBlock(const char* password, const uint8_t* salt, bool) override {
    zorpack::Salt s;
    std::copy(salt, salt + 8, s.begin());
    Key = KeyByte(password, s);
  }
  void Decrypt(uint8_t* data, size_t length) override {
    // Encrypted headers come in whole 16-byte units, and each call must cover whole units.
    EXPECT_EQ(length % 16, 0u);
    for (size_t i = 0; i < length; i++) data[i] ^= Key;
  }
  uint8_t Key = 0;
};

ArchiveWriter EncryptedArchive() {
  ArchiveWriter w;
  w.Main.Flags = zorpack::kMainHeadersEncrypted;
  static uint8_t next = 1;
  // The static counter gives each header its own first salt byte, so no two headers share a key.
  w.Crypto.NewSalt = [] { return zorpack::Salt{next++, 0, 0, 0, 0, 0, 0, 9}; };
  w.Crypto.EncryptHeader = [](const Bytes& header, const zorpack::Salt& salt) {
    Bytes out = header;
    for (uint8_t& b : out) b ^= KeyByte("right", salt);
    return out;
  };
  w.AddComment(Text("hidden"));
  w.AddFile(Named("secret.txt"), Text("payload"));
  w.AddEnd();
  return w;
}

TEST_F(ArchiveReaderTest, EncryptedHeadersWithTheRightPassword) {
  for (bool asked : {false, true}) {
    char password[kPasswordSize] = "right";
    // With an empty password the reader must ask once, and the answer is written back into the
    // caller's buffer.
    if (asked) password[0] = 0;
    XorDecryptor decryptor;
    decryptor.Answer = "right";
    ArchiveReader reader(password);
    reader.Decryptor = &decryptor;
    LoadArchive(reader, EncryptedArchive());
    EXPECT_TRUE(reader.HeadersEncrypted);
    EXPECT_TRUE(reader.HasComment);
    EXPECT_EQ(decryptor.Asked, asked ? 1 : 0);
    EXPECT_STREQ(password, "right");
    ASSERT_NE(reader.FindBlock(KindEntry), 0u);
    EXPECT_STREQ(reader.Entry.Name, "secret.txt");
    // Salt and padded header lie before the data.
    int64_t headerUnits = (reader.Entry.HeaderLength + 15) / 16 * 16;
    EXPECT_EQ(reader.Tell(), reader.CurBlockPos + 8 + headerUnits);
    char data[7];
    ASSERT_EQ(reader.Read(data, 7), 7);
    EXPECT_EQ(std::string(data, 7), "payload");
    reader.SeekToNextBlock();
    EXPECT_NE(reader.ReadBlock(), 0u);
    EXPECT_EQ(reader.CurBlockKind, KindEnd);
    reader.SeekToNextBlock();
    EXPECT_EQ(reader.ReadBlock(), 0u);
  }
  EXPECT_TRUE(Sink.Errors.empty());
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
}

TEST_F(ArchiveReaderTest, EncryptedHeadersWithAWrongPasswordCloseTheArchive) {
  char password[kPasswordSize] = "wrong";
  XorDecryptor decryptor;
  ArchiveReader reader(password);
  reader.Decryptor = &decryptor;
  LoadArchive(reader, EncryptedArchive());
  // OpenArchive looks for the comment, which decrypts wrongly with this password; the check fails
  // and the reader closes.
  EXPECT_FALSE(reader.IsOpen()) << "the scan met the first encrypted header";
  EXPECT_TRUE(reader.BrokenHeader);
  EXPECT_EQ(ErrorState::Code(), ExitCode::CrcError);
  EXPECT_EQ(Sink.Errors,
            std::vector<std::string>{"CRC failed in the encrypted file " + Path + " (wrong password ?)"});
  // A closed reader gives no more blocks.
  EXPECT_EQ(reader.ReadBlock(), 0u);
}

TEST_F(ArchiveReaderTest, EncryptedHeadersWithoutAWayToDecryptEndCleanly) {
  for (bool cancel : {false, true}) {
    // Without a decryptor the reader gives no blocks but stays open; with one whose prompt is
    // cancelled it closes.
    XorDecryptor decryptor;   // no answer: the prompt is cancelled
    ArchiveReader reader;
    if (cancel) reader.Decryptor = &decryptor;
    LoadArchive(reader, EncryptedArchive());
    EXPECT_EQ(reader.ReadBlock(), 0u);
    EXPECT_FALSE(reader.HasComment);
    EXPECT_EQ(reader.IsOpen(), !cancel);
  }
  EXPECT_TRUE(Sink.Errors.empty());
}

// An encrypted end block whose check fails is still taken when the last
// seven bytes of its units are zero.
TEST_F(ArchiveReaderTest, EncryptedEndBlockWithAZeroTail) {
  for (bool zeroTail : {true, false}) {
    ErrorState::ResetForTesting();
    Sink.Errors.clear();
    ArchiveWriter w;
    w.Main.Flags = zorpack::kMainHeadersEncrypted;
    zorpack::Salt salt{7, 0, 0, 0, 0, 0, 0, 0};
    uint8_t key = KeyByte("right", salt);
    // Salt, the seven plain header bytes encrypted, then nine padding bytes: 7 + 9 fill one
    // 16-byte unit.
    Bytes block(salt.begin(), salt.end());
    // The check 0x1234 is not the header's real check, so the check fails in both passes.
    Bytes plain{0x12, 0x34, KindEnd, zorpack::kEndReservedTail, 0x00, 14, 0};
    for (uint8_t b : plain) block.push_back(b ^ key);
    // With zeroTail the nine padding bytes are stored as zeros; otherwise each is the key byte,
    // which decrypts to zero. Only the first is taken.
    for (int i = 0; i < 9; i++) block.push_back(zeroTail ? 0 : key);
    w.AddRaw(block);
    char password[kPasswordSize] = "right";
    XorDecryptor decryptor;
    ArchiveReader reader(password);
    reader.Decryptor = &decryptor;
    LoadArchive(reader, w);
    EXPECT_EQ(reader.ReadBlock() != 0, zeroTail);
    EXPECT_EQ(reader.IsOpen(), zeroTail);
    EXPECT_EQ(Sink.Errors.empty(), zeroTail);
  }
}

// ---------------------------------------------------------------- opening by name

TEST_F(ArchiveReaderTest, OpenNamedArchiveReportsUnusableFiles) {
  {
    ArchiveReader reader;
    EXPECT_FALSE(reader.OpenNamedArchive((Path + ".missing").c_str(), nullptr));
    // A missing file yields false with no error line, so the caller can report it.
    EXPECT_TRUE(Sink.Errors.empty()) << "a missing file is not reported here";
  }
  WriteFile(Text("not an archive at all"));
  ArchiveReader reader;
  EXPECT_FALSE(reader.OpenNamedArchive(Path.c_str(), nullptr));
  EXPECT_FALSE(reader.IsOpen());
  // A file that opens but has no marker is closed again and reported as unknown or damaged.
  EXPECT_EQ(Sink.Errors, std::vector<std::string>{"The archive is either in unknown format or damaged"});

  ArchiveWriter w;
  w.AddEnd();
  WriteFile(w.Build());
  // An archive holding only an end block is enough to open, and stays open.
  ArchiveReader good;
  EXPECT_TRUE(good.OpenNamedArchive(Path.c_str(), nullptr));
  EXPECT_TRUE(good.IsOpen());
}

}  // namespace
