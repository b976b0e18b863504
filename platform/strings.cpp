// Narrow and UTF-16 string helpers, formatting, locale comparison and full
// path names.
#include "platform/strings.h"

#include "platform/sys_text.h"

namespace {

// Length of s, but looking at no more than limit bytes.
size_t BoundedLength(const char* s, size_t limit) {
  size_t n = 0;
  while (n < limit && s[n] != 0) ++n;
  return n;
}

const WChar kEmptyWide[1] = {0};

}  // namespace

size_t StrLength(const char* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

char* StrCopy(char* dst, const char* src) {
  size_t i = 0;
  while ((dst[i] = src[i]) != 0) ++i;
  return dst;
}

char* StrAppend(char* dst, const char* src) {
  StrCopy(dst + StrLength(dst), src);
  return dst;
}

char* StrCopyN(char* dst, const char* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

char* StrCopyBounded(char* dst, const char* src, size_t size) {
  if (size > 0) {
    StrCopyN(dst, src, size - 1);
    dst[size - 1] = 0;
  }
  return dst;
}

char* StrFindChar(const char* s, int c) {
  char wanted = static_cast<char>(c);
  for (;; ++s) {
    if (*s == wanted) return const_cast<char*>(s);
    if (*s == 0) return nullptr;
  }
}

char* StrFindLastChar(const char* s, int c) {
  char wanted = static_cast<char>(c);
  const char* found = nullptr;
  for (;; ++s) {
    if (*s == wanted) found = s;
    if (*s == 0) return const_cast<char*>(found);
  }
}

char* StrFindAny(const char* s, const char* set) {
  for (; *s != 0; ++s) {
    for (const char* p = set; *p != 0; ++p) {
      if (*s == *p) return const_cast<char*>(s);
    }
  }
  return nullptr;
}

int StrEqual(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
}

int StrEqualN(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return -1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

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

uint32_t ParseDecimal(const char* s) {
  uint32_t value = 0;   // wraps silently: callers parse short, trusted numbers
  for (; IsDecimalDigit(*s); ++s) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

int CompareNoCase(const char* a, const char* b) {
  return sys::CompareAnsiNoCase(a, StrLength(a), b, StrLength(b));
}

int CompareNoCaseN(const char* a, const char* b, size_t n) {
  return sys::CompareAnsiNoCase(a, BoundedLength(a, n), b, BoundedLength(b, n));
}

unsigned char UpperOemChar(unsigned char c) {
  // Upper-casing through the locale turns i into a dotted capital in some
  // languages; names in archives expect the plain letter.
  if (c == 'i') return 'I';
  char text = static_cast<char>(c);
  sys::OemToAnsiBytes(&text, &text, 1);
  text = static_cast<char>(sys::UpperAnsiChar(static_cast<unsigned char>(text)));
  sys::AnsiToOemBytes(&text, &text, 1);
  return static_cast<unsigned char>(text);
}

size_t WStrLength(const WChar* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

WChar* WStrCopy(WChar* dst, const WChar* src) {
  size_t i = 0;
  while ((dst[i] = src[i]) != 0) ++i;
  return dst;
}

WChar* WStrAppend(WChar* dst, const WChar* src) {
  WStrCopy(dst + WStrLength(dst), src);
  return dst;
}

WChar* WStrCopyN(WChar* dst, const WChar* src, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    if (src[i] == 0) break;
  }
  return dst;
}

WChar* WStrFindChar(const WChar* s, WChar c) {
  for (;; ++s) {
    if (*s == c) return const_cast<WChar*>(s);
    if (*s == 0) return nullptr;
  }
}

WChar* WStrFindLastChar(const WChar* s, WChar c) {
  const WChar* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (*s == 0) return const_cast<WChar*>(found);
  }
}

WChar* WStrFindAny(const WChar* s, const WChar* set) {
  for (; *s != 0; ++s) {
    for (const WChar* p = set; *p != 0; ++p) {
      if (*s == *p) return const_cast<WChar*>(s);
    }
  }
  return nullptr;
}

uint32_t WParseDecimal(const WChar* s) {
  uint32_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) value = value * 10 + static_cast<uint32_t>(*s - '0');
  return value;
}

const WChar* WNullToEmpty(const WChar* s) { return s != nullptr ? s : kEmptyWide; }

void FullPathName(const char* src, char* dst) {
  char path[kPathSize];
  if (sys::AbsolutePath(src, path, sizeof(path))) {
    StrCopy(dst, path);
  } else if (dst != src) {
    // Bounded: the name that could not be resolved may be longer than dst.
    StrCopyBounded(dst, src, kPathSize);
  }
}
