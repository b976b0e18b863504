// Values that come from the system rather than from files: environment
// references, the temporary folder, and registry strings (which may come
// back without their terminator).
#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/sys_process.h"
#include "platform/sys_registry.h"

#ifdef ZOR_WIN32
#include <windows.h>
#endif

namespace {

// Both variables are set before the table so each reference resolves; the one-character "-" shows
// exactly where each reference stood.
TEST(ExpandEnvironment, Table) {
  ASSERT_TRUE(sys::SetEnvironment("ZOR_TEST_DIR", "C:\\Program Files"));
  ASSERT_TRUE(sys::SetEnvironment("ZOR_TEST_EMPTYISH", "-"));
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"%ZOR_TEST_DIR%\\Tool", "C:\\Program Files\\Tool"},
      {"a%ZOR_TEST_EMPTYISH%b%ZOR_TEST_EMPTYISH%c", "a-b-c"},
      {"%ZOR_TEST_MISSING%\\x", "%ZOR_TEST_MISSING%\\x"},          // missing: kept as it is
      {"%ZOR_TEST_MISSING%ZOR_TEST_DIR%", "%ZOR_TEST_MISSING%ZOR_TEST_DIR%"},   // its % opens nothing
      {"100% sure", "100% sure"},
      {"no references", "no references"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Prefilling with "junk" shows that every call writes its whole result, the empty input
    // included, and leaves no old bytes.
    char out[kPathSize] = "junk";
    EXPECT_TRUE(sys::ExpandEnvironment(c.In, out, sizeof(out))) << c.In;
    EXPECT_STREQ(out, c.Out) << c.In;
  }
  // A result that does not fit leaves nothing.
  char small[8] = "junk";
  // "C:\Program Files" is 16 characters and needs 17 bytes, so eight bytes cannot hold it; the
  // call fails and must still leave an empty string.
  EXPECT_FALSE(sys::ExpandEnvironment("%ZOR_TEST_DIR%", small, sizeof(small)));
  EXPECT_STREQ(small, "");
}

TEST(TempFolder, EndsWithASeparator) {
  char folder[kPathSize];
  ASSERT_TRUE(sys::TempFolder(folder, sizeof(folder)));
  size_t n = StrLength(folder);
  // The length must exceed one so the check below looks at a folder and not at a lone separator.
  ASSERT_GT(n, 1u);
  EXPECT_TRUE(folder[n - 1] == '\\' || folder[n - 1] == '/') << folder;
  char tiny[2];
  // Two bytes cannot hold a folder of more than one character plus its terminator, so this call
  // must fail.
  EXPECT_FALSE(sys::TempFolder(tiny, sizeof(tiny)));
}

#ifdef ZOR_WIN32
const char kTestKey[] = "Software\\ZorTest\\RegistryValues";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                      nullptr, &Key, nullptr), ERROR_SUCCESS); }
  // The leaf key is deleted before its parent because RegDeleteKeyA does not remove a key that
  // still has subkeys.
  void TearDown() override {
    ::RegCloseKey(Key);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kTestKey);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\ZorTest");
  }
  // Stores the bytes of data as they are: a terminator only when data has one.
  void Store(const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(::RegSetValueExA(Key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size())), ERROR_SUCCESS);
  }
  HKEY Key = nullptr;
};

TEST_F(RegistryTest, StringsAreAlwaysTerminated) {
  // Seventeen bytes take in the terminator after the 16 characters; the plain literals below
  // become strings without one, so "without" and "fills" are stored unterminated.
  Store("with", REG_SZ, std::string("C:\\Program Files", 17));
  Store("without", REG_SZ, "C:\\Apps");
  Store("fills", REG_SZ, "12345678");
  Store("number", REG_DWORD, std::string(4, '\1'));
  const struct {
    const char* Name;
    size_t Size;
    bool Read;
    const char* Value;
  } cases[] = {
      {"with", kPathSize, true, "C:\\Program Files"},
      {"without", kPathSize, true, "C:\\Apps"},
      {"without", 8, true, "C:\\Apps"},          // seven bytes and the terminator it lacked
      {"fills", 9, true, "12345678"},
      {"fills", 8, false, ""},                    // one byte short: refused, not cut
      {"number", kPathSize, false, ""},
      {"missing", kPathSize, false, ""},
  };
  for (const auto& c : cases) {
    char out[kPathSize];
    // With the 'x' fill, an unterminated copy runs into the fill and fails STREQ, and a refused
    // read must itself write the empty string.
    MemFill(out, 'x', sizeof(out));
    EXPECT_EQ(sys::ReadRegistryString(sys::RegistryRoot::CurrentUser, kTestKey, c.Name, out, c.Size), c.Read)
        << c.Name << " into " << c.Size;
    EXPECT_STREQ(out, c.Value) << c.Name << " into " << c.Size;
  }
  char out[8] = "junk";
  // A key that does not exist fails like a missing value and still clears the output.
  EXPECT_FALSE(sys::ReadRegistryString(sys::RegistryRoot::CurrentUser, "Software\\ZorTest\\NoSuchKey", "with", out,
                                       sizeof(out)));
  EXPECT_STREQ(out, "");
}
#else
TEST(Registry, NoneOutsideWindows) {
  char out[8] = "junk";
  EXPECT_FALSE(sys::ReadRegistryString(sys::RegistryRoot::LocalMachine, "Software", "x", out, sizeof(out)));
  EXPECT_STREQ(out, "");
}
#endif

}  // namespace
