// zorpack's translation kit against the module's catalogue: the template's
// keys are the ones the module looks up, an untouched template changes
// nothing, and a catalogue that the module would not find or would misread
// is refused.
#include "tools/zorpack/catalogue_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/dialog_scaling.h"
#include "shell/message_catalogue.h"

namespace {

using zorpack::AppendCatalogue;
using zorpack::Bytes;
using zorpack::ModuleText;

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
  std::string tpl = zorpack::MakeCatalogueTemplate(texts, {}, "m.exe");
  std::string entry = "=\"Cancel\"\r\n";
  size_t first = tpl.find(entry);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(tpl.find(entry, first + 1), std::string::npos) << tpl;
  EXPECT_NE(tpl.find("# text 2"), std::string::npos);
}

struct PlacementCase {
  const char* what;
  size_t moduleSize;
  std::string catalogue;
  bool accepted;
};

TEST(CatalogueKit, PlacementChecks) {
  const std::string marker = std::string("**") + "*messages***\r\n";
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
      EXPECT_EQ(prefix.size(), c.moduleSize) << c.what;
    }
  }
  Bytes taken(100, 'M');
  taken.insert(taken.end(), marker.begin(), marker.end());
  Bytes catalogue(marker.begin(), marker.end());
  std::string error;
  EXPECT_FALSE(AppendCatalogue(catalogue, &taken, &error)) << "a module that already holds a catalogue";
}

}  // namespace
