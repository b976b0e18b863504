// User-interface libraries, always loaded from the system folder.
#include "shell/ui_components.h"

#include <shlobj.h>

#include "platform/strings.h"
#include "shell/win32/dialog_layout.h"

namespace {
// Held from PrepareUiComponents until ReleaseUiComponents, which frees each handle that is not
// null and sets it back to null, so a second release does nothing.
HMODULE g_RichEdit1 = nullptr;
HMODULE g_RichEdit2 = nullptr;
// The shell's allocator from SHGetMalloc, handed out untyped by ShellAllocator; null when
// SHGetMalloc failed or after ReleaseUiComponents.
IMalloc* g_ShellMalloc = nullptr;

void InitCommonControlsFromSystem() {
  // comctl32 is loaded only for the InitCommonControlsEx call and freed again at the end; a failed
  // load skips the call.
  HMODULE comctl = LoadSystemLibrary("comctl32.dll");
  if (comctl == nullptr) return;
  typedef BOOL(WINAPI * InitFn)(const void*);
  InitFn init = reinterpret_cast<InitFn>(reinterpret_cast<void*>(::GetProcAddress(comctl, "InitCommonControlsEx")));
  if (init != nullptr) {
    // Laid out like INITCOMMONCONTROLSEX: the size 8 counts its two DWORD fields.
    struct {
      DWORD size;
      DWORD classes;
    } icc = {8, 0x7FF};
    init(&icc);
  }
  ::FreeLibrary(comctl);
}
}  // namespace

HMODULE LoadSystemLibrary(const char* name) {
  char path[kPathSize];
  UINT n = ::GetSystemDirectoryA(path, kPathSize);
  // Room for the folder, a backslash and the terminator: a 19-byte folder and "comctl32.dll" need
  // 19 + 12 + 2 bytes. A result of 0 is a failed call; a longer path is refused rather than cut.
  if (n == 0 || n + StrLength(name) + 2 > kPathSize) return nullptr;
  if (path[n - 1] != '\\') StrAppend(path, "\\");
  StrAppend(path, name);
  // The DLL's own imports must come from the system folder too: where the
  // search can be restricted, to the system folder; elsewhere the DLL's
  // folder (the system folder) is searched first for them.
  static int searchRestrictable = -1;
  // -1 until first checked, then 1 when kernel32 exports SetDefaultDllDirectories, else 0; the
  // check runs once per run.
  if (searchRestrictable < 0) {
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    searchRestrictable = kernel != nullptr && ::GetProcAddress(kernel, "SetDefaultDllDirectories") != nullptr;
  }
  const DWORD kSearchSystem32 = 0x00000800;
  return ::LoadLibraryExA(path, nullptr, searchRestrictable ? kSearchSystem32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

void PrepareUiComponents() {
  g_RichEdit1 = LoadSystemLibrary("riched32.dll");
  g_RichEdit2 = LoadSystemLibrary("riched20.dll");
  InitCommonControlsFromSystem();
  if (::SHGetMalloc(&g_ShellMalloc) != S_OK) g_ShellMalloc = nullptr;
}

void ReleaseUiComponents() {
  if (g_RichEdit1 != nullptr) ::FreeLibrary(g_RichEdit1);
  if (g_RichEdit2 != nullptr) ::FreeLibrary(g_RichEdit2);
  g_RichEdit1 = g_RichEdit2 = nullptr;
  if (g_ShellMalloc != nullptr) g_ShellMalloc->Release();
  g_ShellMalloc = nullptr;
}

void* ShellAllocator() { return g_ShellMalloc; }

void DialogHook(HWND window, UINT message, WPARAM, const char* templateName) {
  // Called first by each dialog procedure with every message. WM_SETFONT reaches a dialog before
  // WM_INITDIALOG, so the mirroring is done before the layout.
  if (message == WM_SETFONT) MirrorDialogIfRightToLeft(window);
  else if (message == WM_INITDIALOG) InitDialogLayout(window, templateName);
}

void EnableControl(HWND dialog, int id, bool enable) {
  ::EnableWindow(::GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

namespace {
ModuleArtwork g_Artwork = {nullptr, nullptr};
}  // namespace

void LoadArtwork() {
  // Both come from the module's own resources; a missing one leaves its field null, which
  // ReleaseArtwork skips.
  HINSTANCE self = ::GetModuleHandleA(nullptr);
  g_Artwork.Icon = ::LoadIconA(self, MAKEINTRESOURCEA(100));
  g_Artwork.Bitmap = ::LoadBitmapA(self, MAKEINTRESOURCEA(101));
}

void ReleaseArtwork() {
  if (g_Artwork.Icon != nullptr) ::DestroyIcon(g_Artwork.Icon);
  if (g_Artwork.Bitmap != nullptr) ::DeleteObject(g_Artwork.Bitmap);
  g_Artwork.Icon = nullptr;
  g_Artwork.Bitmap = nullptr;
}

const ModuleArtwork& Artwork() { return g_Artwork; }
