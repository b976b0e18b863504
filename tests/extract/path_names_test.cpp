// Safe relative names: whatever an entry is called, the name that reaches
// the file system stays below the destination. Both name forms get the same
// table.
#include "extract/path_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The table names are plain ASCII, so each byte becomes one UTF-16 unit of the same value and both
// name forms see the same characters.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Besides filling the buffer, SafeRelativeName returns a pointer; the check makes sure both give
// the same text, so callers may use either.
std::string Safe(const std::string& name) {
  char buffer[kPathSize];
  const char* p = SafeRelativeName(name.c_str(), buffer);
  EXPECT_EQ(std::string(p), std::string(buffer)) << "pointer and copy agree";
  return buffer;
}

std::string SafeW(const std::string& name) {
  std::u16string w = Wide(name);
  WChar buffer[kPathSize];
  SafeRelativeNameW(reinterpret_cast<const WChar*>(w.c_str()), buffer);
  std::string narrow;
  // Each unit is cut back to one byte, which is exact here because every expected result in the
  // tables is ASCII.
  for (const WChar* p = buffer; *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
  return narrow;
}

TEST(SafeRelativeNameTest, HostileNamesLoseEverythingThatLeadsOut) {
  struct Case {
    const char* name;
    const char* safe;
  } cases[] = {
      // Drive letters, with and without a separator.
      {"C:\\x\\y", "x\\y"},
      {"D:name", "name"},
      {"C:", ""},
      {"C:..\\x", "x"},
      {"C:\\D:\\x", "x"},
      // Network and device prefixes.
      {"\\\\srv\\share\\a", "a"},
      {"\\\\srv\\share\\\\srv2\\s2\\b", "srv2\\s2\\b"},
      {"\\\\?\\C:\\x", "x"},
      {"\\\\.\\pipe\\x", "x"},
      {"\\\\srv", "srv"},                  // no share: only the separators go
      {"//srv/share/a", "srv/share/a"},
      // Leading separators and dots.
      {"\\abs\\x", "abs\\x"},
      {"/abs/x", "abs/x"},
      {".\\.hidden", ".hidden"},
      {"...", "..."},
      {"...\\x", "x"},
      {"./../.\\../x", "x"},
      // Parent components anywhere.
      {"..\\..\\a", "a"},
      {"a\\..\\..\\b", "b"},
      {"a/../../b", "b"},
      {"a\\b\\..\\c", "c"},
      {"a\\..\\C:\\x", "x"},
      {"..", ""},
      {"..\\", ""},
      {"..\\..\\", ""},
      {"a\\..", "a\\.."},                  // resolves to the destination itself
      {"a..b\\c", "a..b\\c"},
      {"normal\\name.txt", "normal\\name.txt"},
      {"", ""},
  };
  // Every case runs through both the narrow and the UTF-16 function, so the two implementations
  // must agree on each row.
  for (const Case& c : cases) {
    EXPECT_EQ(Safe(c.name), c.safe) << "narrow: " << c.name;
    EXPECT_EQ(SafeW(c.name), c.safe) << "UTF-16: " << c.name;
  }
}

// A 3000-character name must be truncated to kPathSize - 1 characters plus the terminator, never
// overrunning the buffer.
TEST(SafeRelativeNameTest, CopyIsBounded) {
  std::string longName(3000, 'a');
  char buffer[kPathSize];
  SafeRelativeName(longName.c_str(), buffer);
  EXPECT_EQ(std::string(buffer).size(), kPathSize - 1);
}

TEST(StaysInsideDestinationTest, NamesThatWindowsWouldResolveUpwards) {
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {
      {"a", true},
      {"a\\b\\c.txt", true},
      {"a\\.\\b", true},
      {"a\\..\\b", true},
      {"a\\...\\b", true},
      {"x. ", true},
      {"", false},
      {".", false},
      {"..", false},
      {".. ", false},        // Windows drops the trailing space: ".."
      {"...", false},        // and trailing dots: the destination itself
      {". .", false},
      {"a\\..", false},
      {"a\\.. ", false},
      {"a\\b\\..\\..\\..", false},
      {"a\\.. \\.. \\x", false},
  };
  // The UTF-16 variant is checked against the same expectation as the narrow one, row by row.
  for (const Case& c : cases) {
    EXPECT_EQ(StaysInsideDestination(c.name), c.inside) << c.name;
    std::u16string w = Wide(c.name);
    EXPECT_EQ(StaysInsideDestinationW(reinterpret_cast<const WChar*>(w.c_str())), c.inside) << c.name;
  }
}

TEST(PathNameTest, Operations) {
  EXPECT_STREQ(PointToName("a\\b\\c.txt"), "c.txt");
  EXPECT_STREQ(PointToName("a/b"), "b");
  EXPECT_STREQ(PointToName("C:name"), "name");
  EXPECT_STREQ(PointToName("name"), "name");
  // A dot in a folder part is no extension, so a last part without a dot gives null; the next case
  // keeps only the final extension.
  EXPECT_STREQ(GetExtension("dir.x\\file"), nullptr);
  EXPECT_STREQ(GetExtension("a.b.exe"), ".exe");
  EXPECT_TRUE(ExtensionIs("archive.ZOR", "zor"));
  EXPECT_FALSE(ExtensionIs("archive.zor.exe", "zor"));
  EXPECT_TRUE(HasWildcards("a*", nullptr));
  EXPECT_FALSE(HasWildcards("plain", nullptr));

  // After a drive root the separator stays ("C:\\file" gives "C:\\"), elsewhere it goes with the
  // name, and a bare name leaves an empty string.
  struct Removal {
    const char* path;
    const char* result;
  } removals[] = {
      {"C:\\file", "C:\\"}, {"C:\\dir\\file", "C:\\dir"}, {"dir\\file", "dir"}, {"file", ""},
  };
  for (const Removal& r : removals) {
    char buffer[kPathSize];
    std::strcpy(buffer, r.path);
    RemoveNameFromPath(buffer);
    EXPECT_STREQ(buffer, r.result) << r.path;
  }

  // A network path keeps its trailing separator only when the path had one after the share, a
  // drive always gets "X:\\", even from "c:x", and a relative path has no root.
  struct Root {
    const char* path;
    const char* root;
  } roots[] = {
      {"\\\\srv\\share\\dir\\f", "\\\\srv\\share\\"},
      {"\\\\srv\\share", "\\\\srv\\share"},
      {"C:\\x", "C:\\"},
      {"c:x", "c:\\"},
      {"relative\\x", ""},
  };
  for (const Root& r : roots) {
    char buffer[kPathSize];
    GetPathRoot(r.path, buffer);
    EXPECT_STREQ(buffer, r.root) << r.path;
  }

  char folder[kPathSize];
  GetFolderPart("a\\b\\c", folder, kPathSize);
  EXPECT_STREQ(folder, "a\\b\\");
  // A size of 3 holds two characters and the terminator, so only "a\\" of "a\\b\\" is kept.
  GetFolderPart("a\\b\\c", folder, 3);
  EXPECT_STREQ(folder, "a\\");

  char slashes[] = "a/b/c";
  char copy[4];
  // "a/b/c" needs six chars with its terminator, more than the four of the copy, which is then
  // left empty.
  SlashesToBackslashes(slashes, copy, sizeof(copy));
  EXPECT_STREQ(copy, "") << "too long for the copy";
  // With no destination, the conversion happens in place in the source array.
  SlashesToBackslashes(slashes, nullptr, 0);
  EXPECT_STREQ(slashes, "a\\b\\c");
}

}  // namespace
