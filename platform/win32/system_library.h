// DLLs that the module does not import are loaded from the system folder
// only: an installer runs from download folders, where a planted DLL named
// like a system one must never be picked up.
#pragma once
#include <windows.h>

namespace sys {

// The DLL `name` ("advapi32.dll") from the system folder, with its own
// imports taken from there too; null when it cannot be loaded.
HMODULE LoadSystemLibrary(const char* name);

// The export `name` of `module` as a function pointer of type Fn, or null.
template <typename Fn>
Fn FindProc(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace sys
