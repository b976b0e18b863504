// Attributes, existence, deletion and times by name.
#include "extract/file_attributes.h"

#include "extract/output_files.h"
#include "extract_fixture.h"

namespace extract_test {
namespace {

// Value-initialising with {} zeroes every field not set here, so the test's times depend only on
// these six values.
FileStamp Stamp(int year, int month, int day, int hour, int minute, int second) {
  FileStamp s = {};
  s.Year = year;
  s.Month = month;
  s.Day = day;
  s.Hour = hour;
  s.Minute = minute;
  s.Second = second;
  return s;
}

// The fixture resolves bare names under Root/dest, so files made there with std::ofstream are
// found by name alone.
TEST_F(ExtractTest, AttributesExistenceAndDeletion) {
  std::ofstream(Root / "dest" / "f.txt") << "x";
  fs::create_directory(Root / "dest" / "d");
  EXPECT_TRUE(FileExists("f.txt"));
  EXPECT_FALSE(FileExists("nothing"));
  EXPECT_EQ(GetFileAttr("nothing"), kInvalidAttributes);
  EXPECT_FALSE(IsDirectoryAttr(kInvalidAttributes));
  EXPECT_TRUE(IsDirectoryAttr(GetFileAttr("d")));
  EXPECT_FALSE(IsDirectoryAttr(GetFileAttr("f.txt")));

  ASSERT_TRUE(SetFileAttr("f.txt", nullptr, kAttributeReadOnly));
  EXPECT_NE(GetFileAttr("f.txt") & kAttributeReadOnly, 0u);
  // ClearFileAttr removes the read-only bit that SetFileAttr just added; without that, the
  // deletion below would be run on a read-only file.
  ASSERT_TRUE(ClearFileAttr("f.txt"));
  EXPECT_EQ(GetFileAttr("f.txt") & kAttributeReadOnly, 0u);
  EXPECT_TRUE(DeleteFileByName("f.txt"));
  EXPECT_FALSE(FileExists("f.txt"));
  // A second delete of the same name reports failure rather than success.
  EXPECT_FALSE(DeleteFileByName("f.txt"));

  // The UTF-16 form names the file when it is given.
  std::u16string wide = u"\u00e9t\u00e9.txt";
  std::ofstream(Root / "dest" / fs::u8path(u8"\u00e9t\u00e9.txt")) << "x";
  // No file named "unrelated" exists, so a true result shows the UTF-16 name takes precedence over
  // the narrow one.
  EXPECT_TRUE(FileExists("unrelated", reinterpret_cast<const WChar*>(wide.c_str())));
  EXPECT_TRUE(DeleteFileByName("unrelated", reinterpret_cast<const WChar*>(wide.c_str())));
}

TEST_F(ExtractTest, TimesByNameKeepTheReadOnlyAttribute) {
  std::ofstream(Root / "dest" / "ro.txt") << "x";
  fs::create_directory(Root / "dest" / "folder");
  ASSERT_TRUE(SetFileAttr("ro.txt", nullptr, kAttributeReadOnly | 0x20));
  FileStamp modified = Stamp(2003, 4, 5, 6, 7, 8);
  FileStamp accessed = Stamp(2004, 5, 6, 7, 8, 9);
  FileStamp absent = {};
  // A read-only file and a folder go through the same checks.
  for (const char* name : {"ro.txt", "folder"}) {
    SCOPED_TRACE(name);
    // The attributes are captured before the call so that any bit SetTimesByName altered shows up
    // as a mismatch.
    uint32_t before = GetFileAttr(name);
    SetTimesByName(name, &modified, &absent, &accessed);
    EXPECT_EQ(GetFileAttr(name), before);
    FindData data;
    ASSERT_TRUE(FindFile(name, nullptr, &data));
    EXPECT_EQ(data.FileModTime, modified.ToFileTime());
    EXPECT_EQ(data.FileAccessTime, accessed.ToFileTime());
  }
  // Absent stamps leave their times alone.
  FindData before;
  ASSERT_TRUE(FindFile("ro.txt", nullptr, &before));
  // Null stamps are passed for the first two times, so the modification time read back must equal
  // the one saved before.
  SetTimesByName("ro.txt", nullptr, nullptr, &absent);
  FindData after;
  ASSERT_TRUE(FindFile("ro.txt", nullptr, &after));
  EXPECT_EQ(after.FileModTime, before.FileModTime);
  // A missing name is silently ignored.
  SetTimesByName("missing", &modified, nullptr, nullptr);
}

}  // namespace
}  // namespace extract_test
