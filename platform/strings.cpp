// Narrow and UTF-16 string helpers, formatting, locale comparison and full
// path names.
#include "platform/strings.h"

#include "platform/sys_text.h"

namespace {

// Returned by WNullToEmpty, so a caller given a null UTF-16 pointer still gets a valid zero-length
// string.
const WChar kEmptyWide[1] = {0};

// The narrow and UTF-16 helpers below differ only in their unit type.
template <typename Unit>
size_t Length(const Unit* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

template <typename Unit>
Unit* Copy(Unit* dst, const Unit* src) {
  size_t i = 0;
  while ((dst[i] = src[i]) != 0) ++i;
  return dst;
}

template <typename Unit>
Unit* CopyN(Unit* dst, const Unit* src, size_t n) {
  // Copies at most n units and stops right after the terminator. When src has n or more units
  // before it, dst gets no terminator, so StrCopyBounded adds one itself.
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

template <typename Unit>
Unit* FindChar(const Unit* s, Unit wanted) {
  // The unit is compared before the end test, so searching for 0 returns a pointer to the
  // terminator rather than null.
  for (;; ++s) {
    if (*s == wanted) return const_cast<Unit*>(s);
    if (*s == 0) return nullptr;
  }
}

template <typename Unit>
Unit* FindLastChar(const Unit* s, Unit wanted) {
  const Unit* found = nullptr;
  // Keeps the last match seen and returns it at the terminator. As in FindChar, searching for 0
  // finds the terminator itself.
  for (;; ++s) {
    if (*s == wanted) found = s;
    if (*s == 0) return const_cast<Unit*>(found);
  }
}

template <typename Unit>
Unit* FindAny(const Unit* s, const Unit* set) {
  for (; *s != 0; ++s) {
    for (const Unit* p = set; *p != 0; ++p) {
      if (*s == *p) return const_cast<Unit*>(s);
    }
  }
  return nullptr;
}

template <typename Unit>
uint32_t ParseDigits(const Unit* s) {
  uint32_t value = 0;   // wraps silently: callers parse short, trusted numbers
  for (; IsDecimalDigit(*s); ++s) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

}  // namespace

size_t StrLength(const char* s) { return Length(s); }

size_t StrLengthBounded(const char* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

char* StrCopy(char* dst, const char* src) { return Copy(dst, src); }

char* StrAppend(char* dst, const char* src) {
  StrCopy(dst + StrLength(dst), src);
  return dst;
}

char* StrCopyN(char* dst, const char* src, size_t n) { return CopyN(dst, src, n); }

// Keeps size - 1 units and always terminates. For example, "abcdef" with size 4 gives "abc". A
// size of 0 leaves dst untouched.
char* StrCopyBounded(char* dst, const char* src, size_t size) {
  if (size > 0) {
    StrCopyN(dst, src, size - 1);
    dst[size - 1] = 0;
  }
  return dst;
}

char* StrFindChar(const char* s, int c) { return FindChar(s, static_cast<char>(c)); }

char* StrFindLastChar(const char* s, int c) { return FindLastChar(s, static_cast<char>(c)); }

char* StrFindAny(const char* s, const char* set) { return FindAny(s, set); }

bool StrEqual(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
}

// Equal when the first n units match or both strings end together before n. An n of 0 is always
// equal.
bool StrEqualN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// Returns the length written, without the terminator. FormatText silently cuts output at kPathSize
// - 1 bytes, so dst must hold kPathSize bytes.
int StrFormat(char* dst, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = StrFormatV(dst, format, args);
  va_end(args);
  return length;
}

int StrFormatV(char* dst, const char* format, va_list args) {
  return static_cast<int>(sys::FormatText(dst, format, args));
}

bool IsDecimalDigit(int c) { return c >= '0' && c <= '9'; }

uint32_t ParseDecimal(const char* s) { return ParseDigits(s); }

int CompareNoCase(const char* a, const char* b) {
  return sys::CompareAnsiNoCase(a, StrLength(a), b, StrLength(b));
}

// Each side is cut to at most n bytes before the locale comparison, so only those bytes count. A
// shorter prefix sorts first when the primary and accent weights of the common part agree.
int CompareNoCaseN(const char* a, const char* b, size_t n) {
  return sys::CompareAnsiNoCase(a, StrLengthBounded(a, n), b, StrLengthBounded(b, n));
}

unsigned char UpperOemChar(unsigned char c) {
  // Upper-casing through the locale turns i into a dotted capital in some
  // languages; names in archives expect the plain letter.
  if (c == 'i') return 'I';
  // Goes from OEM to ANSI, upper-cases through the ANSI table, then converts back to OEM. Each
  // conversion works in place on the single byte.
  char text = static_cast<char>(c);
  sys::OemToAnsiBytes(&text, &text, 1);
  text = static_cast<char>(sys::UpperAnsiChar(static_cast<unsigned char>(text)));
  sys::AnsiToOemBytes(&text, &text, 1);
  return static_cast<unsigned char>(text);
}

size_t WStrLength(const WChar* s) { return Length(s); }

WChar* WStrCopy(WChar* dst, const WChar* src) { return Copy(dst, src); }

WChar* WStrAppend(WChar* dst, const WChar* src) {
  WStrCopy(dst + WStrLength(dst), src);
  return dst;
}

WChar* WStrCopyN(WChar* dst, const WChar* src, size_t n) { return CopyN(dst, src, n); }

WChar* WStrFindChar(const WChar* s, WChar c) { return FindChar(s, c); }

WChar* WStrFindLastChar(const WChar* s, WChar c) { return FindLastChar(s, c); }

WChar* WStrFindAny(const WChar* s, const WChar* set) { return FindAny(s, set); }

uint32_t WParseDecimal(const WChar* s) { return ParseDigits(s); }

const WChar* WNullToEmpty(const WChar* s) { return s != nullptr ? s : kEmptyWide; }

// dst must hold kPathSize bytes. If the path cannot be resolved, dst gets src unchanged, cut to
// kPathSize - 1 bytes. When dst is src, it is left as it is.
void FullPathName(const char* src, char* dst) {
  char path[kPathSize];
  if (sys::AbsolutePath(src, path, sizeof(path))) {
    StrCopy(dst, path);
  } else if (dst != src) {
    // Bounded: the name that could not be resolved may be longer than dst.
    StrCopyBounded(dst, src, kPathSize);
  }
}
