// Security descriptors and alternate data streams that "ACL" and "STM"
// sub-blocks restore on the entry just extracted: the checks of their data
// (descriptor structure, stream names) on every system, what a host without
// streams does (nothing), and on Windows the restoration itself.
#include "extract/restore_sub_blocks.h"
#include "extract/security_descriptor.h"
#include "extract/service_blocks.h"
#include "extract/stream_path.h"
#include "extract/job_decoder.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "extract_fixture.h"
#include "tools/zorpack/archive_encryption.h"

namespace extract_test {
namespace {

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Set32(Bytes& b, size_t at, uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}

Bytes Sid(std::vector<uint32_t> subAuthorities) {
  Bytes b = {1, static_cast<uint8_t>(subAuthorities.size()), 0, 0, 0, 0, 0, 5};
  for (uint32_t s : subAuthorities) Put32(b, s);
  return b;
}

Bytes Ace(uint8_t type, const Bytes& sid) {
  Bytes b = {type, 0};
  Put16(b, static_cast<uint32_t>(8 + sid.size()));
  Put32(b, 0x001200A9);
  b.insert(b.end(), sid.begin(), sid.end());
  return b;
}

// A self-relative descriptor laid out header, DACL, group, owner, with the
// positions of its parts kept for the cases that damage them.
struct Layout {
  Bytes Data;
  size_t Dacl = 0;
  size_t FirstAce = 0;
  size_t Group = 0;
  size_t Owner = 0;
};

Layout WellFormed(uint8_t aceType = 0x00) {
  Layout l;
  Bytes ace = Ace(aceType, Sid({545}));
  Bytes group = Sid({18});
  Bytes owner = Sid({32, 544});
  l.Dacl = 20;
  l.FirstAce = l.Dacl + 8;
  l.Group = l.FirstAce + ace.size();
  l.Owner = l.Group + group.size();
  Bytes& b = l.Data;
  b = {1, 0};
  Put16(b, 0x8004);   // self-relative, DACL present
  Put32(b, static_cast<uint32_t>(l.Owner));
  Put32(b, static_cast<uint32_t>(l.Group));
  Put32(b, 0);
  Put32(b, static_cast<uint32_t>(l.Dacl));
  b.insert(b.end(), {2, 0});
  Put16(b, static_cast<uint32_t>(8 + ace.size()));
  Put16(b, 1);
  Put16(b, 0);
  b.insert(b.end(), ace.begin(), ace.end());
  b.insert(b.end(), group.begin(), group.end());
  b.insert(b.end(), owner.begin(), owner.end());
  return l;
}

bool Valid(const Bytes& b) { return IsValidSelfRelativeDescriptor(b.data(), b.size()); }

TEST(SecurityDescriptorCheck, PartsMustLieInsideTheData) {
  struct Case {
    const char* Name;
    std::function<void(Layout&)> Change;
    bool Valid;
  };
  const std::vector<Case> cases = {
      {"well formed", [](Layout&) {}, true},
      {"no parts at all", [](Layout& l) { l.Data.resize(20); for (size_t i = 4; i < 20; ++i) l.Data[i] = 0; }, true},
      {"an entry kind without a plain SID is only bounded",
       [](Layout& l) { l = WellFormed(0x05); }, true},
      {"shorter than the header", [](Layout& l) { l.Data.resize(19); }, false},
      {"unknown revision", [](Layout& l) { l.Data[0] = 2; }, false},
      {"not self-relative", [](Layout& l) { Set16(l.Data, 2, 0x0004); }, false},
      {"owner just past the end", [](Layout& l) { Set32(l.Data, 4, static_cast<uint32_t>(l.Data.size())); }, false},
      {"owner far past the end", [](Layout& l) { Set32(l.Data, 4, 0xFFFFFFF0u); }, false},
      {"group inside the header", [](Layout& l) { Set32(l.Data, 8, 4); }, false},
      {"system ACL on bytes that are no ACL", [](Layout& l) { Set32(l.Data, 12, static_cast<uint32_t>(l.Owner)); }, false},
      {"owner with 16 sub-authorities", [](Layout& l) { l.Data[l.Owner + 1] = 16; }, false},
      {"owner's sub-authorities run past the end", [](Layout& l) { l.Data[l.Owner + 1] = 3; }, false},
      {"SID of unknown revision", [](Layout& l) { l.Data[l.Group] = 2; }, false},
      {"ACL larger than the data", [](Layout& l) { Set16(l.Data, l.Dacl + 2, 0xFFFF); }, false},
      {"ACL smaller than its header", [](Layout& l) { Set16(l.Data, l.Dacl + 2, 4); }, false},
      {"ACL of revision 1", [](Layout& l) { l.Data[l.Dacl] = 1; }, false},
      {"more entries than the ACL holds", [](Layout& l) { Set16(l.Data, l.Dacl + 4, 2); }, false},
      {"entry of size zero", [](Layout& l) { Set16(l.Data, l.FirstAce + 2, 0); }, false},
      {"entry size not a multiple of four", [](Layout& l) { Set16(l.Data, l.FirstAce + 2, 18); }, false},
      {"entry's SID larger than the entry", [](Layout& l) { l.Data[l.FirstAce + 9] = 2; }, false},
  };
  for (const Case& c : cases) {
    Layout l = WellFormed();
    c.Change(l);
    EXPECT_EQ(c.Valid, Valid(l.Data)) << c.Name;
  }
  // Every cut of a descriptor whose last part ends the data loses a part.
  Layout full = WellFormed();
  for (size_t size = 0; size < full.Data.size(); ++size) {
    EXPECT_FALSE(IsValidSelfRelativeDescriptor(full.Data.data(), size)) << "cut to " << size;
  }
  EXPECT_FALSE(IsValidSelfRelativeDescriptor(nullptr, 0));
}

Bytes Units(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) Put16(b, c);
  return b;
}

struct StreamCase {
  const char* Name;
  std::u16string File;
  Bytes Data;
  StreamPathResult Result;
  std::u16string Path;
};

TEST(StreamPath, BuiltFromTheFileAndTheStreamName) {
  Bytes odd = Units(u":s");
  odd.push_back(0x41);
  Bytes early = Units(u":ab");
  Put16(early, 0);
  Bytes zz = Units(u"zz");
  early.insert(early.end(), zz.begin(), zz.end());
  const std::vector<StreamCase> cases = {
      {"one-letter file", u"a", Units(u":s"), StreamPathResult::Built, u".\\a:s"},
      {"two-letter file", u"ab", Units(u":s"), StreamPathResult::Built, u"ab:s"},
      {"one letter in a folder", u"d\\a", Units(u":s"), StreamPathResult::Built, u"d\\a:s"},
      {"non-ANSI name kept", u"f", Units(u":\u0434\u0430\u043d\u043d\u044b\u0435\u20ac"), StreamPathResult::Built,
       u".\\f:\u0434\u0430\u043d\u043d\u044b\u0435\u20ac"},
      {"odd last byte ignored", u"ab", odd, StreamPathResult::Built, u"ab:s"},
      {"zero unit ends the name", u"ab", early, StreamPathResult::Built, u"ab:ab"},
      {"traversal cut to the stream", u"ab", Units(u":..\\..\\x"), StreamPathResult::Built, u"ab:x"},
      {"drive and root cut", u"ab", Units(u":\\\\srv\\share\\y"), StreamPathResult::Built, u"ab:y"},
      {"no leading colon", u"ab", Units(u"s"), StreamPathResult::NoColon, u""},
      {"no name at all", u"ab", Bytes(), StreamPathResult::NoColon, u""},
      {"the file's own data", u"ab", Units(u"::$DATA"), StreamPathResult::BadName, u""},
      {"a stream type", u"ab", Units(u":s:$DATA"), StreamPathResult::BadName, u""},
      {"a colon hidden behind a drive", u"ab", Units(u":x:$DATA"), StreamPathResult::BadName, u""},
      {"bare colon", u"ab", Units(u":"), StreamPathResult::BadName, u""},
      {"only dots", u"ab", Units(u":.."), StreamPathResult::BadName, u""},
      {"a folder left in the name", u"ab", Units(u":a\\b"), StreamPathResult::BadName, u""},
      {"empty file name", u"", Units(u":s"), StreamPathResult::BadName, u""},
  };
  for (const StreamCase& c : cases) {
    std::vector<WChar> file(c.File.begin(), c.File.end());
    file.push_back(0);
    WChar path[kPathSize];
    EXPECT_EQ(c.Result, BuildStreamPath(file.data(), c.Data.data(), c.Data.size(), path)) << c.Name;
    EXPECT_EQ(c.Path, std::u16string(path)) << c.Name;
  }
}

// The joined path and its terminator fill the buffer at most: 1,023 units.
TEST(StreamPath, LengthBoundMatchesTheBuffer) {
  struct Case {
    size_t FileLength;
    size_t StreamUnits;   // the colon included
    StreamPathResult Result;
  };
  const Case cases[] = {
      {1000, 23, StreamPathResult::Built},
      {1000, 24, StreamPathResult::TooLong},
      {1, 1020, StreamPathResult::Built},    // ".\" counts
      {1, 1021, StreamPathResult::TooLong},
      {1023, 1, StreamPathResult::TooLong},
  };
  for (const Case& c : cases) {
    std::vector<WChar> file(c.FileLength, u'f');
    file.push_back(0);
    Bytes data = Units(u":" + std::u16string(c.StreamUnits - 1, u's'));
    WChar path[kPathSize];
    StreamPathResult result = BuildStreamPath(file.data(), data.data(), data.size(), path);
    EXPECT_EQ(c.Result, result) << c.FileLength << " + " << c.StreamUnits;
    if (result == StreamPathResult::Built) {
      size_t prefix = c.FileLength == 1 ? 2 : 0;
      EXPECT_EQ(prefix + c.FileLength + c.StreamUnits, WStrLength(path));
    }
  }
}

EntryOptions SubBlock(const char* name) {
  EntryOptions o;
  o.Name = name;
  o.Attributes = 0;
  return o;
}

EntryOptions StreamBlock(const std::u16string& name) {
  EntryOptions o = SubBlock("STM");
  o.ServiceData = ArchiveWriter::StreamNameData(name);
  return o;
}

zorpack::Salt FixedSalt() { return zorpack::Salt{8, 7, 6, 5, 4, 3, 2, 1}; }

#ifdef _WIN32
std::wstring FromUtf8(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &w[0], static_cast<int>(w.size()));
  w.resize(static_cast<size_t>(n));
  return w;
}

