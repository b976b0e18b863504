// The translation kit: a catalogue template made from a module's own
// resources, and the checks that a filled catalogue will be found by the
// module once it is placed between the module and the archive.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zorpack/name_encoding.h"

namespace zorpack {

// One English text of a module: a string-table text (Context empty) or a
// dialog caption or control text (Context is the template's name).
struct ModuleText {
  bool Dialog = false;
  std::string Context;   // template name for dialog texts
  std::string Origin;    // where it appears, for the translator
  std::string Text;      // in the ANSI code page, as the module sees it
};

// The texts of a module's string table and its named dialog templates, in
// resource order. False (with a reason) when the file is no PE module or its
// resources cannot be read.
bool ReadModuleTexts(const Bytes& module, std::vector<ModuleText>* texts, std::vector<std::string>* dialogs,
                     std::string* error);

// The catalogue's key of a text, as the module computes it.
uint32_t CatalogueKey(const std::string& text, const std::string& context, bool dialog);

// A catalogue template for the module: every text once under its key, with
// its English text pre-filled (an untouched line changes nothing), a
// scaling entry per dialog and the layout entry.
std::string MakeCatalogueTemplate(const std::vector<ModuleText>& texts, const std::vector<std::string>& dialogs,
                                  const std::string& moduleName);

// Appends the catalogue (and the zero byte that ends it) to the module's
// bytes. False, with the reason, when the module would not find it or would
// misread it.
bool AppendCatalogue(const Bytes& catalogue, Bytes* modulePrefix, std::string* error);

}  // namespace zorpack
