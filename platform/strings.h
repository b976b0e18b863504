// Narrow (ANSI code page) and UTF-16 string helpers: length, copy, search,
// comparison, formatting, number parsing, and full path names. Character
// sets and double-byte scanning: platform/charset.h.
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
// Byte identity, no ordering: true when both strings are the same bytes.
bool StrEqual(const char* a, const char* b);
// The same over at most n bytes (a common terminator ends the comparison).
bool StrEqualN(const char* a, const char* b, size_t n);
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

// Absolute path of src into dst (kPathSize bytes); src is copied on failure.
void FullPathName(const char* src, char* dst);
