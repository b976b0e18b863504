// Text services of the Windows build: the process heap and the code-page,
// locale and path calls of kernel32 and user32.
#include <windows.h>

#include "platform/sys_text.h"

namespace sys {
namespace {

UINT CodePageId(CodePage page) {
  switch (page) {
    case CodePage::Oem: return CP_OEMCP;
    case CodePage::Utf8: return CP_UTF8;
    case CodePage::Ansi: break;
  }
  return CP_ACP;
}

// The system takes int lengths; larger buffers are simply used in part.
int ClampToInt(size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

typedef BOOL(WINAPI* ByteConverter)(LPCSTR, LPSTR, DWORD);

// The Buff variants take a count (up to 32 bits at a time) and allow dst == src.
void ConvertBytes(ByteConverter convert, const char* src, char* dst, size_t n) {
  while (n != 0) {
    DWORD chunk = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    convert(src, dst, chunk);
    src += chunk;
    dst += chunk;
    n -= chunk;
  }
}

}  // namespace

void* HeapAllocate(size_t n) { return ::HeapAlloc(::GetProcessHeap(), 0, n); }

void* HeapReallocate(void* p, size_t n) { return ::HeapReAlloc(::GetProcessHeap(), 0, p, n); }

void HeapRelease(void* p) {
  if (p != nullptr) ::HeapFree(::GetProcessHeap(), 0, p);
}

bool MultiByteToWide(CodePage page, const char* src, WChar* dst, size_t units) {
  if (units == 0) return false;
  return ::MultiByteToWideChar(CodePageId(page), 0, src, -1, reinterpret_cast<wchar_t*>(dst),
                               ClampToInt(units)) != 0;
}

bool WideToMultiByte(CodePage page, const WChar* src, char* dst, size_t bytes) {
  if (bytes == 0) return false;
  return ::WideCharToMultiByte(CodePageId(page), 0, reinterpret_cast<const wchar_t*>(src), -1, dst,
                               ClampToInt(bytes), nullptr, nullptr) != 0;
}

void OemToAnsiBytes(const char* src, char* dst, size_t n) { ConvertBytes(::OemToCharBuffA, src, dst, n); }

void AnsiToOemBytes(const char* src, char* dst, size_t n) { ConvertBytes(::CharToOemBuffA, src, dst, n); }

unsigned char UpperAnsiChar(unsigned char c) {
  // With a zero high word CharUpperA takes the argument as one character and
  // returns the result in the low byte.
  ULONG_PTR result = reinterpret_cast<ULONG_PTR>(::CharUpperA(reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(c))));
  return static_cast<unsigned char>(result & 0xFF);
}

int CompareAnsiNoCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  int result = ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, a, ClampToInt(aLength),
                                b, ClampToInt(bLength));
  if (result == CSTR_EQUAL) return 0;
  if (result == CSTR_GREATER_THAN) return 1;
  return -1;  // less, or a refusal, which must not read as equal
}

bool IsAnsiLeadByte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }

bool AbsolutePath(const char* path, char* dst, size_t size) {
  if (size == 0) return false;
  DWORD n = ::GetFullPathNameA(path, static_cast<DWORD>(ClampToInt(size)), dst, nullptr);
  // A result at least as large as the buffer is the size it would need.
  return n != 0 && n < size;
}

size_t FormatText(char* dst, const char* format, va_list args) {
  // The formatter writes at most 1024 bytes; a spare margin and a bounded
  // copy make sure that dst never receives more than it holds.
  char buffer[kPathSize + 64];
  int n = ::wvsprintfA(buffer, format, args);
  buffer[kPathSize - 1] = 0;
  size_t length = n < 0 ? 0 : static_cast<size_t>(n);
  if (length > kPathSize - 1) length = kPathSize - 1;
  for (size_t i = 0; i < length; ++i) dst[i] = buffer[i];
  dst[length] = 0;
  return length;
}

}  // namespace sys
