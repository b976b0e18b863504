// Loads the OLE libraries of the browser view from the system folder.
#include "display/win32/ole_library.h"

#include "platform/win32/system_library.h"

namespace {

template <typename Fn>
bool Resolve(HMODULE library, const char* name, Fn& fn) {
  fn = sys::FindProc<Fn>(library, name);
  return fn != nullptr;
}

OleLibrary g_Ole;

bool LoadOle() {
  HMODULE ole32 = sys::LoadSystemLibrary("ole32.dll");
  HMODULE oleaut32 = sys::LoadSystemLibrary("oleaut32.dll");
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
  HMODULE comctl = sys::LoadSystemLibrary("comctl32.dll");
  void(WINAPI * init)() = nullptr;
  if (Resolve(comctl, "InitCommonControls", init)) init();
  if (comctl != nullptr) ::FreeLibrary(comctl);
}