std::string ToUtf8(const std::wstring& w) {
  std::string s(w.size() * 4 + 1, '\0');
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], static_cast<int>(s.size()),
                                nullptr, nullptr);
  s.resize(static_cast<size_t>(n));
  return s;
}

#endif

class SubBlockTest : public ExtractTest {
 protected:
  void TearDown() override {
    ClearDest();
    ExtractTest::TearDown();
  }
  fs::path Dest() const { return Root / "dest"; }
  // The names in the destination (no folders in these tests), listed by the
  // system: where streams are files of their own, "name:stream" is one, and
  // std::filesystem would read it as a drive.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    HANDLE h = ::FindFirstFileW((Dest().wstring() + L"\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.insert(ToUtf8(name));
    } while (::FindNextFileW(h, &found));
    ::FindClose(h);
#else
    names = Tree();
#endif
    return names;
  }
  void ClearDest() {
#ifdef _WIN32
    for (const std::string& name : Listing()) {
      std::wstring path = Dest().wstring() + L"\\" + FromUtf8(name);
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
    }
#else
    std::error_code ec;
    for (auto& e : fs::directory_iterator(Dest(), ec)) fs::remove_all(e.path(), ec);
#endif
  }
  // The module's run, with a decoder for compressed entries.
  void RunDecoded() {
    std::unique_ptr<ExtractOptions> options(new ExtractOptions());
    options->CommandLetter = 'X';
    options->IncludeMasks.Add("*");
    options->ArchiveNames.Add(ArchivePath().c_str());
    options->RestoreSecurity = true;
    options->ModTimeMode = options->CreateTimeMode = options->AccessTimeMode = kTimeModeRestore;
    std::unique_ptr<ExtractJob> job(new ExtractJob(Ui));
    JobDecoder decoder(job->Stream());
    job->SetDecoder(decoder.Get());
    job->RunJob(*options);
    FilesExtracted = job->FilesExtracted;
  }
};

