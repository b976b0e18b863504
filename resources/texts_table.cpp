// The native build's copy of the string table (the Windows build reads the
// same texts from its resources).
#include "resources/texts_table.h"

#define ZOR_TEXT(id, text) {id, text},
const TextEntry kTextTable[] = {
#include "resources/texts.inc"
};
#undef ZOR_TEXT
const size_t kTextTableSize = sizeof(kTextTable) / sizeof(kTextTable[0]);
