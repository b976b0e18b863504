// The message catalogue: translated texts embedded in the module's own file,
// keyed by a CRC-32 of the English text, with the dialogs' scaling and
// layout direction.
#pragma once
#include "platform/types.h"

// Which kind of English text is looked up: the kind is the key's first
// character, so a string-table text and a dialog text never share a key.
enum class TextKind { StringTable, Dialog };

struct MessageCatalogue {
  char* CatalogueText;       // the block after unescaping, terminated; nullptr: none
  int32_t CatalogueLength;   // bytes in CatalogueText before its terminator
  bool RightToLeft;          // dialogs get right-to-left layout
};
extern MessageCatalogue Catalogue;

// The catalogue block may begin this far into the file at most: 64 chunks
// of 8192 bytes, each overlapping the one before by 16 bytes.
const int64_t kCatalogueScanLimit = 63 * (8192 - 16) + 8192 - 16;
// At most this many bytes of the block are read, from its marker on.
const size_t kCatalogueBlockSize = 65536;

// Reads the catalogue from the file (a name without a folder is taken from
// the module's folder) and installs the translation of string-table texts.
// Any failure leaves the module untranslated.
void LoadCatalogue(const char* fileName);
// The catalogue from a block already in memory (the bytes from the marker
// on; at most kCatalogueBlockSize are used). False when memory is refused.
bool LoadCatalogueBlock(const char* block, size_t length);
// Drops the catalogue and the translation of string-table texts.
void ForgetCatalogue();
// Where the catalogue block starts in an open file, or -1 when the scan meets
// the archive marker first or finds no block within kCatalogueScanLimit.
class DiskFile;
int64_t FindCatalogueBlock(DiskFile& file);

// The key of a text: CRC-32 of the kind's prefix, the context and the text.
uint32_t TranslationKey(const char* text, const char* context, TextKind kind);
// The translation of text into out (outSize bytes, terminated; out may be
// text itself), or the text unchanged when the catalogue has none.
void Translate(const char* text, char* out, size_t outSize, const char* context, TextKind kind);
