// The extraction job end to end: archives made with zorpack's writer,
// extracted into a scratch folder exactly as the module does (current
// folder, command X, mask "*"), checked on disk, in the log and in the exit
// code.
#include "extract/extract_job.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "extract/file_attributes.h"
#include "extract/output_files.h"
#include "extract_fixture.h"
#include "platform/file_stamp.h"

namespace extract_test {
namespace {

// DOS packed time: year since 1980 from bit 25, month from bit 21, day from bit 16, hour from bit
// 11, minute from bit 5, and seconds in two-second steps in the low bits, so 21, 2, 3, 4, 5, 3 is
// 2001-02-03 04:05:06.
const uint32_t kDosTime2001 = (21u << 25) | (2u << 21) | (3u << 16) | (4u << 11) | (5u << 5) | 3u;
// Same layout: 30 is 2010, then July 9, 18:30 with zero seconds.
const uint32_t kDosTime2010 = (30u << 25) | (7u << 21) | (9u << 16) | (18u << 11) | (30u << 5) | 0u;

// Both header names are filled: Name comes from zorpack's narrowing of the wide name, and Form
// picks how the wide name is stored (UTF-8 or compact), so the extractor's choice between the two
// forms is what the tests see.
EntryOptions Unicode(const std::u16string& wide, zorpack::NameForm form) {
  EntryOptions o;
  o.NameW = wide;
  o.Name = zorpack::NarrowStandIn(wide);
  o.Form = form;
  return o;
}

// Converts as the extractor is expected to, with Fraction cleared so the result compares exactly
// against the times FindFile reports.
uint64_t DosAsFileTime(uint32_t dos) {
  FileStamp stamp;
  stamp.FromDosTime(dos);
  stamp.Fraction = 0;
  return stamp.ToFileTime();
}

// The struct is zeroed first, so a failed lookup gives zero times instead of garbage; the EXPECT
// records the failure with the name but the test goes on.
FindData Find(const std::string& name) {
  FindData data;
  std::memset(&data, 0, sizeof(data));
  EXPECT_TRUE(FindFile(name.c_str(), nullptr, &data)) << name;
  return data;
}

// ------------------------------------------------------------ round trips

TEST_F(ExtractTest, RoundTripRestoresTreeContentsTimesAndAttributes) {
  ArchiveWriter w;
  EntryOptions docs = Folder("docs");
  docs.DosTime = kDosTime2001;
  w.AddDirectory(docs);
  EntryOptions quiet = Folder("quiet");
  quiet.DosTime = kDosTime2001;
  w.AddDirectory(quiet);
  EntryOptions readme = Named("docs\\readme.txt");
  readme.DosTime = kDosTime2010;
  readme.Times[2].Present = true;            // access time
  readme.Times[2].DosTime = kDosTime2001;
  w.AddFile(readme, Text("read me\r\n"));
  // A zero-length entry must still produce a file, checked below as an empty read.
  w.AddFile(Named("empty.dat"), Bytes());
  w.AddFile(Named("a/b/c/deep.txt"), Text("deep"));  // no folder entries: parents made
  EntryOptions ro = Named("ro.txt");
  // Read-only plus archive bits; only the read-only bit is checked after extraction.
  ro.Attributes = 0x21;
  w.AddFile(ro, Text("read-only"));
  w.AddFile(Unicode(u"\u00fcn\u00ef\\\u65e5\u672c.txt", zorpack::NameForm::Utf8), Text("utf8"));
  w.AddFile(Unicode(u"na\u00efve caf\u00e9.txt", zorpack::NameForm::Compact), Text("compact"));
  w.AddFile(Unicode(u"\u0416\u0443\u043a.txt", zorpack::NameForm::Compact), Text("cyrillic"));
  Bytes big(300000);
  // A pattern that varies with both i and i>>9, so the 300000 bytes are not one repeating run.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  w.AddFile(Named("big.bin"), big);
  w.AddEnd();
  Save(w);

  Run();

  EXPECT_EQ(Code(), 0) << AllErrors();
  EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
  // Ten is the eight files plus the two folder entries; folders made only as parents (a, a/b,
  // a/b/c and the UTF-8 one) are not counted.
  EXPECT_EQ(FilesExtracted, 10u);
  // Times first: reading the files below would change their access times.
  FindData readmeData = Find("docs\\readme.txt");
  EXPECT_EQ(readmeData.FileModTime, DosAsFileTime(kDosTime2010));
  EXPECT_EQ(readmeData.FileAccessTime, DosAsFileTime(kDosTime2001));
  // Only quiet is checked: readme.txt is created inside docs after its entry, which can change the
  // folder's modification time.
  EXPECT_EQ(Find("quiet").FileModTime, DosAsFileTime(kDosTime2001));
  EXPECT_NE(GetFileAttr("ro.txt") & kAttributeReadOnly, 0u);
  EXPECT_EQ(GetFileAttr("big.bin") & kAttributeReadOnly, 0u);

  // The set includes the parent folders made from entry paths, and backslashes in entry names show
  // up as '/' here.
  EXPECT_EQ(Tree(), (std::set<std::string>{
                        "docs", "quiet", "docs/readme.txt", "empty.dat", "a", "a/b", "a/b/c",
                        "a/b/c/deep.txt", "ro.txt", u8"\u00fcn\u00ef", u8"\u00fcn\u00ef/\u65e5\u672c.txt",
                        u8"na\u00efve caf\u00e9.txt", u8"\u0416\u0443\u043a.txt", "big.bin"}));
  EXPECT_EQ(Read("docs/readme.txt"), "read me\r\n");
  EXPECT_EQ(Read("empty.dat"), "");
  EXPECT_EQ(Read("a/b/c/deep.txt"), "deep");
  EXPECT_EQ(Read(u8"\u00fcn\u00ef/\u65e5\u672c.txt"), "utf8");
  EXPECT_EQ(Read(u8"na\u00efve caf\u00e9.txt"), "compact");
  EXPECT_EQ(Read("big.bin"), std::string(big.begin(), big.end()));
  // The log shows each entry; a name the ANSI code page can hold is shown in
  // it, one it cannot is shown by its narrow stand-in.
  EXPECT_EQ(Sink.Lines.front(), "Extracting docs");
  // The log holds the name in ANSI code page bytes, not UTF-8, so ï and é appear as single bytes.
  EXPECT_NE(std::find(Sink.Lines.begin(), Sink.Lines.end(), "Extracting na\xEFve caf\xE9.txt"),
            Sink.Lines.end());
  // The Cyrillic name has no ANSI form, so the log shows the narrow header name instead.
  EXPECT_NE(std::find(Sink.Lines.begin(), Sink.Lines.end(), "Extracting ___.txt"), Sink.Lines.end());
}

TEST_F(ExtractTest, SelfExtractingFileCarriesItsArchiveAfterTheModule) {
  ArchiveWriter w;
  // A 200000-byte prefix that starts like an executable; the extractor has to search past it to
  // find the archive.
  w.ModulePrefix = Bytes(200000, 0x90);
  w.ModulePrefix[0] = 'M';
  w.ModulePrefix[1] = 'Z';
  w.AddFile(Named("setup.ini"), Text("[setup]"));
  w.AddEnd();
  Save(w, "installer.exe.zor");
  Run("installer.exe.zor");
  EXPECT_EQ(Code(), 0) << AllErrors();
  EXPECT_EQ(Read("setup.ini"), "[setup]");
}

// ------------------------------------------------------------ failures

struct FailureCase {
  const char* what;
  std::function<void(ArchiveWriter&)> build;
  // Compared against DistinctErrors, so a line reported twice in a row counts once.
  std::vector<std::string> errors;     // exactly these error lines, in order
  int code;
  // The whole destination afterwards, as Tree gives it.
  std::set<std::string> tree;
};

TEST_F(ExtractTest, FailureTable) {
  // The last case must stay last: the size check after the loop reads the file it leaves behind.
  const FailureCase cases[] = {
      {"bad entry header check: reported, the entry is still extracted",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("a.txt");
         o.BadHeaderCheck = true;
         w.AddFile(o, Text("aaa"));
       },
       {"The file \"a.txt\" header is corrupt"}, 1, {"a.txt"}},
      {"data CRC mismatch: no file left, the next entry goes on",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("a.txt");
         o.BadDataCrc = true;
         w.AddFile(o, Text("aaa"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {"CRC failed in a.txt"}, 3, {"b.txt"}},
      {"unknown method",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("a.txt");
         // The same method code that Verbatim uses for decoded entries, but with version 20, so it
         // is refused while the next entry still extracts.
         o.MethodCode = 0x33;
         o.NeededVersion = 20;
         w.AddFile(o, Text("aaa"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {"Unknown method in a.txt"}, 1, {"b.txt"}},
      {"compressed entry without a decoder",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("a.txt");
         o.MethodCode = 0x33;
         // Run passes no decoder, unlike RunWithDecoder, so even the supported version is an
         // unknown method here.
         o.NeededVersion = 29;
         w.AddFile(o, Text("aaa"));
       },
       {"Unknown method in a.txt"}, 1, {}},
      {"stored entry of an old version",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("a.txt");
         // No method code set: a stored entry needs no decoder, so the old version extracts
         // cleanly.
         o.NeededVersion = 20;
         w.AddFile(o, Text("aaa"));
       },
       {}, 0, {"a.txt"}},
      {"archive without entries", [](ArchiveWriter&) {}, {}, 1, {}},
      {"after an AV sub-block the next entry ends the archive",
       [](ArchiveWriter& w) {
         w.AddFile(Named("a.txt"), Text("aaa"));
         w.AddService(Named("AV"), Text("signature"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {}, 0, {"a.txt"}},
      {"after an old authenticity block likewise",
       [](ArchiveWriter& w) {
         w.AddFile(Named("a.txt"), Text("aaa"));
         w.AddUnknown(0x79, 0, Bytes{1, 2, 3}, Text("sig"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {}, 0, {"a.txt"}},
      {"other sub-blocks and unknown blocks are passed over",
       [](ArchiveWriter& w) {
         w.AddFile(Named("a.txt"), Text("aaa"));
         w.AddService(Named("RR"), Text("recovery data"));
         w.AddUnknown(0x77, 0, Bytes(), Text("whatever"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {}, 0, {"a.txt", "b.txt"}},
      {"an entry continued from a previous volume is not written",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("part.bin");
         o.ExtraFlags = zorpack::kEntrySplitBefore;
         w.AddFile(o, Text("tail of it"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {}, 0, {"b.txt"}},
      {"an entry continued in a missing volume",
       [](ArchiveWriter& w) {
         w.AddFile(Named("b.txt"), Text("bbb"));
         EntryOptions o = Named("part.bin");
         o.ExtraFlags = zorpack::kEntrySplitAfter;
         w.AddFile(o, Text("head of it"));
       },
       {"The required volume is absent", "CRC failed in part.bin"}, 3, {"b.txt"}},
      {"a name version is selected only by its exact name",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("a.txt;2");
         o.ExtraFlags = zorpack::kEntryVersion;
         w.AddFile(o, Text("aaa"));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {}, 0, {"b.txt"}},
      {"a volume label's bytes are not read as the next header",
       [](ArchiveWriter& w) {
         EntryOptions label = Named("LABEL");
         label.Attributes = 0x08;
         w.AddFile(label, Bytes(40, 0x74));
         w.AddFile(Named("b.txt"), Text("bbb"));
       },
       {}, 0, {"b.txt"}},
      {"the header promises more than the data gives",
       [](ArchiveWriter& w) {
         EntryOptions o = Named("short.txt");
         // The header size is larger than the data; the file is expected to end at the 3 checked
         // bytes.
         o.UnpackedSize = 5000;   // preallocated, then only 3 bytes arrive
         w.AddFile(o, Text("abc"));
       },
       {}, 0, {"short.txt"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Tear down and set up again, so each case starts with an empty destination, a fresh sink and
    // reset error state.
    TearDown();
    SetUp();
    ArchiveWriter w;
    c.build(w);
    w.AddEnd();
    Save(w);
    Run();
    EXPECT_EQ(DistinctErrors(), c.errors);
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(Tree(), c.tree);
    // Nothing may appear beside dest in the scratch root except the archives.
    EXPECT_TRUE(Escaped().empty());
  }
  // The short entry ends where its checked data ends.
  EXPECT_EQ(fs::file_size(Root / "dest" / "short.txt"), 3u);
}

TEST_F(ExtractTest, ArchivesThatCannotBeRead) {
  struct Case {
    const char* what;
    const char* name;
    Bytes bytes;
    bool create;
    // The missing case saves nothing, so the run fails at opening the archive.
    int code;
  } cases[] = {
      {"missing file", "missing.zor", Bytes(), false, 6},
      {"not an archive, named .zor", "junk.zor", Text("this is no archive at all"), true, 1},
      {"not an archive, other name", "junk.exe.bin", Text("MZ no archive"), true, 1},
      {"too short", "tiny.zor", Text("Zor"), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Only files that exist are written; missing.zor must stay absent.
    if (c.create) SaveBytes(c.bytes, c.name);
    Run(c.name);
    EXPECT_EQ(Code(), c.code);
    EXPECT_TRUE(Tree().empty());
  }
}

TEST_F(ExtractTest, TruncatedArchiveLeavesNoPartialFile) {
  ArchiveWriter w;
  w.AddFile(Named("first.txt"), Text("complete"));
  w.AddFile(Named("big.bin"), Bytes(200000, 0x42));
  w.AddEnd();
  Bytes bytes = w.Build();
  // Cutting 100000 bytes lands inside big.bin's data, while first.txt lies wholly before the cut.
  bytes.resize(bytes.size() - 100000);
  SaveBytes(bytes);
  Run();
  EXPECT_TRUE(HasError("CRC failed in big.bin")) << AllErrors();
  EXPECT_EQ(Code(), 3);
  // big.bin failed its CRC, so its unfinished output is gone; first.txt stays.
  EXPECT_EQ(Tree(), std::set<std::string>{"first.txt"});
}

TEST_F(ExtractTest, FileThatCannotBeCreated) {
  // A plain file named blocker stands where the entries need a folder, so their creation fails.
  std::ofstream(Root / "dest" / "blocker") << "a file where a folder should be";
  ArchiveWriter w;
  w.AddFile(Named("blocker\\x.txt"), Text("x"));
  // The name with '?' fails twice, as written and as repaired to '_', giving three error lines in
  // all.
  w.AddFile(Named("blocker\\what?.txt"), Text("y"));   // invalid: the repaired name is tried too
  w.AddFile(Named("ok.txt"), Text("ok"));
  w.AddEnd();
  Save(w);
  Run();
  EXPECT_EQ(Sink.Errors, (std::vector<std::string>{"Cannot create blocker\\x.txt",
                                                   "Cannot create blocker\\what?.txt",
                                                   "Cannot create blocker\\what_.txt"}));
  EXPECT_EQ(Code(), 9);
  // The failures do not stop the run: ok.txt is still extracted.
  EXPECT_EQ(Tree(), (std::set<std::string>{"blocker", "ok.txt"}));
}

#ifdef ZOR_WIN32
// Windows only: '?' is refused there, so the first attempt fails and the repaired name succeeds.
TEST_F(ExtractTest, InvalidNameIsRepaired) {
  ArchiveWriter w;
  w.AddFile(Named("what?.txt"), Text("q"));
  w.AddEnd();
  Save(w);
  Run();
  EXPECT_EQ(Sink.Errors, std::vector<std::string>{"Cannot create what?.txt"});
  EXPECT_EQ(Code(), 9);
  EXPECT_EQ(Read("what_.txt"), "q");
}
#endif

TEST_F(ExtractTest, FolderBlockedByAFile) {
  // 'Y' lets the folder replace the file; 'N' keeps the file, so both the folder and the file
  // inside it fail.
  for (char answer : {'Y', 'N'}) {
    SCOPED_TRACE(answer);
    TearDown();
    SetUp();
    std::ofstream(Root / "dest" / "d") << "in the way";
    ArchiveWriter w;
    w.AddDirectory(Folder("d"));
    w.AddFile(Named("d\\f.txt"), Text("inside"));
    w.AddEnd();
    Save(w);
    Ui.ReplaceAnswers = {answer};
    Run();
    // Only the folder entry asks; d\f.txt never prompts.
    EXPECT_EQ(Ui.ReplaceAsked, std::vector<std::string>{"d"});
    if (answer == 'Y') {
      EXPECT_EQ(Code(), 0) << AllErrors();
      EXPECT_EQ(Read("d/f.txt"), "inside");
    } else {
      EXPECT_EQ(Sink.Errors,
                (std::vector<std::string>{"Cannot create folder d", "Cannot create d\\f.txt"}));
      EXPECT_EQ(Code(), 9);
      EXPECT_EQ(Read("d"), "in the way");
    }
  }
}

TEST_F(ExtractTest, ExistingFolderTakesTheEntrysAttributesAndTimes) {
  // An existing folder is no conflict: no prompt and no error, and the entry's time is still
  // applied.
  fs::create_directory(Root / "dest" / "d");
  ArchiveWriter w;
  EntryOptions d = Folder("d");
  d.DosTime = kDosTime2001;
  w.AddDirectory(d);
  w.AddEnd();
  Save(w);
  Run();
  EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
  EXPECT_EQ(Code(), 0);
  EXPECT_EQ(Find("d").FileModTime, DosAsFileTime(kDosTime2001));
}

TEST_F(ExtractTest, ExistingFileAnswers) {
  struct Case {
    char answer;
    const char* renameTo;
    std::string content;      // of a.txt afterwards
    std::set<std::string> tree;
    int code;
  } cases[] = {
      {'Y', "", "new", {"a.txt"}, 0},
      {'N', "", "old", {"a.txt"}, 1},   // nothing extracted in the whole run
      {'R', "renamed.txt", "old", {"a.txt", "renamed.txt"}, 0},
      {'R', "other\\place.txt", "old", {"a.txt", "other", "other/place.txt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TearDown();
    SetUp();
    std::ofstream(Root / "dest" / "a.txt") << "old";
    // A read-only file is replaced too once the user agrees.
    SetFileAttr("a.txt", nullptr, kAttributeReadOnly);
    ArchiveWriter w;
    w.AddFile(Named("a.txt"), Text("new"));
    w.AddEnd();
    Save(w);
    Ui.ReplaceAnswers = {c.answer};
    // RenameTo is consumed only when the answer is 'R'; a path with a folder creates that folder.
    if (c.renameTo[0] != 0) Ui.RenameTo = {c.renameTo};
    Run();
    EXPECT_EQ(Ui.ReplaceAsked, std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(Sink.Errors.empty()) << AllErrors();
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(Tree(), c.tree);
    EXPECT_EQ(Read("a.txt"), c.content);
  }
  // Reads the file left by the last case, so that case must stay last.
  EXPECT_EQ(Read("other/place.txt"), "new");
}

// ------------------------------------------------------------ hostile names

TEST_F(ExtractTest, HostileNamesNeverLeaveTheDestination) {
  ArchiveWriter w;
  const char* files[] = {
      "..\\evil1.txt", "..\\..\\evil2.txt", "C:\\evil3.txt", "\\\\srv\\share\\evil4.txt",
      "\\evil5.txt", "a\\..\\..\\evil6.txt", "/evil7.txt", "..", "...", ".. ", "x\\.. ",
      "C:..\\evil8.txt",
  };
  for (const char* name : files) w.AddFile(Named(name), Text(name));
  const char* folders[] = {"..", "..\\", ".. ", "x\\..", "...", "C:"};
  for (const char* name : folders) {
    EntryOptions f = Folder(name);
    // Read-only and hidden on top of the folder bit, so any of these applied to the destination or
    // the root would change the attributes checked below.
    f.Attributes = kFolder | 0x01 | 0x02;
    w.AddDirectory(f);
  }
  // The Unicode form is cleaned the same way, whatever the narrow one says.
  w.AddFile(Unicode(u"..\\..\\evilW.txt", zorpack::NameForm::Utf8), Text("w"));
  EntryOptions mixed = Unicode(u"..\\evilC.txt", zorpack::NameForm::Compact);
  w.AddFile(mixed, Text("c"));
  w.AddEnd();
  Save(w);
  // The root's time, permissions and attributes are captured, so any write or attribute change
  // above the destination shows up.
  auto rootTime = fs::last_write_time(Root);
  auto rootPerms = fs::status(Root).permissions();
  std::string rootName = Root.string();
  uint32_t rootAttributes = GetFileAttr(rootName.c_str());
  // Replace whatever exists, as a script's "Overwrite" does: a name that
  // reached the destination itself or its parent would be replaced.
  Ui.ReplaceAnswers = std::deque<char>(100, 'Y');

  Run();

  // No prompt at all means that no name resolved to something that already existed, such as the
  // destination or its parent.
  EXPECT_TRUE(Ui.ReplaceAsked.empty()) << "asked to replace " << Ui.ReplaceAsked.front();
  EXPECT_TRUE(Escaped().empty());
  EXPECT_EQ(fs::status(Root).permissions(), rootPerms);
  EXPECT_EQ(fs::last_write_time(Root), rootTime);
  EXPECT_EQ(GetFileAttr(rootName.c_str()), rootAttributes);
  std::set<std::string> tree = Tree();
  for (const char* expected : {"evil1.txt", "evil2.txt", "evil3.txt", "evil4.txt", "evil5.txt",
                               "evil6.txt", "evil7.txt", "evil8.txt", "evilW.txt", "evilC.txt"}) {
    // Each hostile path is cut down to its last part and lands directly in the destination.
    EXPECT_EQ(tree.count(expected), 1u) << expected;
  }
  // The contents are the full entry name, which shows which entry produced the file.
  EXPECT_EQ(Read("evil2.txt"), "..\\..\\evil2.txt");
  // Names that resolve to the destination itself or above are refused.
  EXPECT_EQ(Code(), 9);
  // "..." and ".. " resolve to the destination itself or above and are refused with errors, which
  // set code 9.
  EXPECT_TRUE(HasError("Cannot create ..."));
  EXPECT_TRUE(HasError("Cannot create folder .. "));
}

// ------------------------------------------------------------ selection

TEST_F(ExtractTest, UnselectedEntriesOfSolidArchivesAreDecodedNotWritten) {
  for (bool solid : {true, false}) {
    SCOPED_TRACE(solid);
    TearDown();
    SetUp();
    ArchiveWriter w;
    // In a solid archive each entry's data depends on the ones before it.
    if (solid) w.Main.Flags |= zorpack::kMainSolid;
    w.AddFile(Named("a.txt"), Text("aaa"));
    w.AddFile(Named("b.txt"), Text("bbb"));
    w.AddFile(Named("c.txt"), Text("ccc"));
    w.AddEnd();
    Save(w);
    // Only b.txt is selected by the mask.
    Run("test.zor", "b.txt");
    std::vector<std::string> expected;
    // Solid: a.txt must be decoded to reach b.txt, so it is reported as skipped; non-solid entries
    // are passed over without a line.
    if (solid) expected.push_back("Skipping a.txt");
    expected.push_back("Extracting b.txt");
    // Every mask found its entry by name: the archive ends there.
    EXPECT_EQ(Ui.Entries, expected);
    EXPECT_EQ(Tree(), std::set<std::string>{"b.txt"});
    EXPECT_EQ(Code(), 0) << AllErrors();
  }
}

TEST_F(ExtractTest, StopAndCancel) {
  ArchiveWriter w;
  w.AddFile(Named("a.txt"), Text("aaa"));
  w.AddEnd();
  Save(w);
  // ReportEntry returns false, so the run stops before a.txt is written.
  Ui.StopAtEntry = true;
  Run();
  EXPECT_TRUE(Tree().empty());
  EXPECT_EQ(Code(), 1);

  TearDown();
  SetUp();
  ArchiveWriter e;
  EntryOptions secret = Named("secret.txt");
  secret.Encrypted = true;
  e.AddFile(secret, Text("0123456789abcdef"));
  e.AddFile(Named("plain.txt"), Text("plain"));
  e.AddEnd();
  Save(e);
  int linesBefore = ErrorLineCount();
  // The empty Password cancels the prompt and requests cancellation, so plain.txt after it is not
  // extracted either.
  Run();   // the password prompt is cancelled
  // Asked exactly once: the cancel is not followed by a second prompt.
  EXPECT_EQ(Ui.PasswordAsked, 1);
  EXPECT_EQ(ErrorLineCount() - linesBefore, 2);
  EXPECT_EQ(Sink.Errors, std::vector<std::string>{"Wrong password for secret.txt"});
  EXPECT_TRUE(Tree().empty());
  EXPECT_EQ(Code(), 1);
}

}  // namespace
}  // namespace extract_test
