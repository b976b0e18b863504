// Narrow (ANSI code page) and UTF-16 string helpers, character sets,
// double-byte scanning and full path names.
#pragma once
#include <stdarg.h>
#include "platform/types.h"

size_t StrLength(const char* s);
// Length of s, but looking at no more than limit bytes.
size_t StrLengthBounded(const char* s, size_t limit);
char* StrCopy(char* dst, const char* src);
char* StrAppend(char* dst, const char* src);
// Copies at most n bytes, stopping after the terminator; no terminator when n is reached first.
char* StrCopyN(char* dst, const char* src, size_t n);
// Always terminates when size > 0: StrCopyN(size - 1), then dst[size - 1] = 0.
char* StrCopyBounded(char* dst, const char* src, size_t size);
char* StrFindChar(const char* s, int c);
char* StrFindLastChar(const char* s, int c);
char* StrFindAny(const char* s, const char* set);
int StrEqual(const char* a, const char* b);                 // 0 identical, -1 otherwise
int StrEqualN(const char* a, const char* b, size_t n);
// printf-like with the Windows formatter rules; dst holds kPathSize bytes.
// Output beyond kPathSize - 1 characters is cut off; returns the length written.
int StrFormat(char* dst, const char* format, ...);
int StrFormatV(char* dst, const char* format, va_list args);
bool IsDecimalDigit(int c);
uint32_t ParseDecimal(const char* s);
int CompareNoCase(const char* a, const char* b);            // -1, 0, 1 (user locale)
int CompareNoCaseN(const char* a, const char* b, size_t n);
unsigned char UpperOemChar(unsigned char c);

size_t WStrLength(const WChar* s);
WChar* WStrCopy(WChar* dst, const WChar* src);
WChar* WStrAppend(WChar* dst, const WChar* src);
// Copies at most n units, stopping after the terminator (n == 0 copies nothing).
WChar* WStrCopyN(WChar* dst, const WChar* src, size_t n);
WChar* WStrFindChar(const WChar* s, WChar c);
WChar* WStrFindLastChar(const WChar* s, WChar c);
WChar* WStrFindAny(const WChar* s, const WChar* set);
uint32_t WParseDecimal(const WChar* s);
const WChar* WNullToEmpty(const WChar* s);

// Character sets. dst may equal src for the OEM/ANSI pair.
// (The Windows headers define these two names as macros for their own calls.)
#ifdef OemToAnsi
#undef OemToAnsi
#endif
#ifdef AnsiToOem
#undef AnsiToOem
#endif
void OemToAnsi(const char* src, char* dst);
void AnsiToOem(const char* src, char* dst);
// Converts into a shared kPathSize buffer (overwritten by the next call);
// a longer src is cut to kPathSize - 1 bytes.
char* OemToAnsiShared(const char* src);
// Whole string with terminator into at most units (bytes); true on success.
// On failure (too long, or refused by the system) dst holds an empty string,
// never an unterminated part.
bool AnsiToWide(const char* src, WChar* dst, size_t units);
bool WideToAnsi(const WChar* src, char* dst, size_t bytes);
// UTF-8 with the system's rules (malformed sequences become U+FFFD, unpaired
// surrogates are written as U+FFFD). Same contract as AnsiToWide.
bool Utf8ToWide(const char* src, WChar* dst, size_t units);
bool WideToUtf8(const WChar* src, char* dst, size_t bytes);
void WideToBytesLE(const WChar* src, uint8_t* dst, size_t units);
void BytesLEToWide(const uint8_t* src, WChar* dst, size_t units);
bool IsPlainAscii(const char* s);
bool IsPlainAsciiW(const WChar* s);

// Double-byte text in the ANSI code page.
void BuildLeadByteTable();
bool IsLeadByte(unsigned char c);
bool CodePageIsMultiByte();
// p + 2 at a lead byte, p + 1 otherwise (also at a lead byte that a cut-off
// string ends with, so the walk never skips the terminator).
const char* NextChar(const char* p);
const char* FindCharDbcs(const char* s, int c);
const char* FindLastCharDbcs(const char* s, int c);
// Tests only: pretend that first..last are the lead bytes of the ANSI code
// page. BuildLeadByteTable returns to the real table.
void SetLeadByteRangeForTesting(unsigned char first, unsigned char last);

// Absolute path of src into dst (kPathSize bytes); src is copied on failure.
void FullPathName(const char* src, char* dst);