// An encrypted sub-block decrypts with the password handed in, also when the
// reader itself has none (no header password was asked for).
TEST_F(ExtractTest, EncryptedSubBlockUnpacksWithTheGivenPassword) {
  ArchiveWriter w;
  w.Crypto = zorpack::MakeEncryption("run-secret", 29, FixedSalt);
  EntryOptions acl = SubBlock("ACL");
  acl.Encrypted = true;
  Bytes descriptor = WellFormed().Data;
  w.AddFile(Named("a.txt"), Text("main"));
  w.AddService(acl, descriptor);
  w.AddEnd();
  Save(w);

  struct Case {
    const char* Password;
    bool Unpacked;
    int Code;
  };
  const Case cases[] = {{"run-secret", true, 0}, {"", false, 0}, {"wrong", false, 3}};
  for (const Case& c : cases) {
    ErrorState::ResetForTesting();
    ArchiveReader reader;
    ASSERT_TRUE(reader.OpenNamedArchive(ArchivePath().c_str(), nullptr));
    ASSERT_NE(0u, reader.FindSubBlock("ACL"));
    GrowArray<uint8_t> data;
    EXPECT_EQ(c.Unpacked, UnpackServiceBlock(reader, &data, nullptr, c.Password)) << c.Password;
    EXPECT_EQ(c.Code, Code()) << c.Password;
    if (c.Unpacked) {
      EXPECT_EQ(descriptor, Bytes(data.Begin(), data.Begin() + data.Size()));
    }
  }
}

