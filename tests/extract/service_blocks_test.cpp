// The archive comment and service sub-block data: archives made with
// zorpack's writer, read back the way the module's dialog reads its comment
// (a reader of its own, opened by name).
#include "platform/charset.h"
#include "extract/service_blocks.h"

#include <cstring>
#include <functional>
#include <memory>

#include "extract_fixture.h"
#include "tools/zorpack/archive_encryption.h"
#include "tools/zorpack/lz_encoder.h"

namespace extract_test {
namespace {

// Comment text shared by several cases; the stored cases expect it back byte for byte, including
// the leading ';' line and every CRLF.
const char kScript[] = ";The comment below is the installer's script\r\nTitle=Comment test\r\nSilent=1\r\n";

// Returns the same eight bytes on every call, and is passed to MakeEncryption as a function rather
// than a value.
zorpack::Salt FixedSalt() { return zorpack::Salt{1, 2, 3, 4, 5, 6, 7, 8}; }

// Base options for a sub-block named "CMT" with attributes 0; the UTF-16 cases switch Attributes
// to 1 and expect the reader to convert the text.
EntryOptions CommentOptions() {
  EntryOptions o;
  o.Name = "CMT";
  o.Attributes = 0;
  return o;
}

Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

// The ANSI form of a UTF-16 text, as this system converts it.
std::string Ansi(const std::u16string& s) {
  // WideToAnsi takes a zero-terminated wide string, hence the pushed 0.
  std::vector<WChar> wide(s.begin(), s.end());
  wide.push_back(0);
  // Allows four bytes per code unit plus the terminator; returning narrow.data() stops at the
  // first zero.
  std::vector<char> narrow(4 * s.size() + 1);
  EXPECT_TRUE(WideToAnsi(wide.data(), narrow.data(), narrow.size()));
  return narrow.data();
}

// A long text that compresses well, so that matches reach far back.
Bytes LongScript() {
  std::string s;
  for (int i = 0; i < 400; ++i) s += "Shortcut=D, \"program" + std::to_string(i % 37) + ".exe\", \"\", \"Program\"\r\n";
  return Text(s);
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

class CommentTest : public ExtractTest {
 protected:
  // Opens the archive with a reader of its own and reads its comment.
  bool ReadComment(std::string* text, const char* password = nullptr) {
    // Bounded copy into a zeroed buffer of kPasswordSize; with no password the reader gets nullptr
    // instead.
    char buffer[kPasswordSize] = {};
    if (password != nullptr) StrCopyBounded(buffer, password, sizeof(buffer));
    ArchiveReader reader(password != nullptr ? buffer : nullptr);
    if (!reader.OpenNamedArchive(ArchivePath().c_str(), nullptr)) {
      ADD_FAILURE() << "the archive does not open";
      return false;
    }
    // ReadArchiveComment must leave the reader where it found it, so the position is compared
    // after the call.
    int64_t before = reader.Tell();
    GrowArray<uint8_t> bytes;
    bool read = ReadArchiveComment(reader, bytes);
    EXPECT_EQ(before, reader.Tell()) << "the reader's position is not restored";
    // Copied whatever the return value, so the failing cases also check that nothing was left in
    // the array.
    text->assign(reinterpret_cast<const char*>(bytes.Begin()), bytes.Size());
    return read;
  }
};

// Read is the expected return of ReadComment, Code the expected result of Code() after the run,
// Errors the expected DistinctErrors().
struct CommentCase {
  const char* Name;
  std::function<void(ArchiveWriter&)> Build;
  bool Read;
  std::string Text;
  int Code;
  std::vector<std::string> Errors;   // as shown, repeats once
};

std::vector<CommentCase> CommentCases() {
  // Captured by value ([=]) in the lambdas, which run after this function has returned.
  const Bytes script = Text(kScript);
  return {
      {"stored", [=](ArchiveWriter& w) { w.AddComment(script); }, true, kScript, 0, {}},
      {"lz", [](ArchiveWriter& w) { w.AddComment(LongScript(), FreshLz()); }, true,
       AsString(LongScript()), 0, {}},
      {"utf16 to ansi, cut at the first zero",
       [](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         o.Attributes = 1;
         // The embedded zero ends the text, so "hidden" must not appear, and the expected value is
         // the ANSI form of the part before it only.
         w.AddService(o, Utf16(std::u16string(u"Title=Caf\u00e9\r\n") + u'\0' + u"hidden"));
       },
       true, Ansi(u"Title=Caf\u00e9\r\n"), 0, {}},
      {"utf16 with an odd byte count drops the last byte",
       [](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         o.Attributes = 1;
         Bytes b = Utf16(u"Path=C:\\x");
         // One stray byte makes the count odd; the expected text lacks the '!'.
         b.push_back('!');
         w.AddService(o, b);
       },
       true, "Path=C:\\x", 0, {}},
      {"no comment", [](ArchiveWriter&) {}, false, "", 0, {}},
      {"empty comment", [](ArchiveWriter& w) { w.AddComment(Bytes()); }, false, "", 0, {}},
      {"damaged data", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // A data CRC mismatch makes the read fail with code 3 and no text.
         o.BadDataCrc = true;
         w.AddService(o, script);
       }, false, "", 3, {}},
      {"damaged lz data", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         o.Packing = FreshLz();
         o.BadDataCrc = true;
         w.AddService(o, LongScript());
       }, false, "", 3, {}},
      {"damaged header: not taken for a comment", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // A broken header check gives code 1 and the corrupt-header message instead of code 3.
         o.BadHeaderCheck = true;
         w.AddService(o, script);
       }, false, "", 1, {"The file \"CMT- ???\" header is corrupt"}},
      {"unknown method", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // A method code the reader does not handle: the comment is passed over with code 0 and no
         // error.
         o.MethodCode = 0x36;
         w.AddService(o, script);
       }, false, "", 0, {}},
      {"unpack version too new", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // Too high a needed version is also passed over silently.
         o.NeededVersion = 37;
         w.AddService(o, script);
       }, false, "", 0, {}},
      {"encrypted, no password: passed over", [=](ArchiveWriter& w) {
         // Encrypted, but ReadComment opens the reader without a password here.
         w.Crypto = zorpack::MakeEncryption("secret", 29, FixedSalt);
         EntryOptions o = CommentOptions();
         o.Encrypted = true;
         w.AddService(o, script);
       }, false, "", 0, {}},
      {"after the first entry", [=](ArchiveWriter& w) {
         // Only a comment before the first entry is found, so this one is not read.
         w.AddFile(Named("a.txt"), Text("a"));
         w.AddComment(script);
       }, false, "", 0, {}},
      {"old-style comment in the main header", [=](ArchiveWriter& w) {
         // With the main header's comment flag set, even the CMT sub-block that follows is not
         // read.
         w.Main.Flags |= zorpack::kMainComment;
         w.AddComment(script);
       }, false, "", 0, {}},
      {"claims more bytes than it holds", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // A claim above the real size still yields exactly the stored bytes, nothing more.
         o.UnpackedSize = script.size() + 4096;
         w.AddService(o, script);
       }, true, kScript, 0, {}},
      {"claims the most a comment may have", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // 16u << 20 = 16,777,216 bytes, the largest claim accepted.
         o.UnpackedSize = 16u << 20;
         w.AddService(o, script);
       }, true, kScript, 0, {}},
      {"claims more than a comment may have: damaged", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         // One byte over the limit is treated as damage (code 3).
         o.UnpackedSize = (16u << 20) + 1;
         w.AddService(o, script);
       }, false, "", 3, {}},
      {"utf16 claiming nearly 4 GiB: damaged", [=](ArchiveWriter& w) {
         EntryOptions o = CommentOptions();
         o.Attributes = 1;
         // 0xFFFFFFFE claimed for UTF-16 text is refused as damaged rather than allocated.
         o.UnpackedSize = 0xFFFFFFFEu;
         w.AddService(o, Utf16(u"Title=x"));
       }, false, "", 3, {}},
  };
}

