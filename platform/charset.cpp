// Code-page conversions and double-byte scanning of ANSI text.
#include "platform/charset.h"
#include "platform/strings.h"

#include "platform/sys_text.h"

namespace {

// Entry c is 1 when c is a lead byte of the ANSI code page; the last entry is
// 1 when the code page has any. Written at start-up, read everywhere.
uint8_t gLeadBytes[257];

char gSharedAnsi[kPathSize];

bool ConvertToWide(sys::CodePage page, const char* src, WChar* dst, size_t units) {
  if (units == 0) return false;
  if (sys::MultiByteToWide(page, src, dst, units)) return true;
  dst[0] = 0;
  return false;
}

bool ConvertFromWide(sys::CodePage page, const WChar* src, char* dst, size_t bytes) {
  if (bytes == 0) return false;
  if (sys::WideToMultiByte(page, src, dst, bytes)) return true;
  dst[0] = 0;
  return false;
}

template <typename IsLead>
void FillLeadBytes(IsLead isLead) {
  uint8_t any = 0;
  for (int c = 0; c < 256; ++c) {
    gLeadBytes[c] = isLead(static_cast<unsigned char>(c)) ? 1 : 0;
    any |= gLeadBytes[c];
  }
  gLeadBytes[256] = any;
}

}  // namespace

void OemToAnsi(const char* src, char* dst) {
  size_t n = StrLength(src);
  sys::OemToAnsiBytes(src, dst, n);
  dst[n] = 0;
}

void AnsiToOem(const char* src, char* dst) {
  size_t n = StrLength(src);
  sys::AnsiToOemBytes(src, dst, n);
  dst[n] = 0;
}

char* OemToAnsiShared(const char* src) {
  size_t n = StrLengthBounded(src, kPathSize - 1);
  sys::OemToAnsiBytes(src, gSharedAnsi, n);
  gSharedAnsi[n] = 0;
  return gSharedAnsi;
}

bool AnsiToWide(const char* src, WChar* dst, size_t units) {
  return ConvertToWide(sys::CodePage::Ansi, src, dst, units);
}

bool WideToAnsi(const WChar* src, char* dst, size_t bytes) {
  return ConvertFromWide(sys::CodePage::Ansi, src, dst, bytes);
}

bool Utf8ToWide(const char* src, WChar* dst, size_t units) {
  return ConvertToWide(sys::CodePage::Utf8, src, dst, units);
}

bool WideToUtf8(const WChar* src, char* dst, size_t bytes) {
  return ConvertFromWide(sys::CodePage::Utf8, src, dst, bytes);
}

void WideToBytesLE(const WChar* src, uint8_t* dst, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    dst[2 * i] = static_cast<uint8_t>(src[i] & 0xFF);
    dst[2 * i + 1] = static_cast<uint8_t>(src[i] >> 8);
    if (src[i] == 0) break;
  }
}

void BytesLEToWide(const uint8_t* src, WChar* dst, size_t units) {
  for (size_t i = 0; i < units; ++i) {
    dst[i] = static_cast<WChar>(src[2 * i] | (src[2 * i + 1] << 8));
    if (dst[i] == 0) break;
  }
}

bool IsPlainAscii(const char* s) {
  for (; *s != 0; ++s) {
    unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x20 || c > 0x7F) return false;
  }
  return true;
}

bool IsPlainAsciiW(const WChar* s) {
  for (; *s != 0; ++s) {
    if (*s < 0x20 || *s > 0x7F) return false;
  }
  return true;
}

void BuildLeadByteTable() { FillLeadBytes(sys::IsAnsiLeadByte); }

void SetLeadByteRangeForTesting(unsigned char first, unsigned char last) {
  FillLeadBytes([first, last](unsigned char c) { return c >= first && c <= last; });
}

bool IsLeadByte(unsigned char c) { return gLeadBytes[c] != 0; }

bool CodePageIsMultiByte() { return gLeadBytes[256] != 0; }

const char* NextChar(const char* p) {
  // A lead byte right before the terminator (a cut-off name) must not carry
  // the walk past the end of the string.
  if (IsLeadByte(static_cast<unsigned char>(*p)) && p[1] != 0) return p + 2;
  return p + 1;
}

// Both walks step over whole double-byte characters, so that a trail byte
// which happens to equal c (such as '\' in many Far-East code pages) is never
// taken for it. A lead byte just before the terminator ends the walk.
const char* FindCharDbcs(const char* s, int c) {
  unsigned char wanted = static_cast<unsigned char>(c);
  const char* p = s;
  while (*p != 0) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (IsLeadByte(byte)) {
      if (p[1] == 0) return nullptr;
      p += 2;
      continue;
    }
    if (byte == wanted) return p;
    ++p;
  }
  return wanted == 0 ? p : nullptr;
}

const char* FindLastCharDbcs(const char* s, int c) {
  unsigned char wanted = static_cast<unsigned char>(c);
  const char* found = nullptr;
  const char* p = s;
  while (*p != 0) {
    unsigned char byte = static_cast<unsigned char>(*p);
    if (IsLeadByte(byte)) {
      if (p[1] == 0) break;
      p += 2;
      continue;
    }
    if (byte == wanted) found = p;
    ++p;
  }
  return found;
}
