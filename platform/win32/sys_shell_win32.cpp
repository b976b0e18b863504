// Shell services on Windows.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/sys_shell.h"
#include "platform/win32/system_library.h"

namespace sys {
namespace {

// The OLE library is loaded from the system folder when the first link is
// made, never imported: an imported DLL is looked for in the module's own
// folder first, a download folder where anything may lie.
struct OleLibrary {
  typedef HRESULT(WINAPI* InitializeFn)(void*);
  typedef void(WINAPI* UninitializeFn)();
  typedef HRESULT(WINAPI* CreateInstanceFn)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
  InitializeFn Initialize;
  UninitializeFn Uninitialize;
  CreateInstanceFn CreateInstance;
};

// Loaded once; nullptr when the system has no usable OLE library.
const OleLibrary* Ole() {
  // Static state makes the lookup happen once per process; a failed load leaves the pointers null
  // and is not retried.
  static OleLibrary ole = {nullptr, nullptr, nullptr};
  static bool tried = false;
  if (!tried) {
    tried = true;
    HMODULE library = LoadSystemLibrary("ole32.dll");
    if (library != nullptr) {
      ole.Initialize = FindProc<OleLibrary::InitializeFn>(library, "CoInitialize");
      ole.Uninitialize = FindProc<OleLibrary::UninitializeFn>(library, "CoUninitialize");
      ole.CreateInstance = FindProc<OleLibrary::CreateInstanceFn>(library, "CoCreateInstance");
    }
  }
  if (ole.Initialize == nullptr || ole.Uninitialize == nullptr || ole.CreateInstance == nullptr) return nullptr;
  return &ole;
}

}  // namespace

bool ShellStart(const ShellStartRequest& request, ProcessHandle* process) {
  SHELLEXECUTEINFOA info;
  MemFill(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  // NOCLOSEPROCESS asks for the started process's handle, which the caller releases with
  // CloseProcess; FLAG_DDEWAIT makes the call wait for any DDE conversation to finish before
  // returning.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (request.NoErrorUi) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.lpVerb = request.Verb;
  info.lpFile = request.File;
  info.lpParameters = request.Parameters;
  info.nShow = SW_SHOWNORMAL;
  *process = nullptr;
  // *process is cleared first, so a failure leaves it null; on success it may still be null when
  // no new process was started, which WaitForProcessEnd treats as already ended.
  if (!::ShellExecuteExA(&info)) return false;
  *process = info.hProcess;
  return true;
}

void WaitForInputIdle(ProcessHandle process, uint32_t milliseconds) {
  if (process != nullptr) ::WaitForInputIdle(static_cast<HANDLE>(process), milliseconds);
}

bool WaitForProcessEnd(ProcessHandle process, uint32_t milliseconds) {
  if (process == nullptr) return true;
  // Any result other than a timeout, a failed wait included, counts as ended.
  return ::WaitForSingleObject(static_cast<HANDLE>(process), milliseconds) != WAIT_TIMEOUT;
}

void CloseProcess(ProcessHandle process) {
  if (process != nullptr) ::CloseHandle(static_cast<HANDLE>(process));
}

void DropWindowMessage() {
  MSG msg;
  ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
}

void SleepMilliseconds(uint32_t milliseconds) { ::Sleep(milliseconds); }

bool HideWindowIfVisible(void* window) {
  HWND hwnd = static_cast<HWND>(window);
  // Returns true only when the window was actually hidden, so the caller knows whether to show it
  // again with ShowWindowNormal.
  if (hwnd == nullptr || !::IsWindow(hwnd) || !::IsWindowVisible(hwnd)) return false;
  ::ShowWindow(hwnd, SW_HIDE);
  return true;
}

void ShowWindowNormal(void* window) {
  if (window != nullptr) ::ShowWindow(static_cast<HWND>(window), SW_SHOWNORMAL);
}

bool DeleteFolderTree(const char* path) {
  // The shell's operation takes a list of names ending in an empty one.
  char names[kPathSize + 1];
  StrCopyBounded(names, path, kPathSize);
  // Writes a second terminator right after the first, turning the single name into a list that
  // holds one entry.
  names[StrLength(names) + 1] = 0;
  SHFILEOPSTRUCTA operation;
  MemFill(&operation, 0, sizeof(operation));
  operation.wFunc = FO_DELETE;
  operation.pFrom = names;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
  // An aborted operation counts as failure even when the call itself returns 0.
  return ::SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

// A null destination with DELAY_UNTIL_REBOOT schedules the file for deletion at the next system
// start; it is not removed now.
bool DeleteAtRestart(const char* name) { return ::MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE; }

bool SystemFolders(char* system, char* windows) {
  UINT n = ::GetSystemDirectoryA(system, kPathSize);
  UINT m = ::GetWindowsDirectoryA(windows, kPathSize);
  // A return of kPathSize or more is the size the buffer would need; both paths must fit,
  // otherwise both are emptied.
  bool ok = n > 0 && n < kPathSize && m > 0 && m < kPathSize;
  if (!ok) system[0] = windows[0] = 0;
  return ok;
}

bool SpecialFolderPath(SpecialFolder folder, char* path) {
  // The desktop folder is the default for any SpecialFolder value not tested below.
  int id = CSIDL_DESKTOPDIRECTORY;
  if (folder == SpecialFolder::Programs) id = CSIDL_PROGRAMS;
  if (folder == SpecialFolder::StartMenu) id = CSIDL_STARTMENU;
  if (folder == SpecialFolder::Startup) id = CSIDL_STARTUP;
  path[0] = 0;
  LPITEMIDLIST list = nullptr;
  if (::SHGetSpecialFolderLocation(nullptr, id, &list) != S_OK || list == nullptr) return false;
  char found[MAX_PATH];
  bool ok = ::SHGetPathFromIDListA(list, found) != FALSE;
  IMalloc* malloc = nullptr;
  // The item list is released through the shell's allocator whether or not the path lookup
  // succeeded.
  if (::SHGetMalloc(&malloc) == S_OK && malloc != nullptr) {
    malloc->Free(list);
    malloc->Release();
  }
  if (ok) StrCopyBounded(path, found, kPathSize);
  return ok;
}

bool SaveShellLink(const ShellLinkRequest& request) {
  const OleLibrary* ole = Ole();
  if (ole == nullptr) return false;
  // The result of Initialize is not checked; Uninitialize is called once on each path out.
  ole->Initialize(nullptr);
  IShellLinkA* link = nullptr;
  if (ole->CreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                          reinterpret_cast<void**>(&link)) != S_OK ||
      link == nullptr) {
    ole->Uninitialize();
    return false;
  }
  link->SetPath(request.Target);
  if (request.Description != nullptr) link->SetDescription(request.Description);
  if (request.IconFile != nullptr) link->SetIconLocation(request.IconFile, 0);
  if (request.Arguments != nullptr) link->SetArguments(request.Arguments);
  if (request.WorkingFolder != nullptr) link->SetWorkingDirectory(request.WorkingFolder);
  bool saved = false;
  IPersistFile* file = nullptr;
  if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK && file != nullptr) {
    WCHAR wide[MAX_PATH];
    // IPersistFile::Save takes a wide name, so LinkFile is converted from the ANSI code page; a
    // name too long for MAX_PATH fails the conversion, and the link is not saved.
    if (::MultiByteToWideChar(CP_ACP, 0, request.LinkFile, -1, wide, MAX_PATH) > 0)
      saved = file->Save(wide, TRUE) == S_OK;
    file->Release();
  }
  link->Release();
  ole->Uninitialize();
  return saved;
}

void NotifyFolderChanged(const char* folder) { ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr); }

}  // namespace sys