TEST_F(CommentTest, ReadsCommentAsTheDialogDoes) {
  for (const CommentCase& c : CommentCases()) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a cleared error state and a fresh sink, because Code() and
    // DistinctErrors() accumulate across cases.
    ErrorState::ResetForTesting();
    ErrorState::Reset();
    Sink = CollectingSink();
    ArchiveWriter w;
    c.Build(w);
    // A trailing entry after every case, so the comment block is never the archive's last block.
    w.AddFile(Named("last.txt"), Text("last"));
    w.AddEnd();
    Save(w);
    std::string text;
    EXPECT_EQ(c.Read, ReadComment(&text));
    EXPECT_EQ(c.Text, text);
    EXPECT_EQ(c.Code, Code());
    EXPECT_EQ(c.Errors, DistinctErrors());
  }
}

TEST_F(CommentTest, EncryptedCommentIsReadWithThePassword) {
  // Both encryption versions; the block's and the packer's NeededVersion are set to the same
  // value.
  for (uint8_t version : {29, 36}) {
    SCOPED_TRACE(static_cast<int>(version));
    ArchiveWriter w;
    w.Crypto = zorpack::MakeEncryption("secret", version, FixedSalt);
    EntryOptions o = CommentOptions();
    o.Encrypted = true;
    o.NeededVersion = version;
    o.Packing = FreshLz();
    o.Packing->NeededVersion = version;
    w.AddService(o, LongScript());
    w.AddEnd();
    Save(w);
    std::string text;
    EXPECT_TRUE(ReadComment(&text, "secret"));
    EXPECT_EQ(AsString(LongScript()), text);
    // A wrong password fails with code 3, so the error state is reset before the next version.
    EXPECT_FALSE(ReadComment(&text, "wrong"));
    EXPECT_EQ(3, Code());
    ErrorState::ResetForTesting();
    ErrorState::Reset();
  }
}

