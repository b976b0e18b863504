// Heap, code pages, locale-aware text operations and full path names: the
// few system services under the string helpers. The Win32 implementation
// calls the system; the POSIX one reproduces an English Windows installation
// (ANSI code page 1252, OEM code page 437) so that both builds behave alike.
#pragma once
#include <stdarg.h>
#include "platform/types.h"

namespace sys {

// The process heap, no flags. Allocation and resizing give nullptr when the
// heap refuses (resizing then leaves p untouched); HeapRelease ignores nullptr.
void* HeapAllocate(size_t n);
void* HeapReallocate(void* p, size_t n);
void HeapRelease(void* p);

enum class CodePage { Ansi, Oem, Utf8 };

// Converts the whole string, terminator included, into at most `units`
// UTF-16 units. False when it does not fit or the system refuses; dst is then
// unspecified (the caller in strings.cpp empties it).
bool MultiByteToWide(CodePage page, const char* src, WChar* dst, size_t units);
// The reverse, into at most `bytes` bytes. Characters the code page lacks
// become the system's default character (no default of our own is given).
bool WideToMultiByte(CodePage page, const WChar* src, char* dst, size_t bytes);

// Converts exactly n bytes between the OEM and ANSI code pages; dst may equal src.
void OemToAnsiBytes(const char* src, char* dst, size_t n);
void AnsiToOemBytes(const char* src, char* dst, size_t n);

// One ANSI character upper-cased with the user locale.
unsigned char UpperAnsiChar(unsigned char c);

// Locale comparison ignoring case, string sort (punctuation is significant),
// of aLength and bLength bytes: -1, 0 or 1.
int CompareAnsiNoCase(const char* a, size_t aLength, const char* b, size_t bLength);

// True when c starts a double-byte character in the ANSI code page.
bool IsAnsiLeadByte(unsigned char c);

// Absolute form of path into dst (size bytes). False when the system cannot
// make one or it does not fit; dst is then unspecified. The file need not exist.
bool AbsolutePath(const char* path, char* dst, size_t size);

// The Windows formatter: at most kPathSize - 1 characters into dst (which
// holds kPathSize bytes), always terminated. Returns the characters written.
size_t FormatText(char* dst, const char* format, va_list args);

}  // namespace sys
