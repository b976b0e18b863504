// zorpack's translation kit against the module's catalogue: the template's
// keys are the ones the module looks up, an untouched template changes
// nothing, and a catalogue that the module would not find or would misread
// is refused.
#include "tools/zorpack/catalogue_kit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "shell/dialog_scaling.h"
#include "shell/message_catalogue.h"

namespace {

using zorpack::AppendCatalogue;
using zorpack::Bytes;
using zorpack::ModuleText;

// The first three keep their default Dialog and Context as string-table texts; the last two are
// dialog texts, set in the member order Dialog, Context, Origin, Text.
std::vector<ModuleText> SomeTexts() {
  std::vector<ModuleText> texts(5);
  texts[0].Origin = "text 107";
  texts[0].Text = "Not enough memory";
  texts[1].Origin = "text 104";
  texts[1].Text = "The file \"%s\" header is corrupt";
  texts[2].Origin = "text 127";
  texts[2].Text = "Errors encountered\nLook at the window\\log\t!";
  texts[3] = {true, "STARTDLG", "STARTDLG control 1", "Install"};
  texts[4] = {true, "STARTDLG", "STARTDLG caption", "Tarvolt self-extracting archive"};
  return texts;
}

// Loads the catalogue, translates with the context and kind the module uses (a null context for
// string-table texts), then unloads it so later tests start with none; results are cut at 256
// bytes.
std::string TranslatedBy(const std::string& catalogue, const ModuleText& t) {
  EXPECT_TRUE(LoadCatalogueBlock(catalogue.data(), catalogue.size()));
  char out[256];
  Translate(t.Text.c_str(), out, sizeof(out), t.Dialog ? t.Context.c_str() : nullptr,
            t.Dialog ? TextKind::Dialog : TextKind::StringTable);
  ForgetCatalogue();
  return out;
}

TEST(CatalogueKit, KeysAreTheModulesKeys) {
  for (const ModuleText& t : SomeTexts()) {
    // zorpack must compute the same key as the module's TranslationKey for each text, or a filled
    // template line would not match the text it was meant for.
    EXPECT_EQ(zorpack::CatalogueKey(t.Text, t.Context, t.Dialog),
              TranslationKey(t.Text.c_str(), t.Dialog ? t.Context.c_str() : nullptr,
                             t.Dialog ? TextKind::Dialog : TextKind::StringTable))
        << t.Text;
  }
}

TEST(CatalogueKit, UntouchedTemplateKeepsEveryText) {
  std::vector<ModuleText> texts = SomeTexts();
  std::string tpl = zorpack::MakeCatalogueTemplate(texts, {"STARTDLG", "RENAMEDLG"}, "zorsfx.exe");
  for (const ModuleText& t : texts) EXPECT_EQ(TranslatedBy(tpl, t), t.Text) << t.Origin;
  // Left untouched, the template must keep STARTDLG unscaled and leave the dialog text "LTR" under
  // context "LTR" as it is.
  ASSERT_TRUE(LoadCatalogueBlock(tpl.data(), tpl.size()));
  EXPECT_FALSE(DialogScaleFor("STARTDLG").On);
  char direction[8];
  Translate("LTR", direction, sizeof(direction), "LTR", TextKind::Dialog);
  EXPECT_STREQ(direction, "LTR");
  ForgetCatalogue();
}

TEST(CatalogueKit, FilledLineTranslatesItsText) {
  std::vector<ModuleText> texts = SomeTexts();
  std::string tpl = zorpack::MakeCatalogueTemplate(texts, {"STARTDLG"}, "zorsfx.exe");
  // The template writes each entry as ="text" with inner quotes escaped as \", so this search
  // finds the entry for texts[1] and swaps in a translation.
  std::string english = "=\"The file \\\"%s\\\" header is corrupt\"";
  size_t at = tpl.find(english);
  ASSERT_NE(at, std::string::npos) << tpl;
  tpl.replace(at, english.size(), "=\"Der Kopf von \\\"%s\\\" ist defekt\"");
  EXPECT_EQ(TranslatedBy(tpl, texts[1]), "Der Kopf von \"%s\" ist defekt");
  EXPECT_EQ(TranslatedBy(tpl, texts[0]), "Not enough memory");
}

TEST(CatalogueKit, TextsSharingAKeyAreListedOnce) {
  std::vector<ModuleText> texts(2);
  texts[0] = {false, "", "text 1", "Cancel"};
  texts[1] = {false, "", "text 2", "Cancel"};
  // Both texts give the same key, so one "Cancel" entry is written while each origin, "text 2"
  // included, still appears on a "# " line.
  std::string tpl = zorpack::MakeCatalogueTemplate(texts, {}, "m.exe");
  std::string entry = "=\"Cancel\"\r\n";
  size_t first = tpl.find(entry);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(tpl.find(entry, first + 1), std::string::npos) << tpl;
  EXPECT_NE(tpl.find("# text 2"), std::string::npos);
}

// A PE32+ file with a resource section holding a string block, a classic
// dialog template and an extended one, laid out by hand.
class PeFixture {
 public:
  // The single section maps virtual address 0x1000 to file offset 0x200, which is why kBase is
  // 0x200 and each address written is 0x1000 plus an offset from kBase.
  PeFixture() : B(0xA00, 0) {
    Put16(0, 0x5A4D);
    Put32(0x3C, 0x40);
    Put32(0x40, 0x4550);
    Put16(0x44, 0x8664);
    Put16(0x46, 1);          // one section
    Put16(0x54, 240);        // optional header size
    const size_t opt = 0x58;
    Put16(opt, 0x20B);
    Put32(opt + 108, 16);
    Put32(opt + 112 + 16, 0x1000);   // resource directory
    Put32(opt + 112 + 20, 0x800);
    const size_t section = opt + 240;
    std::memcpy(&B[section], ".rsrc", 5);
    Put32(section + 8, 0x800);
    Put32(section + 12, 0x1000);
    Put32(section + 16, 0x800);
    Put32(section + 20, 0x200);
    Rsrc();
  }
  Bytes B;

