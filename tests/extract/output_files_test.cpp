// Output files and folders: the replace question, missing parents, names the
// file system refuses, looking files up, and the short-name clash.
#include "extract/output_files.h"

#include <cstring>

#include "extract/file_attributes.h"
#include "extract_fixture.h"

namespace extract_test {
namespace {

TEST(NameValidityTest, ValidAndRepaired) {
  struct Case {
    const char* name;
    bool valid;
    const char* repairedFull;
    const char* repairedWildcards;
  } cases[] = {
      {"plain\\name.txt", true, "plain\\name.txt", "plain\\name.txt"},
      {"c:x", true, "c:x", "c:x"},
      {"ab:c", false, "ab_c", "ab_c"},
      {"what?.txt", false, "what_.txt", "what_.txt"},
      {"a*b<c>d|e\"f", false, "a_b_c_d_e_f", "a_b<c>d|e\"f"},
      {"dir \\file", false, "dir_\\file", "dir_\\file"},
      {"tab\there", false, "tab_here", "tab\there"},
      {"trailing space ", true, "trailing space ", "trailing space "},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidName(c.name), c.valid) << c.name;
    char full[kPathSize], wild[kPathSize];
    std::strcpy(full, c.name);
    std::strcpy(wild, c.name);
    RepairName(full, true);
    RepairName(wild, false);
    EXPECT_STREQ(full, c.repairedFull) << c.name;
    EXPECT_STREQ(wild, c.repairedWildcards) << c.name;
    if (c.name[0] != 0) {
      EXPECT_TRUE(IsValidName(full)) << full;
    }
  }
}

TEST_F(ExtractTest, CreateOutputFileMakesMissingFoldersAndAsksBeforeReplacing) {
  char path[kPathSize] = "new\\deeper\\file.txt";
  bool skipped = true;
  {
    DiskFile out;
    ASSERT_TRUE(CreateOutputFile(Ui, &out, path, nullptr, 0, 3, &skipped));
    EXPECT_FALSE(skipped);
    out.Write("new", 3);
    out.Close();
  }
  EXPECT_TRUE(Ui.ReplaceAsked.empty());
  EXPECT_EQ(Read("new/deeper/file.txt"), "new");

  Ui.ReplaceAnswers = {'N'};
  {
    DiskFile out;
    EXPECT_FALSE(CreateOutputFile(Ui, &out, path, nullptr, 0, 3, &skipped));
    EXPECT_TRUE(skipped);
  }
  EXPECT_EQ(Ui.ReplaceAsked, std::vector<std::string>{"new\\deeper\\file.txt"});
  EXPECT_EQ(Read("new/deeper/file.txt"), "new");

  // Without a file the way is cleared for a folder: the file goes.
  Ui.ReplaceAnswers = {'Y'};
  EXPECT_TRUE(CreateOutputFile(Ui, nullptr, path, nullptr, 0, 0, &skipped));
  EXPECT_FALSE(FileExists(path));
}

TEST_F(ExtractTest, CreateFolderResults) {
  EXPECT_EQ(CreateFolder("f", nullptr, 0x10), FolderCreated);
  EXPECT_EQ(CreateFolder("f", nullptr, 0x10), FolderFailed) << "an existing folder";
  EXPECT_EQ(CreateFolder("missing\\f", nullptr, 0x10), FolderPathMissing);
  EXPECT_TRUE(IsDirectoryAttr(GetFileAttr("f")));

  EXPECT_FALSE(CreateParentFolders("f\\a\\b\\file", nullptr, true)) << "f existed already";
  EXPECT_TRUE(IsDirectoryAttr(GetFileAttr("f\\a\\b")));
  EXPECT_FALSE(FileExists("f\\a\\b\\file"));
  EXPECT_TRUE(CreateParentFolders("x\\y", nullptr, false));
  EXPECT_TRUE(IsDirectoryAttr(GetFileAttr("x\\y")));
  std::u16string wide = u"w\u00e4\\\u00f6";
  EXPECT_TRUE(CreateParentFolders("w?\\?", reinterpret_cast<const WChar*>(wide.c_str()), false));
  EXPECT_TRUE(fs::is_directory(Root / "dest" / fs::u8path(u8"w\u00e4/\u00f6")));
}

TEST_F(ExtractTest, FindFileAndEnumerator) {
  fs::create_directory(Root / "dest" / "dir");
  std::ofstream(Root / "dest" / "dir" / "one.txt") << "12345";
  std::ofstream(Root / "dest" / "dir" / "two.bin") << "1";
  fs::create_directory(Root / "dest" / "dir" / "sub");

  FindData data;
  ASSERT_TRUE(FindFile("dir\\one.txt", nullptr, &data));
  EXPECT_STREQ(data.Name, "dir\\one.txt") << "the pattern's folder and the found name";
  EXPECT_EQ(data.NameW[0], 0) << "plain ASCII has no UTF-16 form";
  EXPECT_EQ(data.Size, 5u);
  EXPECT_FALSE(data.IsDir);
  EXPECT_NE(data.ModTime.Year, 0);
  EXPECT_EQ(data.DosModTime, data.ModTime.AsDosTime());
  EXPECT_FALSE(FindFile("dir\\*.txt", nullptr, &data)) << "no wildcards";
  EXPECT_FALSE(FindFile("dir\\none", nullptr, &data));
  EXPECT_FALSE(data.Error) << "a missing file is no failure";
  ASSERT_TRUE(FindFile("dir\\sub", nullptr, &data));
  EXPECT_TRUE(data.IsDir);

  FindEnumerator e;
  e.SetPattern("dir\\*");
  std::set<std::string> found;
  while (e.Next(&data)) found.insert(std::string(data.Name) + (data.IsDir ? "/" : ""));
  EXPECT_FALSE(data.Error);
  EXPECT_EQ(found, (std::set<std::string>{"dir\\one.txt", "dir\\two.bin", "dir\\sub/"}));

  FindEnumerator txt;
  txt.SetPattern("dir\\*.txt");
  ASSERT_TRUE(txt.Next(&data));
  EXPECT_STREQ(data.Name, "dir\\one.txt");
  EXPECT_FALSE(txt.Next(&data));
}

#ifdef ZOR_WIN32
// The file system gives "Program notes.txt" a short name such as
// PROGRA~1.TXT. An entry of exactly that name is a different file: the old
// one is moved away for a moment so that it comes back with a new short
// name, and the new file is made without a question. (Where short names are
// derived from the long name by a hash, as under Wine, the old file comes
// back with the same one and the question is asked after all.) Either way
// the old file is back under its long name.
TEST_F(ExtractTest, ShortNameClashKeepsTheExistingFile) {
  std::ofstream(Root / "dest" / "Program notes.txt") << "long-named file";
  FindData data;
  ASSERT_TRUE(FindFile("Program notes.txt", nullptr, &data));
  if (data.ShortName[0] == 0) GTEST_SKIP() << "this file system makes no short names";
  std::string shortName = data.ShortName;

  char path[kPathSize];
  std::strcpy(path, shortName.c_str());
  bool skipped = false;
  Ui.ReplaceAnswers = {'N'};
  {
    DiskFile out;
    bool created = CreateOutputFile(Ui, &out, path, nullptr, 0, 3, &skipped);
    EXPECT_EQ(created, Ui.ReplaceAsked.empty());
    if (created) {
      out.Write("new", 3);
      out.Close();
    }
  }
  EXPECT_EQ(Read("Program notes.txt"), "long-named file");
  if (Ui.ReplaceAsked.empty()) {
    EXPECT_EQ(Read(shortName), "new");
  }
  for (const std::string& name : Tree()) EXPECT_NE(name.compare(0, 4, "rtmp"), 0) << name;
}
#endif

}  // namespace
}  // namespace extract_test
