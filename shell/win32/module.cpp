// Start-up and exit of the module.
#include "shell/module.h"

#include <windows.h>

#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/sys_process.h"
#include "platform/texts.h"
#include "extract/job_crypt.h"
#include "shell/command_line.h"
#include "shell/message_catalogue.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"
#include "shell/ui_components.h"
#include "shell/win32/dialog_layout.h"
#include "shell/win32/install_dialog.h"

namespace {


// The module starts from users' download folders, where a planted DLL with a
// system name would otherwise be found first: from here on, DLLs load from
// the system folder only. Systems without that restriction (before the update
// that brought SetDefaultDllDirectories) at least drop the current folder
// from the search. Either way the DLLs that system DLLs load by bare name on
// demand (themes, window composition, alpha blending, version resources, text
// layout, ...) are loaded now from the system folder and kept, so that such a
// load finds them already loaded: on the older systems nothing else protects
// those loads, and not every loader honours the restriction (Wine's
// delay-loaded imports do not).
void RestrictDllSearchToSystem() {
  typedef BOOL(WINAPI * SetDirsFn)(DWORD);
  typedef BOOL(WINAPI * SetDllDirFn)(const char*);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  SetDirsFn setDirs = nullptr;
  SetDllDirFn setDllDir = nullptr;
  if (kernel != nullptr) {
    setDirs = reinterpret_cast<SetDirsFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDefaultDllDirectories")));
    setDllDir = reinterpret_cast<SetDllDirFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "SetDllDirectoryA")));
  }
  const DWORD kSearchSystem32 = 0x00000800;
  bool restricted = setDirs != nullptr && setDirs(kSearchSystem32) != FALSE;
  if (!restricted && setDllDir != nullptr) setDllDir("");
  static const char* const kLoadedOnDemand[] = {
      "uxtheme.dll", "dwmapi.dll", "msimg32.dll", "version.dll",
      "usp10.dll",   "cryptbase.dll", "propsys.dll"};
  for (const char* name : kLoadedOnDemand) LoadSystemLibrary(name);
}

// The front end of the reporting operations while no dialog exists.
class ModuleReportSink : public ReportSink {
 public:
  // No window to show lines in before the dialog exists (nor after it).
  void AppendLogText(bool, const char*) override {}
  bool AskRetryWrite(const char* message) override {
    return ::MessageBoxA(nullptr, message, LoadText(kTextError), MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
  }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override { ::ExitProcess(static_cast<UINT>(code)); }
};
ModuleReportSink g_Sink;

void ReadCommandLine() {
  const char* line = ::GetCommandLineA();
  if (line == nullptr) return;
  ParseCommandLine(line, Settings);
  sys::SetEnvironment("sfxcmd", line);
}

void ReadModuleName() {
  DWORD n = ::GetModuleFileNameA(nullptr, Settings.ModuleName, kPathSize - 1);
  if (n >= kPathSize - 1) n = kPathSize - 1;
  Settings.ModuleName[n] = 0;
  sys::SetEnvironment("sfxname", Settings.ModuleName);
}

// Waits for the elevated copy without dispatching this thread's messages,
// so that nothing of the finished dialog runs again meanwhile.
void WaitForElevatedChild() {
  HANDLE child = reinterpret_cast<HANDLE>(Settings.ElevatedChild);
  if (child == nullptr) return;
  MSG msg;
  while (::WaitForSingleObject(child, 10) == WAIT_TIMEOUT) {
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  ::CloseHandle(child);
  Settings.ElevatedChild = 0;
}

[[noreturn]] void RunExitSequence() {
  MemWipe(Settings.PasswordEntry, sizeof(Settings.PasswordEntry));
  MemWipe(Settings.Password, sizeof(Settings.Password));
  ForgetDerivedKeys();
  MemFree(Settings.CommentText);
  Settings.CommentText = nullptr;
  ReleaseArtwork();
  if (ErrorState::Code() == ExitCode::Success && GetRunState() != RunState::Normal)
    ErrorState::SetCode(ExitCode::UserBreak);
  SetRunState(RunState::Closed);
  WaitForElevatedChild();
  sys::ExitProcess(static_cast<int>(ErrorState::Code()));
}

}  // namespace

void ModuleMain() {
  RestrictDllSearchToSystem();
  BuildLeadByteTable();
  SetReportSink(&g_Sink);
  ReadCommandLine();
  ReadModuleName();
  LoadArtwork();
  PrepareUiComponents();
  LoadCatalogue(Settings.ModuleName);
  DetectLayout();
  RunInstallDialog();
  ReleaseUiComponents();
  RemoveTempFolder();
  RunExitSequence();
}
