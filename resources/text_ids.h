// The names of the module's texts: every id of the string table
// (resources/texts.inc) as a constant, and the ids that the code reports but
// the table leaves out on purpose.
#pragma once
#include <stdint.h>

typedef uint32_t TextId;

enum : TextId {
#define ZOR_TEXT(id, name, text) name = id,
#include "resources/texts.inc"
#undef ZOR_TEXT

  // Reported, but absent from the string table: they load as empty texts,
  // so their reports show nothing while their exit codes still count.
  kTextSeekError = 516,
  kTextNothingExtracted = 835,
  kTextSecurityFailed = 996,
  kTextOutputIsDevice = 1030,
  kTextNameRepaired = 1110,
  kTextSubBlockHeaderBroken = 1135,
  kTextSubBlockUnknownMethod = 1136,
  kTextSubBlockCrcFailed = 1137,
};
