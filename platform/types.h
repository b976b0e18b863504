// Basic types shared by every layer of the module.
#pragma once
#include <stddef.h>
#include <stdint.h>

// One UTF-16 code unit. Names travel as NUL-terminated arrays of these; on
// Windows they are passed to the wide API as wchar_t (also 16 bits there).
typedef char16_t WChar;

// Fixed buffer sizes used throughout the module.
enum : size_t {
  kPathSize = 1024,      // paths and names, terminator included
  kPasswordSize = 128,   // passwords, terminator included
  kTextSize = 256,       // texts from the string table, terminator included
};
