// The message catalogue: keys, the line format and its escapes, the lookup,
// the translation of loaded texts, and the scan of a file for the block.
#include "shell/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/disk_file.h"
#include "platform/texts.h"
#include "shell/sfx_settings.h"

namespace fs = std::filesystem;

namespace {

const std::string kMarkerLine = std::string("**") + "*messages***\r\n";

// Prepends the marker line, as a block read from a file starts with it. The ASSERT in this helper
// returns only from the helper, so a failed load still lets the calling test go on.
void UseCatalogue(const std::string& lines) {
  std::string block = kMarkerLine + lines;
  ASSERT_TRUE(LoadCatalogueBlock(block.data(), block.size()));
}

std::string Translated(const char* text, const char* context, TextKind kind, size_t size = 256) {
  // The buffer is filled with 0x7f and the result is taken through c_str(), so it ends at the
  // first zero byte Translate writes; a missing terminator would show as trailing 0x7f characters.
  std::string out(size, '\x7f');
  Translate(text, &out[0], size, context, kind);
  return out.c_str();
}

class CatalogueTest : public ::testing::Test {
 protected:
  void TearDown() override { ForgetCatalogue(); }
};

struct KeyCase {
  const char* text;
  const char* context;
  TextKind kind;
  uint32_t key;
};

TEST(TranslationKey, KindContextAndTextMakeTheKey) {
  // Expected keys for kind, context and text together; an empty text still has a key, which the
  // scaling entry in Lookup uses.
  const KeyCase cases[] = {
      {"Not enough memory", nullptr, TextKind::StringTable, 0x009537bf},
      {"Install", "STARTDLG", TextKind::Dialog, 0x077e53df},
      {"", "STARTDLG", TextKind::Dialog, 0x3478d231},
      {"LTR", "LTR", TextKind::Dialog, 0x50a17ae8},
  };
  for (const KeyCase& c : cases) EXPECT_EQ(TranslationKey(c.text, c.context, c.kind), c.key) << c.text;
}

TEST_F(CatalogueTest, WithoutCatalogueTextsStayEnglish) {
  EXPECT_EQ(Translated("Not enough memory", nullptr, TextKind::StringTable), "Not enough memory");
  char text[32] = "Install";
  Translate(text, text, sizeof(text), "STARTDLG", TextKind::Dialog);
  EXPECT_STREQ(text, "Install");
}

struct LookupCase {
  const char* what;
  const char* lines;
  const char* text;
  const char* context;
  TextKind kind;
  const char* expected;
};

TEST_F(CatalogueTest, Lookup) {
  const LookupCase cases[] = {
      {"string-table text", "009537bf=\"Nicht genug Speicher\"\r\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Nicht genug Speicher"},
      {"dialog text with its template", "077e53df=\"Installieren\"\n", "Install", "STARTDLG", TextKind::Dialog,
       "Installieren"},
      {"the same text in another kind is another key", "077e53df=\"Installieren\"\n", "Install", "STARTDLG",
       TextKind::StringTable, "Install"},
      {"key in capitals is not found", "009537BF=\"Nicht genug Speicher\"\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Not enough memory"},
      {"escaped quote is kept", "009537bf=\"Zu \\\"wenig\\\" Speicher\"\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Zu \"wenig\" Speicher"},
      {"escaped line feed", "009537bf=\"Nicht genug\\nSpeicher\"\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Nicht genug\nSpeicher"},
      {"other escapes", "009537bf=\"a\\tb\\rc\\\\d\\xe\"\n", "Not enough memory", nullptr, TextKind::StringTable,
       "a\tb\rc\\d\\xe"},
      {"text after the last quote is dropped", "009537bf=\"Speicher\" alt\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Speicher"},
      {"empty translation", "009537bf=\"\"\n", "Not enough memory", nullptr, TextKind::StringTable, ""},
      {"first matching line wins, after comments and blank lines",
       "; comment\r\n\r\n\r\n009537bf=\"erste\"\r009537bf=\"zweite\"\n", "Not enough memory", nullptr,
       TextKind::StringTable, "erste"},
      {"a key only counts at the start of a line", "x009537bf=\"nein\"\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Not enough memory"},
      {"key without quotes", "009537bf=Nicht genug Speicher\n", "Not enough memory", nullptr,
       TextKind::StringTable, "Not enough memory"},
      {"line without closing quote is no translation", "009537bf=\"Nicht genug\n009537bf=\"ja\"\n",
       "Not enough memory", nullptr, TextKind::StringTable, "ja"},
      {"closing quote missing at the block's end", "009537bf=\"", "Not enough memory", nullptr,
       TextKind::StringTable, "Not enough memory"},
      {"scaling entry", "3478d231=\"120*110\"\n", "", "STARTDLG", TextKind::Dialog, "120*110"},
      {"layout entry", "50a17ae8=\"RTL\"\n", "LTR", "LTR", TextKind::Dialog, "RTL"},
  };
  // Each case loads its block over the previous one. Together they require lowercase keys at a
  // line's start, a quoted value, the first match winning, and lines ended by \r, \n or both.
  for (const LookupCase& c : cases) {
    UseCatalogue(c.lines);
    EXPECT_EQ(Translated(c.text, c.context, c.kind), c.expected) << c.what;
  }
}

TEST_F(CatalogueTest, ZeroByteEndsTheBlock) {
  // The length 18 keeps the zero byte and the key line after it: 'x', the zero, the 9-byte key
  // part, the 6-byte quoted value and the line feed.
  UseCatalogue(std::string("x\0" "009537bf=\"nein\"\n", 18));
  EXPECT_EQ(Translated("Not enough memory", nullptr, TextKind::StringTable), "Not enough memory");
}

TEST_F(CatalogueTest, TranslationIsCutToTheBuffer) {
  UseCatalogue("009537bf=\"" + std::string(1000, 'x') + "\"\n");
  // With the default 256-byte buffer the 1000 characters come back as 255 plus the terminator; a
  // 4-byte buffer gives 3, a 1-byte buffer only the terminator.
  EXPECT_EQ(Translated("Not enough memory", nullptr, TextKind::StringTable), std::string(255, 'x'));
  EXPECT_EQ(Translated("Not enough memory", nullptr, TextKind::StringTable, 4), "xxx");
  EXPECT_EQ(Translated("Not enough memory", nullptr, TextKind::StringTable, 1), "");
}

TEST_F(CatalogueTest, TranslatesInPlace) {
  UseCatalogue("077e53df=\"Installieren und noch viel mehr\"\n");
  char text[256] = "Install";
  // Source and destination are the same array, and the translation is longer than the English
  // text.
  Translate(text, text, sizeof(text), "STARTDLG", TextKind::Dialog);
  EXPECT_STREQ(text, "Installieren und noch viel mehr");
}

TEST_F(CatalogueTest, LoadTextTranslatesUntilTheCatalogueIsGone) {
  UseCatalogue("009537bf=\"Nicht genug Speicher\"\n");
  EXPECT_STREQ(LoadText(kTextNotEnoughMemory), "Nicht genug Speicher");
  // kTextClose has no line in this block, so it stays English while the other text is translated.
  EXPECT_STREQ(LoadText(kTextClose), "Close");
  ForgetCatalogue();
  EXPECT_STREQ(LoadText(kTextNotEnoughMemory), "Not enough memory");
}

// Blocks meant to break the parser: each must load and answer lookups
// without reading or writing outside its buffer (the sanitizers watch).
TEST_F(CatalogueTest, HostileBlocksAreHarmless) {
  // Each block is at least kCatalogueBlockSize long: backslash-quote pairs, a final lone
  // backslash, a quote never closed, no line end at all, key lines without a value, and only
  // newlines or only quotes.
  std::string escapes;
  while (escapes.size() < kCatalogueBlockSize) escapes += "\\\"";
  std::string endsInBackslash = std::string(kCatalogueBlockSize - 1, 'a') + "\\";
  std::string oneLongLine = "009537bf=\"" + std::string(kCatalogueBlockSize, 'y');
  std::string noLineEnds(kCatalogueBlockSize + 100, '0');
  std::string manyLines;
  while (manyLines.size() < kCatalogueBlockSize) manyLines += "009537bf=\n\r\n";
  const std::string blocks[] = {escapes, endsInBackslash, oneLongLine, noLineEnds, manyLines,
                                std::string(kCatalogueBlockSize, '\n'), std::string(kCatalogueBlockSize, '"')};
  for (const std::string& block : blocks) {
    ASSERT_TRUE(LoadCatalogueBlock(block.data(), block.size()));
    // However long the block handed in, the loaded length must not pass kCatalogueBlockSize.
    EXPECT_LE(Catalogue.CatalogueLength, static_cast<int32_t>(kCatalogueBlockSize));
    std::string out = Translated("Not enough memory", nullptr, TextKind::StringTable);
    EXPECT_LE(out.size(), 255u);
    Translated("", "STARTDLG", TextKind::Dialog);
  }
}

TEST_F(CatalogueTest, OnlyTheFirst64KiBAreRead) {
  std::string lines = kMarkerLine;
  // The marker's 16 bytes plus this filler and its line feed come to kCatalogueBlockSize - 9, so
  // only the 9-byte key part of the next line fits and its quoted value lies beyond the block.
  lines += std::string(kCatalogueBlockSize - lines.size() - 10, ';') + "\n";
  lines += "009537bf=\"zu spaet\"\n";
  ASSERT_TRUE(LoadCatalogueBlock(lines.data(), lines.size()));
  EXPECT_EQ(Translated("Not enough memory", nullptr, TextKind::StringTable), "Not enough memory");
}

// A module file with a catalogue at a chosen place.
class CatalogueFileTest : public CatalogueTest {
 protected:
  // A new numbered folder for each test, emptied first in case an earlier run left one behind.
  void SetUp() override {
    static int counter = 0;
    dir = fs::path(::testing::TempDir()) / ("zor_catalogue_" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    CatalogueTest::TearDown();
    std::error_code ec;
    // The error_code overload reports a failed removal in ec instead of throwing from TearDown.
    fs::remove_all(dir, ec);
  }
  // Filler up to offset, then the catalogue with one translation, then tail.
  std::string WriteModule(const std::string& leaf, size_t offset, const std::string& before = "",
                          const std::string& tail = "") {
    std::string bytes(offset, 'M');
    // before overwrites the start of the filler; as long as it is no longer than offset, the
    // marker still starts exactly at offset.
    bytes.replace(0, before.size(), before);
    bytes += kMarkerLine + "009537bf=\"Nicht genug Speicher\"\r\n";
    // The zero byte ends the block, so the tail is never read as catalogue lines.
    bytes.push_back(0);
    bytes += tail;
    std::string path = (dir / leaf).string();
    // Binary mode keeps the \r\n line ends and the zero byte as written.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  bool Translates() {
    return Translated("Not enough memory", nullptr, TextKind::StringTable) == "Nicht genug Speicher";
  }
  fs::path dir;
};

TEST_F(CatalogueFileTest, ScanFindsTheBlockWithinItsLimit) {
  // Seven bytes are given explicitly because the marker holds a zero byte, which would otherwise
  // end the literal.
  const std::string archiveMarker("Zor!\x1a\x07\x00", 7);
  struct ScanCase {
    size_t offset;
    std::string before;
    bool found;
  } cases[] = {
      {0, "", true},
      {8176 - 13, "", true},     // the marker runs into the overlap
      {8180, "", true},          // starts inside the overlap
      {100000, "", true},
      {static_cast<size_t>(kCatalogueScanLimit), "", true},
      {static_cast<size_t>(kCatalogueScanLimit) + 1, "", false},
      {600000, "", false},
      {5000, archiveMarker, false},   // after the archive marker
  };
  // The limit is 64 × 8176 = 523264. The 16-byte marker line at 8176 - 13 = 8163 spans 8163 to
  // 8178, across the first 8176-byte boundary.
  static_assert(kCatalogueScanLimit == 523264, "64 chunks of 8176 new bytes");
  for (const ScanCase& c : cases) {
    // A block at kCatalogueScanLimit is expected to be found, one byte further is not; with the
    // archive marker at the file's start, the block at 5000 is not found.
    LoadCatalogue(WriteModule("module.exe", c.offset, c.before).c_str());
    EXPECT_EQ(Translates(), c.found) << c.offset;
    // Cleared so that each case's check starts without the previous case's catalogue.
    ForgetCatalogue();
  }
}

TEST_F(CatalogueFileTest, ArchiveMarkerAfterTheBlockDoesNotHideIt) {
  // Here the archive marker comes after the block at 3000, in the written tail.
  const std::string archive = std::string("Zor!\x1a\x07\x00", 7) + std::string(20000, 'A');
  LoadCatalogue(WriteModule("module.exe", 3000, "", archive).c_str());
  EXPECT_TRUE(Translates());
}

TEST_F(CatalogueFileTest, BlockPositionInTheFile) {
  std::string path = WriteModule("module.exe", 20000);
  DiskFile file;
  ASSERT_TRUE(file.Open(path.c_str(), nullptr));
  // The position is that of the marker line, which WriteModule puts right after the 20000 filler
  // bytes.
  EXPECT_EQ(FindCatalogueBlock(file), 20000);
  file.Close();
}

TEST_F(CatalogueFileTest, NoBlockOrNoFileLeavesTextsEnglish) {
  std::string path = (dir / "plain.exe").string();
  // 30000 bytes with no marker, then a file holding only the first two marker characters, then a
  // name that does not exist.
  std::ofstream(path, std::ios::binary) << std::string(30000, 'M');
  std::string tiny = (dir / "tiny.exe").string();
  std::ofstream(tiny, std::ios::binary) << "**";
  for (const std::string& name : {path, tiny, (dir / "absent.exe").string()}) {
    LoadCatalogue(name.c_str());
    // CatalogueText stays null when nothing was loaded.
    EXPECT_EQ(Catalogue.CatalogueText, nullptr) << name;
    EXPECT_STREQ(LoadText(kTextNotEnoughMemory), "Not enough memory");
  }
}

TEST_F(CatalogueFileTest, BareNameIsTakenFromTheModulesFolder) {
  WriteModule("strings.cat", 10);
  // setup.exe itself is never written; only its folder is needed to find the bare name.
  std::snprintf(Settings.ModuleName, sizeof(Settings.ModuleName), "%s", (dir / "setup.exe").string().c_str());
  LoadCatalogue("strings.cat");
  EXPECT_TRUE(Translates());
  // Cleared so that later tests see no module name.
  Settings.ModuleName[0] = 0;
}

}  // namespace