 private:
  static const size_t kBase = 0x200;
  void Put16(size_t at, uint32_t v) {
    B[at] = static_cast<uint8_t>(v);
    B[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  // A directory at off with (name, target) entries; named entries first.
  void Dir(size_t off, std::initializer_list<std::pair<uint32_t, uint32_t>> entries, int named) {
    // A 16-byte header whose counts at +12 and +14 split named from id entries, followed by
    // eight-byte entries; off is relative to the resource section.
    Put16(kBase + off + 12, static_cast<uint32_t>(named));
    Put16(kBase + off + 14, static_cast<uint32_t>(entries.size() - named));
    size_t at = kBase + off + 16;
    for (const auto& e : entries) {
      Put32(at, e.first);
      Put32(at + 4, e.second);
      at += 8;
    }
  }
  // Returns the offset just past the zero terminator, so calls nest to lay out consecutive
  // strings.
  size_t Str(size_t at, const std::u16string& s) {
    for (char16_t c : s) {
      Put16(at, c);
      at += 2;
    }
    Put16(at, 0);
    return at + 2;
  }
  size_t Ord(size_t at, uint32_t ordinal) {
    Put16(at, 0xFFFF);
    Put16(at + 2, ordinal);
    return at + 4;
  }
  static size_t Align(size_t at) { return (at + 3) & ~static_cast<size_t>(3); }
  void Rsrc() {
    const uint32_t kSub = 0x80000000u;
    // Targets with the high bit set are subdirectories: type 5 leads to the two named dialogs and
    // type 6 to string block 7.
    Dir(0x000, {{5, kSub | 0x020}, {6, kSub | 0x060}}, 0);
    // Named entries carry the high bit plus an offset to a counted UTF-16 name: OLDDLG at 0x100,
    // TESTDLG at 0x110.
    Dir(0x020, {{kSub | 0x100, kSub | 0x080}, {kSub | 0x110, kSub | 0x0A0}}, 2);
    Dir(0x060, {{7, kSub | 0x0C0}}, 0);
    Dir(0x080, {{0x409, 0x140}}, 0);
    Dir(0x0A0, {{0x409, 0x150}}, 0);
    Dir(0x0C0, {{0x409, 0x160}}, 0);
    Put16(kBase + 0x100, 6);
    Str(kBase + 0x102, u"OLDDLG");
    Put16(kBase + 0x110, 7);
    Str(kBase + 0x112, u"TESTDLG");
    // The addresses 0x1200, 0x1400 and 0x1600 land at kBase+0x200, +0x400 and +0x600, where the
    // classic template, the extended template and the string block are written.
    Put32(kBase + 0x140, 0x1200);
    Put32(kBase + 0x144, 0x100);
    Put32(kBase + 0x150, 0x1400);
    Put32(kBase + 0x154, 0x100);
    Put32(kBase + 0x160, 0x1600);
    Put32(kBase + 0x164, 0x100);

    // Classic template: style, no extended header, 16-bit ids.
    size_t at = kBase + 0x200;
    Put32(at, 0x80000040u);   // popup, own font
    Put16(at + 8, 1);
    at = Str(Str(Str(at + 18, u""), u""), u"Old");   // no menu, no class, caption
    Put16(at, 8);
    at = Align(Str(at + 2, u"MS"));
    // The item's id 2 sits at +16 and its class, ordinal 0x80, at +18, so it is listed as "OLDDLG
    // control 2".
    Put16(at + 16, 2);
    at = Str(Ord(at + 18, 0x80), u"Cancel");
    Put16(at, 0);

    // Extended template: 32-bit ids, class names and ordinals, an icon
    // given by ordinal and an empty text (neither is listed).
    at = kBase + 0x400;
    Put16(at, 1);
    Put16(at + 2, 0xFFFF);
    Put32(at + 12, 0x80000040u);
    Put16(at + 16, 4);
    at = Str(Str(Str(at + 26, u""), u""), u"Test");
    Put16(at, 8);
    at = Align(Str(at + 6, u"MS"));
    struct Item {
      uint32_t id;
      std::u16string className;
      uint32_t classOrdinal;
      std::u16string text;
      uint32_t textOrdinal;
    } items[] = {{0xFFFFFFFFu, u"STATIC", 0, u"&Name:", 0},
                 {1, u"", 0x80, u"Gr\u00fc\u00dfe", 0},
                 {5, u"", 0x82, u"", 0x64},
                 {6, u"BUTTON", 0, u"", 0}};
    for (const Item& item : items) {
      at = Align(at);
      // Each extended item keeps a 32-bit id at +20 of a 24-byte fixed part, so 0xFFFFFFFF is read
      // as -1 and listed as "TESTDLG control -1".
      Put32(at + 20, item.id);
      at += 24;
      at = item.classOrdinal != 0 ? Ord(at, item.classOrdinal) : Str(at, item.className);
      at = item.textOrdinal != 0 ? Ord(at, item.textOrdinal) : Str(at, item.text);
      Put16(at, 0);
      at += 2;
    }

    // String block 7: ids 96 to 111, each counted, none terminated.
    at = kBase + 0x600;
    // Block 7 holds ids 96 to 111: index 4 is id 100 and index 11 is id 107; empty slots are not
    // listed.
    for (int i = 0; i < 16; ++i) {
      std::u16string text = i == 4 ? u"Select" : i == 11 ? u"Not enough memory" : u"";
      Put16(at, static_cast<uint32_t>(text.size()));
      at += 2;
      for (char16_t c : text) {
        Put16(at, c);
        at += 2;
      }
    }
  }
};

TEST(CatalogueKit, ReadsTheModulesTexts) {
  PeFixture pe;
  std::vector<ModuleText> texts;
  std::vector<std::string> dialogs;
  std::string error;
  // Expected: two block texts, caption and control of OLDDLG, then caption and two controls of
  // TESTDLG; the icon's ordinal text and the button's empty text are skipped.
  ASSERT_TRUE(zorpack::ReadModuleTexts(pe.B, &texts, &dialogs, &error)) << error;
  std::vector<std::string> got;
  for (const ModuleText& t : texts) got.push_back(t.Origin + "|" + t.Context + "|" + t.Text);
  const std::vector<std::string> expected = {
      "text 100||Select",           "text 107||Not enough memory",  "OLDDLG caption|OLDDLG|Old",
      "OLDDLG control 2|OLDDLG|Cancel", "TESTDLG caption|TESTDLG|Test", "TESTDLG control -1|TESTDLG|&Name:",
      "TESTDLG control 1|TESTDLG|Gr\xfc\xdf" "e"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"OLDDLG", "TESTDLG"}));
}

// Every cut of the file is read without going past its end (the sanitizers
// watch); what is lost is simply not listed.
TEST(CatalogueKit, CutModulesAreReadSafely) {
  PeFixture pe;
  // A cut may fail or lose texts, but none may yield more than the seven texts of the whole file.
  for (size_t size = 0; size < pe.B.size(); size += 7) {
    Bytes cut(pe.B.begin(), pe.B.begin() + static_cast<long>(size));
    std::vector<ModuleText> texts;
    std::vector<std::string> dialogs;
    std::string error;
    zorpack::ReadModuleTexts(cut, &texts, &dialogs, &error);
    EXPECT_LE(texts.size(), 7u);
  }
  std::vector<ModuleText> texts;
  std::vector<std::string> dialogs;
  std::string error;
  EXPECT_FALSE(zorpack::ReadModuleTexts(Bytes(100, 'M'), &texts, &dialogs, &error));
  EXPECT_FALSE(error.empty());
}

struct PlacementCase {
  const char* what;
  size_t moduleSize;
  std::string catalogue;
  bool accepted;
};

TEST(CatalogueKit, PlacementChecks) {
  const std::string marker = std::string("**") + "*messages***\r\n";
  // moduleSize is where the catalogue starts: at 523264 the marker is still accepted, one byte
  // later it is refused; 65536 bytes is the most accepted in total.
  const PlacementCase cases[] = {
      {"fits", 300000, marker + "077e53df=\"Installieren\"\r\n", true},
      {"starts at the last byte the module scans", 523264, marker, true},
      {"starts one byte later", 523265, marker, false},
      {"the most the module reads", 1000, marker + std::string(65536 - marker.size(), ';'), true},
      {"one byte more", 1000, marker + std::string(65537 - marker.size(), ';'), false},
      {"no marker line", 1000, "077e53df=\"Installieren\"\r\n", false},
      {"a zero byte would end it early", 1000, marker + std::string("a\0b", 3), false},
      {"holds the archive marker", 1000, marker + std::string("Zor!\x1a\x07", 6), false},
  };
  for (const PlacementCase& c : cases) {
    Bytes prefix(c.moduleSize, 'M');
    Bytes catalogue(c.catalogue.begin(), c.catalogue.end());
    std::string error;
    bool accepted = AppendCatalogue(catalogue, &prefix, &error);
    EXPECT_EQ(accepted, c.accepted) << c.what << ": " << error;
    if (accepted) {
      EXPECT_EQ(prefix.size(), c.moduleSize + catalogue.size() + 1) << c.what;
      EXPECT_EQ(prefix.back(), 0) << c.what;   // ends the block before the archive
    } else {
      EXPECT_FALSE(error.empty()) << c.what;
      // A refused catalogue leaves the module bytes unchanged and reports why.
      EXPECT_EQ(prefix.size(), c.moduleSize) << c.what;
    }
  }
  Bytes taken(100, 'M');
  taken.insert(taken.end(), marker.begin(), marker.end());
  Bytes catalogue(marker.begin(), marker.end());
  std::string error;
  // A module that already holds the marker line is refused even for a well-formed catalogue.
  EXPECT_FALSE(AppendCatalogue(catalogue, &taken, &error)) << "a module that already holds a catalogue";
}

}  // namespace
