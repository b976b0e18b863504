// Loads the OLE libraries of the browser view from the system folder.
#include "display/win32/ole_library.h"

#include "platform/strings.h"

namespace {

HMODULE LoadFromSystemFolder(const char* name) {
  char path[kPathSize];
  UINT n = ::GetSystemDirectoryA(path, kPathSize);
  if (n == 0 || n + StrLength(name) + 2 > kPathSize) return nullptr;
  if (path[n - 1] != '\\') StrAppend(path, "\\");
  StrAppend(path, name);
  // The library's own imports come from the system folder too: by the
  // restricted search where the system has it, by the library's folder first
  // elsewhere.
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  bool restrictable = kernel != nullptr && ::GetProcAddress(kernel, "SetDefaultDllDirectories") != nullptr;
  const DWORD kSearchSystem32 = 0x00000800;
  return ::LoadLibraryExA(path, nullptr, restrictable ? kSearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Fn>
bool Resolve(HMODULE library, const char* name, Fn& fn) {
  fn = library != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(library, name))) : nullptr;
  return fn != nullptr;
}

OleLibrary g_Ole;

bool LoadOle() {
  HMODULE ole32 = LoadFromSystemFolder("ole32.dll");
  HMODULE oleaut32 = LoadFromSystemFolder("oleaut32.dll");
  return Resolve(ole32, "OleInitialize", g_Ole.OleInitialize) &&
         Resolve(ole32, "OleUninitialize", g_Ole.OleUninitialize) &&
         Resolve(ole32, "CLSIDFromString", g_Ole.CLSIDFromString) &&
         Resolve(ole32, "CoCreateInstance", g_Ole.CoCreateInstance) &&
         Resolve(ole32, "CreateStreamOnHGlobal", g_Ole.CreateStreamOnHGlobal) &&
         Resolve(oleaut32, "SysAllocString", g_Ole.SysAllocString) &&
         Resolve(oleaut32, "SysFreeString", g_Ole.SysFreeString);
}

}  // namespace

const OleLibrary* Ole() {
  static int state = 0;   // 0 not tried, 1 loaded, -1 missing
  if (state == 0) state = LoadOle() ? 1 : -1;
  return state > 0 ? &g_Ole : nullptr;
}

void InitCommonControlsFromSystemFolder() {
  HMODULE comctl = LoadFromSystemFolder("comctl32.dll");
  void(WINAPI * init)() = nullptr;
  if (Resolve(comctl, "InitCommonControls", init)) init();
  if (comctl != nullptr) ::FreeLibrary(comctl);
}