// A damaged header is refused even when the caller found the sub-block
// itself (the reader marks its name, so the comment search never does).
TEST_F(CommentTest, UnpackRefusesDamagedHeader) {
  ArchiveWriter w;
  EntryOptions o = CommentOptions();
  // Named STM, not CMT, so the block is reached with ReadBlock and not through the comment search.
  o.Name = "STM";
  o.BadHeaderCheck = true;
  w.AddService(o, Text("stream data"));
  w.AddEnd();
  Save(w);
  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenNamedArchive(ArchivePath().c_str(), nullptr));
  ASSERT_NE(0u, reader.ReadBlock());
  ASSERT_EQ(KindService, reader.CurBlockKind);
  GrowArray<uint8_t> data;
  // Refused even when called directly: the array stays empty and the code is 3.
  EXPECT_FALSE(UnpackServiceBlock(reader, &data, nullptr));
  EXPECT_EQ(0u, data.Size());
  EXPECT_EQ(3, Code());
}

// With an output file the data goes there and the array is left alone; the
// file then stands after the data, where the next block starts.
TEST_F(CommentTest, UnpackWritesToFile) {
  Bytes data = LongScript();
  ArchiveWriter w;
  EntryOptions o = CommentOptions();
  o.Name = "STM";
  o.Packing = FreshLz();
  w.AddService(o, data);
  w.AddFile(Named("after.txt"), Text("x"));
  w.AddEnd();
  Save(w);
  ArchiveReader reader;
  ASSERT_TRUE(reader.OpenNamedArchive(ArchivePath().c_str(), nullptr));
  // FindSubBlock leaves the reader on the STM block that UnpackServiceBlock expects.
  ASSERT_NE(0u, reader.FindSubBlock("STM"));
  DiskFile out;
  ASSERT_TRUE(out.Create("stream.out", nullptr));
  GrowArray<uint8_t> memory;
  EXPECT_TRUE(UnpackServiceBlock(reader, &memory, &out));
  out.Close();
  EXPECT_EQ(0u, memory.Size());
  EXPECT_EQ(std::string(data.begin(), data.end()), Read("stream.out"));
  // After SeekToNextBlock the next ReadBlock must give after.txt, which shows the block's data was
  // consumed exactly.
  reader.SeekToNextBlock();
  ASSERT_NE(0u, reader.ReadBlock());
  EXPECT_EQ(KindEntry, reader.CurBlockKind);
  EXPECT_STREQ("after.txt", reader.Entry.Name);
  EXPECT_EQ(0, Code());
}


// Data read whole into memory is bounded by what its sub-block can be: a
// security descriptor stays far below 256 KiB, a comment below 16 MiB. A
// header claiming more is damaged and nothing is allocated for it. Data
// written to a file (a stream) has no such bound.
TEST_F(CommentTest, DataReadWholeIsBoundedByWhatTheSubBlockCanBe) {
  const Bytes data = Text("self-relative descriptor");
  struct Case {
    const char* name;
    uint32_t claimed;
    bool toFile;
    bool read;
  } cases[] = {
      {"ACL", 256u << 10, false, true},
      {"ACL", (256u << 10) + 1, false, false},
      {"CMT", (16u << 20) + 1, false, false},
      {"STM", 0xFFFFFFFEu, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " claiming " + std::to_string(c.claimed));
    ErrorState::ResetForTesting();
    ErrorState::Reset();
    ArchiveWriter w;
    EntryOptions o = CommentOptions();
    o.Name = c.name;
    o.UnpackedSize = c.claimed;
    w.AddService(o, data);
    w.AddEnd();
    Save(w);
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenNamedArchive(ArchivePath().c_str(), nullptr));
    ASSERT_NE(0u, reader.FindSubBlock(c.name));
    GrowArray<uint8_t> memory;
    DiskFile out;
    if (c.toFile) {
      ASSERT_TRUE(out.Create("stream.out", nullptr));
    }
    EXPECT_EQ(c.read, UnpackServiceBlock(reader, &memory, c.toFile ? &out : nullptr));
    // Code 0 when read, 3 when the claim is refused.
    EXPECT_EQ(c.read ? 0 : 3, Code());
    if (c.toFile) {
      out.Close();
      EXPECT_EQ(AsString(data), Read("stream.out"));
    } else if (c.read) {
      EXPECT_EQ(AsString(data), std::string(memory.Begin(), memory.Begin() + memory.Size()));
    } else {
      // Capacity rather than size is checked, so even an allocation that was never filled would
      // show up.
      EXPECT_EQ(0u, memory.CapacityOf());
    }
  }
}

}  // namespace
}  // namespace extract_test
