// Character tables of an English Windows installation (ANSI code page 1252,
// OEM code page 437), for the POSIX build of the text services.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace sys {
namespace tables {

// Each byte of the code page as a UTF-16 unit. The five bytes that 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls, as on Windows.
extern const uint16_t kAnsiToUnicode[256];
extern const uint16_t kOemToUnicode[256];

// The system's OEM <-> ANSI conversions, best-fit replacements included
// (box drawing becomes '+', '-' or a broken bar; accented capitals that OEM
// lacks lose their accent; what has no likeness becomes '?').
extern const uint8_t kOemToAnsi[256];
extern const uint8_t kAnsiToOem[256];

// The system's replacements for characters that code page 1252 lacks when
// converting from UTF-16 (letters lose their accents, symbols get a
// look-alike), sorted by unit. Characters not listed become '?'.
struct AnsiLikeness {
  uint16_t Unit;
  uint8_t Byte;
};
extern const AnsiLikeness kAnsiLikeness[];
extern const size_t kAnsiLikenessCount;

// Upper-casing of one ANSI character in the user locale. Characters whose
// capital is missing from the code page (sharp s, micro sign) stay.
extern const uint8_t kAnsiUpper[256];

// Weights of the locale's string sort, case ignored. The primary weight
// orders symbols before digits before letters and is 0 for characters that
// the comparison skips (NUL, soft hyphen); the diacritic weight separates
// characters of equal primary weight (a < ª < á < à ...) and only counts when
// the primary weights of two strings are equal. The ligatures and thorn sort
// as two letters (see SortExpansion).
extern const uint8_t kSortPrimary[256];
extern const uint8_t kSortDiacritic[256];

// The two characters an ANSI character sorts as, or nullptr when it sorts as itself.
const char* SortExpansion(uint8_t c);

}  // namespace tables
}  // namespace sys
