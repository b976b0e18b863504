// Text services of the POSIX build. They reproduce what the Windows calls do
// on an English installation (ANSI code page 1252, OEM code page 437, English
// locale) so that names, masks and messages behave as in the Windows module.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/posix/code_page_tables.h"
#include "platform/charset.h"
#include "platform/sys_text.h"

namespace sys {
namespace {

const WChar kReplacement = 0xFFFD;
const char kDefaultChar = '?';

// ---- UTF-8 -------------------------------------------------------------

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character at p and advances p. Malformed input gives U+FFFD for
// the lead byte together with the continuation bytes accepted before the
// fault was seen, as the system decoder does: an overlong or surrogate
// three-byte form is rejected after its first continuation byte, a four-byte
// form beyond U+10FFFF likewise.
uint32_t DecodeUtf8(const unsigned char*& p) {
  unsigned char lead = *p++;
  if (lead < 0x80) return lead;
  int trail;
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    value = lead & 0x07;
  } else {
    return kReplacement;
  }
  if (trail == 3) {
    if (!IsContinuation(*p)) return kReplacement;
    value = (value << 6) | (*p++ & 0x3F);
    if (value < 0x10 || value >= 0x110) return kReplacement;   // overlong or above U+10FFFF
  }
  if (trail >= 2) {
    if (!IsContinuation(*p)) return kReplacement;
    value = (value << 6) | (*p++ & 0x3F);
    if (trail == 2 && (value < 0x20 || (value >= 0x360 && value < 0x380)))
      return kReplacement;                                      // overlong or a surrogate
  }
  if (!IsContinuation(*p)) return kReplacement;
  return (value << 6) | (*p++ & 0x3F);
}

bool Utf8ToWide(const char* src, WChar* dst, size_t units) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  size_t used = 0;
  for (;;) {
    if (*p == 0) {
      if (used >= units) return false;
      dst[used] = 0;
      return true;
    }
    uint32_t cp = DecodeUtf8(p);
    if (cp >= 0x10000) {
      if (units - used < 2) return false;
      cp -= 0x10000;
      dst[used++] = static_cast<WChar>(0xD800 + (cp >> 10));
      dst[used++] = static_cast<WChar>(0xDC00 + (cp & 0x3FF));
    } else {
      if (used >= units) return false;
      dst[used++] = static_cast<WChar>(cp);
    }
  }
}

