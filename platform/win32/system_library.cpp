#include "platform/win32/system_library.h"

#include "platform/strings.h"

namespace sys {
namespace {

// -1 until asked: whether LoadLibraryEx can restrict a DLL's own imports to
// the system folder (systems with SetDefaultDllDirectories).
int g_SearchRestrictable = -1;

bool SearchRestrictable() {
  if (g_SearchRestrictable < 0) {
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    g_SearchRestrictable = kernel != nullptr && ::GetProcAddress(kernel, "SetDefaultDllDirectories") != nullptr;
  }
  return g_SearchRestrictable != 0;
}

}  // namespace

HMODULE LoadSystemLibrary(const char* name) {
  const UINT kSize = MAX_PATH + 32;
  char path[kSize];
  UINT n = ::GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || n + StrLength(name) + 2 > kSize) return nullptr;
  if (path[n - 1] != '\\') StrAppend(path, "\\");
  StrAppend(path, name);
  // Where the search cannot be restricted, the DLL's own folder (the system
  // folder) is searched first for its imports.
  const DWORD kSearchSystem32 = 0x00000800;
  return ::LoadLibraryExA(path, nullptr, SearchRestrictable() ? kSearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace sys
