#include "shell/run_program.h"

#include "extract/path_names.h"
#include "platform/strings.h"
#include "platform/sys_dir.h"
#include "shell/sfx_settings.h"

namespace {

// Longer commands are not run at all.
const size_t kMaxCommandLength = 1013;

const uint32_t kIdleWait = 2000;
const uint32_t kWaitSlice = 10;
const uint32_t kPauseTempSetup = 7000;
const uint32_t kPausePresetup = 200;
const uint32_t kPauseSetup = 1000;

bool IsFile(const char* name) {
  uint32_t attributes = sys::GetAttributesNarrow(name);
  return attributes != sys::kNoAttributes && (attributes & sys::kAttributeDirectory) == 0;
}

// A name without any folder or drive: the shell would look for it in the
// module's own folder first.
bool IsBareName(const char* name) { return name[0] != 0 && StrFindAny(name, "\\/:") == nullptr; }

// Joins folder and name into out (kPathSize bytes); false when too long.
bool JoinPath(const char* folder, const char* name, const char* suffix, char* out) {
  size_t length = StrLength(folder);
  bool separator = length > 0 && !IsPathSeparator(folder[length - 1]);
  if (length + (separator ? 1 : 0) + StrLength(name) + StrLength(suffix) >= kPathSize) return false;
  StrCopy(out, folder);
  if (separator) StrAppend(out, "\\");
  StrAppend(out, name);
  StrAppend(out, suffix);
  return true;
}

// name, then name.exe, in folder: the full path of the first that is a file.
bool FindInFolder(const char* folder, const char* name, char* out) {
  static const char* const kSuffixes[] = {"", ".exe"};
  for (const char* suffix : kSuffixes) {
    char candidate[kPathSize];
    if (JoinPath(folder, name, suffix, candidate) && IsFile(candidate)) {
      FullPathName(candidate, out);
      return true;
    }
  }
  return false;
}

// A bare name that is not in the current folder: the system's own folders
// only, never the folder the module was started from.
bool FindBareName(const char* name, char* out) {
  char system[kPathSize];
  char windows[kPathSize];
  if (FindInFolder(".", name, out)) return true;
  if (!sys::SystemFolders(system, windows)) return false;
  return FindInFolder(system, name, out) || FindInFolder(windows, name, out);
}

// The parameters start after the first space outside quotes (which ends the
// program) or at a '/' (which does not). A closing quote counts as a space.
const char* SplitParameters(char* command) {
  for (char* p = command; *p != 0; ++p) {
    if (*p == '"') {
      char* close = StrFindChar(p + 1, '"');
      if (close != nullptr) {
        *close = ' ';
        p = close;
      }
    }
    if (*p == ' ') {
      *p = 0;
      return p + 1;
    }
    if (p[1] == '/') return p + 1;
  }
  return "";
}

}  // namespace

bool PrepareProgramStart(char* command, bool presetup, ProgramStart* start) {
  if (StrLength(command) > kMaxCommandLength) return false;
  const char* program = command[0] == '"' ? command + 1 : command;
  start->Parameters = SplitParameters(command);
  start->CutCommand = command;
  if (Settings.SetupParams[0] != 0) start->Parameters = Settings.SetupParams;
  StrCopy(start->Program, program);
  start->Install = ExtensionIs(program, "inf");
  start->IsExe = ExtensionIs(program, "exe");
  start->Resolved = false;
  if (IsFile(program)) {
    FullPathName(program, start->Program);
    start->Resolved = true;
  } else if (presetup) {
    char withExe[kPathSize];
    if (!JoinPath("", program, ".exe", withExe) || !IsFile(withExe)) return false;
    FullPathName(withExe, start->Program);
    start->Resolved = true;
    start->IsExe = true;
  } else if (IsBareName(program)) {
    if (!FindBareName(program, start->Program)) return false;
    start->Resolved = true;
    start->IsExe = ExtensionIs(start->Program, "exe");
  }
  return true;
}

uint32_t HandlerStartPause(const ProgramStart& start, bool presetup, bool tempMode) {
  if (start.IsExe) return 0;
  if (presetup) return kPausePresetup;
  return tempMode ? kPauseTempSetup : kPauseSetup;
}

void WaitForProcess(sys::ProcessHandle process) {
  while (!sys::WaitForProcessEnd(process, kWaitSlice)) sys::DropWindowMessage();
}

void RunProgram(char* command, bool presetup, void* mainWindow) {
  ProgramStart start;
  if (!PrepareProgramStart(command, presetup, &start)) return;
  sys::ShellStartRequest request;
  request.Verb = start.Install ? "Install" : nullptr;
  request.File = start.Program;
  request.Parameters = start.Parameters[0] != 0 ? start.Parameters : nullptr;
  request.NoErrorUi = true;
  sys::ProcessHandle process = nullptr;
  if (!sys::ShellStart(request, &process)) {
    // Once more, letting the shell explain a failure. A file found on disk
    // stays the one started: the bare text would let the shell search again.
    request.NoErrorUi = false;
    if (!start.Resolved) request.File = start.CutCommand;
    if (!sys::ShellStart(request, &process)) return;
  }
  bool hidden = false;
  if (Settings.TempMode || presetup) {
    hidden = sys::HideWindowIfVisible(mainWindow);
    sys::WaitForInputIdle(process, kIdleWait);
    WaitForProcess(process);
  }
  sys::CloseProcess(process);
  uint32_t pause = HandlerStartPause(start, presetup, Settings.TempMode);
  if (pause > 0) sys::SleepMilliseconds(pause);
  if (hidden) sys::ShowWindowNormal(mainWindow);
}