bool WideToUtf8(const WChar* src, char* dst, size_t bytes) {
  size_t used = 0;
  for (size_t i = 0;; ++i) {
    uint32_t cp = src[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;   // a surrogate without its partner
    }
    unsigned char out[4];
    size_t n;
    if (cp < 0x80) {
      out[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (bytes - used < n) return false;
    for (size_t k = 0; k < n; ++k) dst[used++] = static_cast<char>(out[k]);
    if (cp == 0) return true;
  }
}

// ---- single-byte code pages ----------------------------------------------

const uint16_t* UnicodeTable(CodePage page) {
  return page == CodePage::Oem ? tables::kOemToUnicode : tables::kAnsiToUnicode;
}

bool SingleByteToWide(const uint16_t* table, const char* src, WChar* dst, size_t units) {
  for (size_t i = 0;; ++i) {
    if (i >= units) return false;
    unsigned char c = static_cast<unsigned char>(src[i]);
    dst[i] = table[c];
    if (c == 0) return true;
  }
}

char WideToSingleByte(const uint16_t* table, WChar unit) {
  if (unit < 0x80 && table[unit] == unit) return static_cast<char>(unit);
  for (int c = 0; c < 256; ++c) {
    if (table[c] == unit) return static_cast<char>(c);
  }
  if (table == tables::kAnsiToUnicode) {
    // The system's likeness for a character the code page lacks.
    size_t low = 0;
    size_t high = tables::kAnsiLikenessCount;
    while (low < high) {
      size_t middle = (low + high) / 2;
      if (tables::kAnsiLikeness[middle].Unit < unit) low = middle + 1;
      else high = middle;
    }
    if (low < tables::kAnsiLikenessCount && tables::kAnsiLikeness[low].Unit == unit)
      return static_cast<char>(tables::kAnsiLikeness[low].Byte);
  }
  return kDefaultChar;   // OEM conversions from UTF-16 are exact only: nothing in the module needs more
}

// ---- string sort ----------------------------------------------------------

// Walks the sort weights of a string, with the two-letter expansions of the
// ligatures and skipping characters without weight.
class SortWeights {
 public:
  SortWeights(const char* text, size_t length)
      : Text(reinterpret_cast<const unsigned char*>(text)), End(Text + length), Pending(nullptr) {}

  // The next character's weights; false at the end.
  bool Next(uint8_t* primary, uint8_t* diacritic) {
    for (;;) {
      unsigned char c;
      if (Pending != nullptr && *Pending != 0) {
        c = static_cast<unsigned char>(*Pending++);
      } else {
        if (Text == End) return false;
        c = *Text++;
        const char* expansion = tables::SortExpansion(c);
        if (expansion != nullptr) {
          Pending = expansion + 1;
          c = static_cast<unsigned char>(expansion[0]);
        }
      }
      if (tables::kSortPrimary[c] == 0) continue;
      *primary = tables::kSortPrimary[c];
      *diacritic = tables::kSortDiacritic[c];
      return true;
    }
  }

 private:
  const unsigned char* Text;
  const unsigned char* End;
  const char* Pending;
};

// Compares one level of weights (primary when usePrimary, else diacritic).
int CompareLevel(const char* a, size_t aLength, const char* b, size_t bLength, bool usePrimary) {
  SortWeights wa(a, aLength);
  SortWeights wb(b, bLength);
  for (;;) {
    uint8_t pa = 0, da = 0, pb = 0, db = 0;
    bool hasA = wa.Next(&pa, &da);
    bool hasB = wb.Next(&pb, &db);
    if (!hasA || !hasB) return hasA ? 1 : (hasB ? -1 : 0);
    uint8_t x = usePrimary ? pa : da;
    uint8_t y = usePrimary ? pb : db;
    if (x != y) return x < y ? -1 : 1;
  }
}

// ---- full path names ------------------------------------------------------

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// ---- the formatter ----------------------------------------------------------

// Output into a buffer of kPathSize bytes that silently drops what does not fit.
class FormatOutput {
 public:
  explicit FormatOutput(char* dst) : Dst(dst), Length(0) {}
  void Put(char c) {
    if (Length < kPathSize - 1) Dst[Length++] = c;
  }
  void Repeat(char c, size_t n) {
    for (size_t i = 0; i < n && Length < kPathSize - 1; ++i) Dst[Length++] = c;
  }
  bool Full() const { return Length >= kPathSize - 1; }
  size_t Finish() {
    Dst[Length] = 0;
    return Length;
  }

 private:
  char* Dst;
  size_t Length;
};

enum FormatFlags : unsigned {
  kLeftAlign = 1,
  kHexPrefix = 2,
  kZeroPad = 4,
  kLong = 8,     // 'l': wide character or string
  kShort = 16,   // 'h': narrow character or string
  kWide = 32,    // 'w': as 'l'
  kInt64 = 64,   // "I64"
  kUpper = 128,
};

struct FormatSpec {
  unsigned Flags;
  size_t Width;
  size_t Precision;
  char Type;
};

size_t ParseCount(const char*& p) {
  size_t n = 0;
  while (*p >= '0' && *p <= '9') {
    // Saturates: no output is longer than the buffer anyway.
    if (n < kPathSize) n = n * 10 + static_cast<size_t>(*p - '0');
    ++p;
  }
  return n;
}

// The Windows formatter's directive syntax: flags '-', '#', '0' (each at most
// once, in this order), width, '.' precision, a size ('l', 'h', 'w', "I64")
// and the type. There is no '*', no '+' or ' ' flag and no floating point.
const char* ParseSpec(const char* p, FormatSpec* spec) {
  spec->Flags = 0;
  if (*p == '-') { spec->Flags |= kLeftAlign; ++p; }
  if (*p == '#') { spec->Flags |= kHexPrefix; ++p; }
  if (*p == '0') { spec->Flags |= kZeroPad; ++p; }
  spec->Width = ParseCount(p);
  spec->Precision = 0;
  if (*p == '.') {
    ++p;
    spec->Precision = ParseCount(p);
  }
  if (*p == 'l') { spec->Flags |= kLong; ++p; }
  else if (*p == 'h') { spec->Flags |= kShort; ++p; }
  else if (*p == 'w') { spec->Flags |= kWide; ++p; }
  else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') { spec->Flags |= kInt64; p += 3; }
  spec->Type = *p;
  return *p != 0 ? p + 1 : p;
}

void PutPadded(FormatOutput& out, const FormatSpec& spec, const char* text, size_t length) {
  size_t pad = spec.Width > length ? spec.Width - length : 0;
  if ((spec.Flags & kLeftAlign) == 0) out.Repeat(' ', pad);
  for (size_t i = 0; i < length; ++i) out.Put(text[i]);
  if ((spec.Flags & kLeftAlign) != 0) out.Repeat(' ', pad);
}

char WideCharToAnsi(uint32_t unit) {
  return WideToSingleByte(tables::kAnsiToUnicode, static_cast<WChar>(unit));
}

// Numbers follow the Windows formatter: the precision counts the sign, zero
// padding fills up to the width, and the "0x" prefix comes on top of both.
void PutNumber(FormatOutput& out, FormatSpec spec, uint64_t magnitude, bool negative, unsigned base) {
  const char* digits = (spec.Flags & kUpper) != 0 ? "0123456789ABCDEF" : "0123456789abcdef";
  char number[24];
  size_t length = 0;
  char reversed[24];
  size_t n = 0;
  do {
    reversed[n++] = digits[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  if (negative) number[length++] = '-';
  while (n != 0) number[length++] = reversed[--n];

  if ((spec.Flags & kLeftAlign) != 0) spec.Flags &= ~kZeroPad;
  size_t precision = spec.Precision < length ? length : spec.Precision;
  if ((spec.Flags & kZeroPad) != 0 && spec.Width > precision) precision = spec.Width;
  bool prefix = (spec.Flags & kHexPrefix) != 0 && base == 16;
  size_t pad = spec.Width > precision ? spec.Width - precision : 0;

  if ((spec.Flags & kLeftAlign) == 0) out.Repeat(' ', pad);
  if (prefix) {
    out.Put('0');
    out.Put((spec.Flags & kUpper) != 0 ? 'X' : 'x');
  }
  size_t sign = negative ? 1 : 0;
  if (negative) out.Put('-');
  out.Repeat('0', precision - length);
  for (size_t i = sign; i < length; ++i) out.Put(number[i]);
  if ((spec.Flags & kLeftAlign) != 0) out.Repeat(' ', pad);
}

}  // namespace

void* HeapAllocate(size_t n) { return malloc(n != 0 ? n : 1); }

void* HeapReallocate(void* p, size_t n) { return realloc(p, n != 0 ? n : 1); }

void HeapRelease(void* p) { free(p); }

bool MultiByteToWide(CodePage page, const char* src, WChar* dst, size_t units) {
  if (page == CodePage::Utf8) return Utf8ToWide(src, dst, units);
  return SingleByteToWide(UnicodeTable(page), src, dst, units);
}

bool WideToMultiByte(CodePage page, const WChar* src, char* dst, size_t bytes) {
  if (page == CodePage::Utf8) return WideToUtf8(src, dst, bytes);
  const uint16_t* table = UnicodeTable(page);
  for (size_t i = 0;; ++i) {
    if (i >= bytes) return false;
    dst[i] = WideToSingleByte(table, src[i]);
    if (src[i] == 0) return true;
  }
}

void OemToAnsiBytes(const char* src, char* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(tables::kOemToAnsi[static_cast<unsigned char>(src[i])]);
}

void AnsiToOemBytes(const char* src, char* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(tables::kAnsiToOem[static_cast<unsigned char>(src[i])]);
}

unsigned char UpperAnsiChar(unsigned char c) { return tables::kAnsiUpper[c]; }

// The locale's string sort: first the letters themselves (primary weights),
// then, only when those agree, their accents.
int CompareAnsiNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  int result = CompareLevel(a, aLength, b, bLength, true);
  if (result != 0) return result;
  return CompareLevel(a, aLength, b, bLength, false);
}

bool IsAnsiLeadByte(unsigned char) { return false; }   // code page 1252 is single-byte

// Like the system call, this works on the text alone: "." and ".." are
// resolved, repeated separators collapse, and the file need not exist. Both
// separators are accepted (names from archives use '\'); the result uses '/'.
bool AbsolutePath(const char* path, char* dst, size_t size) {
  if (path == nullptr || *path == 0 || size < 2) return false;
  char joined[2 * kPathSize];
  size_t length = 0;
  if (!IsSeparator(path[0])) {
    if (getcwd(joined, sizeof(joined)) == nullptr) return false;
    while (joined[length] != 0) ++length;
    joined[length++] = '/';
  }
  for (const char* p = path; *p != 0; ++p) {
    if (length >= sizeof(joined) - 1) return false;
    joined[length++] = *p;
  }
  joined[length] = 0;

  // Rebuild component by component; out always starts with the root '/'.
  size_t out = 0;
  dst[out++] = '/';
  const char* p = joined;
  while (*p != 0) {
    while (IsSeparator(*p)) ++p;
    const char* start = p;
    while (*p != 0 && !IsSeparator(*p)) ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n == 0) break;
    if (n == 1 && start[0] == '.') continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      // Back to the previous separator; the root stays.
      if (out > 1) --out;
      while (out > 1 && dst[out - 1] != '/') --out;
      continue;
    }
    if (out + n + 1 >= size) return false;
    for (size_t i = 0; i < n; ++i) dst[out++] = start[i];
    dst[out++] = '/';
  }
  // Keep a final separator only when the input had one (a folder name).
  size_t inputLength = 0;
  while (path[inputLength] != 0) ++inputLength;
  bool trailing = IsSeparator(path[inputLength - 1]);
  if (!trailing && out > 1) --out;
  dst[out] = 0;
  return true;
}