#ifndef _WIN32
// A host without streams or descriptors passes over both sub-blocks, also
// malformed ones: the files are exact and no "name:stream" file appears.
TEST_F(SubBlockTest, HostWithoutStreamsWritesOnlyTheFiles) {
  ArchiveWriter w;
  w.Main.Flags |= zorpack::kMainSolid;
  w.DefaultPacker = FreshLz();
  w.AddFile(Named("a.txt"), Text("first file, first file"));
  w.AddService(SubBlock("ACL"), WellFormed().Data);
  w.AddService(StreamBlock(u":side"), Text("stream data"));
  w.AddService(StreamBlock(u"no-colon"), Text("x"));
  w.AddFile(Named("b"), Text("second file follows the solid stream, first file"));
  w.AddService(StreamBlock(u"::$DATA"), Text("would replace the data"));
  w.AddEnd();
  Save(w);
  RunDecoded();
  EXPECT_EQ(0, Code()) << AllErrors();
  EXPECT_EQ((std::set<std::string>{"a.txt", "b"}), Tree());
  EXPECT_EQ("first file, first file", Read("a.txt"));
  EXPECT_EQ("second file follows the solid stream, first file", Read("b"));
  EXPECT_TRUE(Escaped().empty());
}
#endif

#ifdef _WIN32
std::wstring Wide(const fs::path& p) { return p.wstring(); }

Bytes SddlDescriptor(const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ULONG length = 0;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, &length)) {
    ADD_FAILURE() << "no descriptor from the SDDL text";
    return Bytes();
  }
  Bytes b(static_cast<uint8_t*>(sd), static_cast<uint8_t*>(sd) + length);
  ::LocalFree(sd);
  return b;
}

const SECURITY_INFORMATION kReadBackParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Owner, group and DACL as the system reports them, in SDDL.
std::wstring ReadBack(const fs::path& file) {
  std::vector<uint8_t> buffer(8192);
  DWORD needed = 0;
  if (!::GetFileSecurityW(Wide(file).c_str(), kReadBackParts, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &needed)) {
    return L"(unreadable)";
  }
  LPWSTR text = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(buffer.data(), SDDL_REVISION_1, kReadBackParts,
                                                              &text, nullptr)) {
    return L"(unconvertible)";
  }
  std::wstring result = text;
  ::LocalFree(text);
  return result;
}

// The descriptor applied directly, for comparison: Wine keeps no owner or
// group and turns a DACL into permission bits, so its read-back is not the
// SDDL text, but it is the same for the same descriptor.
std::wstring ReadBackAfterDirectApply(const fs::path& file, const Bytes& descriptor) {
  { std::ofstream(file) << "control"; }
  EXPECT_TRUE(::SetFileSecurityW(Wide(file).c_str(), kReadBackParts,
                                 const_cast<uint8_t*>(descriptor.data())));
  return ReadBack(file);
}

// The stream's data through its path, or "(absent)". The path is joined by
// hand: std::filesystem reads "a:s" as a drive.
std::string ReadStream(const fs::path& folder, const std::string& streamPath) {
  std::wstring path = Wide(folder) + L"\\" + FromUtf8(streamPath);
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(absent)";
  std::string data;
  char buffer[4096];
  DWORD done = 0;
  while (::ReadFile(h, buffer, sizeof(buffer), &done, nullptr) && done != 0) data.append(buffer, done);
  ::CloseHandle(h);
  return data;
}

