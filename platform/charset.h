// Character sets: conversions between the OEM and ANSI code pages, UTF-16
// and UTF-8, and double-byte text in the ANSI code page.
#pragma once
#include "platform/types.h"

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