size_t FormatText(char* dst, const char* format, va_list args) {
  FormatOutput out(dst);
  const char* p = format;
  while (*p != 0 && !out.Full()) {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    ++p;
    if (*p == '%') {
      out.Put(*p++);
      continue;
    }
    FormatSpec spec;
    p = ParseSpec(p, &spec);
    switch (spec.Type) {
      case 'c':
      case 'C': {
        bool wide = spec.Type == 'C' ? (spec.Flags & kShort) == 0 : (spec.Flags & (kLong | kWide)) != 0;
        int value = va_arg(args, int);
        char c = wide ? WideCharToAnsi(static_cast<uint32_t>(value) & 0xFFFF) : static_cast<char>(value);
        PutPadded(out, spec, &c, 1);
        break;
      }
      case 's':
      case 'S': {
        bool wide = spec.Type == 'S' ? (spec.Flags & kShort) == 0 : (spec.Flags & (kLong | kWide)) != 0;
        // A precision of 0 means no limit, as in the Windows formatter.
        size_t limit = spec.Precision != 0 ? spec.Precision : static_cast<size_t>(-1);
        char text[kPathSize];
        size_t length = 0;
        if (wide) {
          const WChar* s = va_arg(args, const WChar*);
          if (s == nullptr) {
            static const WChar kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
            s = kNull;
          }
          while (length < limit && length < sizeof(text) && s[length] != 0) {
            text[length] = WideCharToAnsi(s[length]);
            ++length;
          }
        } else {
          const char* s = va_arg(args, const char*);
          if (s == nullptr) s = "(null)";
          while (length < limit && length < sizeof(text) && s[length] != 0) {
            text[length] = s[length];
            ++length;
          }
        }
        PutPadded(out, spec, text, length);
        break;
      }
      case 'd':
      case 'i': {
        int64_t value = (spec.Flags & kInt64) != 0 ? va_arg(args, int64_t) : va_arg(args, int32_t);
        uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        PutNumber(out, spec, magnitude, value < 0, 10);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint64_t value = (spec.Flags & kInt64) != 0 ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        if (spec.Type == 'X') spec.Flags |= kUpper;
        PutNumber(out, spec, value, false, spec.Type == 'u' ? 10 : 16);
        break;
      }
      case 'p': {
        // All digits of the pointer, upper case; the given width is replaced.
        uint64_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        spec.Width = 2 * sizeof(void*);
        spec.Flags |= kZeroPad | kUpper;
        PutNumber(out, spec, value, false, 16);
        break;
      }
      case 0:
        break;   // a lone '%' at the end is dropped
      default:
        out.Put(spec.Type);   // an unknown type is shown as itself
        break;
    }
  }
  return out.Finish();
}

}  // namespace sys