uint64_t ModTime(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(Wide(file).c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// Everyone may read, nobody else is named: visibly different from what a
// new file gets, also where only permission bits are kept.
const wchar_t kReadOnlyForAll[] = L"O:BAG:SYD:P(A;;FR;;;WD)";

TEST_F(SubBlockTest, DescriptorIsAppliedToTheExtractedFile) {
  Bytes descriptor = SddlDescriptor(kReadOnlyForAll);
  ASSERT_TRUE(Valid(descriptor));
  ArchiveWriter w;
  w.AddFile(Named("secured.txt"), Text("secured"));
  w.AddService(SubBlock("ACL"), descriptor);
  w.AddFile(Named("plain.txt"), Text("plain"));
  w.AddEnd();
  Save(w);
  Run();
  EXPECT_EQ(0, Code()) << AllErrors();
  EXPECT_EQ("secured", Read("secured.txt"));
  std::wstring applied = ReadBack(Dest() / "secured.txt");
  EXPECT_EQ(ReadBackAfterDirectApply(Root / "control.txt", descriptor), applied);
  EXPECT_NE(ReadBack(Dest() / "plain.txt"), applied) << "the descriptor left no trace";
}

// Each case: a file with a bad "ACL" sub-block, then a file that must still
// be extracted. Nothing of the descriptor reaches the file.
TEST_F(SubBlockTest, BadOrRefusedDescriptorsAreNotApplied) {
  Bytes good = SddlDescriptor(kReadOnlyForAll);
  Bytes outside = good;
  Set32(outside, 4, static_cast<uint32_t>(outside.size() + 64));
  Bytes overlong = good;
  overlong.resize(good.size() - 4);
  struct Case {
    const char* Name;
    Bytes Descriptor;
    bool BadCrc;
    int Code;
    uint64_t ClaimedSize;   // 0: the data's own
  };
  const std::vector<Case> cases = {
      {"data CRC fails", good, true, 3, 0},
      {"owner offset outside the data", outside, false, 3, 0},
      {"cut short", overlong, false, 3, 0},
      {"empty", Bytes(), false, 3, 0},
      {"claims more than any descriptor holds", good, false, 3, 0xFFFFFFF0u},
      // Structurally sound, but the system refuses to set an owner that is absent.
      {"refused by the system", SddlDescriptor(L"G:SYD:P(A;;FR;;;WD)"), false, 1, 0},
  };
  for (const Case& c : cases) {
    ClearDest();
    ErrorState::ResetForTesting();
    ArchiveWriter w;
    w.AddFile(Named("file.txt"), Text("data"));
    EntryOptions acl = SubBlock("ACL");
    acl.BadDataCrc = c.BadCrc;
    if (c.ClaimedSize != 0) acl.UnpackedSize = c.ClaimedSize;
    w.AddService(acl, c.Descriptor);
    w.AddFile(Named("after.txt"), Text("after"));
    w.AddEnd();
    Save(w);
    Run();
    EXPECT_EQ(c.Code, Code()) << c.Name;
    EXPECT_EQ("data", Read("file.txt")) << c.Name;
    EXPECT_EQ("after", Read("after.txt")) << c.Name << ": extraction stopped";
    EXPECT_EQ(ReadBack(Dest() / "after.txt"), ReadBack(Dest() / "file.txt")) << c.Name;
  }
}

struct StreamRun {
  const char* Name;
  std::string File;
  std::u16string Stream;      // the sub-block's stream name
  int Code;
  std::string StreamPath;     // where the data must be found; empty: nowhere
};

// Wine keeps no real streams: "file:stream" becomes a file of that name next
// to the file. Either way the data is found through the stream path, and
// nothing else appears, in the destination or outside it.
TEST_F(SubBlockTest, StreamsLandOnTheirFileOnly) {
  const std::vector<StreamRun> cases = {
      {"one-letter file", "a", u":s", 0, "a:s"},
      {"two-letter file", "ab", u":s", 0, "ab:s"},
      {"traversal", "f.txt", u":..\\..\\x", 0, "f.txt:x"},
      {"non-ANSI stream name", "f.txt", u":\u0434\u0430\u043d\u043d\u044b\u0435\u20ac", 0,
       "f.txt:\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5\xE2\x82\xAC"},
      {"no leading colon", "f.txt", u"s", 3, ""},
      {"the file's own data", "f.txt", u"::$DATA", 3, ""},
      {"second colon", "f.txt", u":s:$DATA", 3, ""},
  };
  for (const StreamRun& c : cases) {
    ClearDest();
    ErrorState::ResetForTesting();
    ArchiveWriter w;
    w.AddFile(Named(c.File), Text("main data"));
    w.AddService(StreamBlock(c.Stream), Text("stream data"));
    w.AddEnd();
    Save(w);
    Run();
    EXPECT_EQ(c.Code, Code()) << c.Name << AllErrors();
    EXPECT_EQ("main data", Read(c.File)) << c.Name;
    std::set<std::string> expected = {c.File};
    if (!c.StreamPath.empty()) {
      EXPECT_EQ("stream data", ReadStream(Dest(), c.StreamPath)) << c.Name;
      std::set<std::string> listed = Listing();
      // A real stream is no directory entry; Wine's stand-in is one.
      listed.erase(c.StreamPath);
      EXPECT_EQ(expected, listed) << c.Name;
    } else {
      EXPECT_EQ(expected, Listing()) << c.Name;
    }
    EXPECT_TRUE(Escaped().empty()) << c.Name;
  }
}

// Writing a stream must leave the file as extracted: its modification time
// and its read-only attribute come back.
TEST_F(SubBlockTest, StreamLeavesTimesAndReadOnlyAsExtracted) {
  ArchiveWriter w;
  EntryOptions file = Named("locked.txt");
  file.Attributes = 0x21;
  w.AddFile(file, Text("locked"));
  w.AddService(StreamBlock(u":note"), Text("stream on a read-only file"));
  EntryOptions twin = Named("twin.txt");
  twin.Attributes = 0x21;
  w.AddFile(twin, Text("twin"));
  w.AddEnd();
  Save(w);
  Run();
  EXPECT_EQ(0, Code()) << AllErrors();
  EXPECT_EQ("stream on a read-only file", ReadStream(Dest(), "locked.txt:note"));
  DWORD attributes = ::GetFileAttributesW(Wide(Dest() / "locked.txt").c_str());
  EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_READONLY);
  EXPECT_NE(0u, ModTime(Dest() / "twin.txt"));
  EXPECT_EQ(ModTime(Dest() / "twin.txt"), ModTime(Dest() / "locked.txt"));
}

// A stream whose data fails its CRC is removed again.
TEST_F(SubBlockTest, DamagedStreamIsDeleted) {
  ArchiveWriter w;
  w.AddFile(Named("f.txt"), Text("main"));
  EntryOptions stream = StreamBlock(u":bad");
  stream.BadDataCrc = true;
  w.AddService(stream, Text("damaged stream"));
  w.AddEnd();
  Save(w);
  Run();
  EXPECT_EQ(3, Code());
  EXPECT_EQ("main", Read("f.txt"));
  EXPECT_EQ("(absent)", ReadStream(Dest(), "f.txt:bad"));
  EXPECT_EQ((std::set<std::string>{"f.txt"}), Listing());
}

// Solid, compressed and encrypted: the sub-blocks between the entries
// decrypt with the run's password, and the solid stream goes on after them.
TEST_F(SubBlockTest, EncryptedSubBlocksInASolidArchive) {
  Bytes descriptor = SddlDescriptor(kReadOnlyForAll);
  ArchiveWriter w;
  w.Main.Flags |= zorpack::kMainSolid;
  w.DefaultPacker = FreshLz();
  w.Crypto = zorpack::MakeEncryption("run-secret", 36, FixedSalt);
  EntryOptions first = Named("first.txt");
  first.Encrypted = true;
  first.NeededVersion = 36;
  w.AddFile(first, Text("solid text, solid text, solid text"));
  // The stream first: a descriptor may take the write access it needs.
  EntryOptions stream = StreamBlock(u":side");
  stream.Encrypted = true;
  stream.NeededVersion = 36;
  stream.Packing = FreshLz();
  w.AddService(stream, Text("encrypted stream data, encrypted stream data"));
  EntryOptions acl = SubBlock("ACL");
  acl.Encrypted = true;
  acl.NeededVersion = 36;
  w.AddService(acl, descriptor);
  EntryOptions second = first;
  second.Name = "second.txt";
  w.AddFile(second, Text("more solid text, solid text"));
  w.AddEnd();
  Save(w);
  Ui.Password = "run-secret";
  RunDecoded();
  EXPECT_EQ(0, Code()) << AllErrors();
  EXPECT_EQ(1, Ui.PasswordAsked);
  EXPECT_EQ("more solid text, solid text", Read("second.txt"));
  EXPECT_EQ("encrypted stream data, encrypted stream data", ReadStream(Dest(), "first.txt:side"));
  EXPECT_EQ(ReadBackAfterDirectApply(Root / "control.txt", descriptor), ReadBack(Dest() / "first.txt"));
}
#endif

}  // namespace
}  // namespace extract_test
