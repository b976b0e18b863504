/*
 * The string table as id and text pairs, with its entry count, filled from resources/texts.inc.
 */
#pragma once
#include <stddef.h>
#include <stdint.h>

struct TextEntry {
  uint32_t Id;
  const char* Text;
};
extern const TextEntry kTextTable[];
/* The number of entries in kTextTable. */
extern const size_t kTextTableSize;
