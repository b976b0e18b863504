// Names and times as the Win32 calls want them, shared by the file and
// folder services: UTF-16 names pass straight to the wide API, and file
// times (100-ns ticks since 1601) split into the system's two-word record.
#pragma once
#include <windows.h>

#include "platform/types.h"

static_assert(sizeof(wchar_t) == sizeof(WChar), "UTF-16 names pass straight to the wide API");

namespace sys {
namespace win32 {

inline const wchar_t* ToWide(const WChar* s) { return reinterpret_cast<const wchar_t*>(s); }

inline FILETIME ToFileTimeRecord(uint64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(value);
  ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return ft;
}

inline uint64_t FromFileTimeRecord(const FILETIME& ft) {
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace win32
}  // namespace sys
