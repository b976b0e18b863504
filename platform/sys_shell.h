// Shell services: starting programs and documents through the shell and
// waiting for them, deleting folder trees, shell links and the special
// folders they go into. Win32 and POSIX implementations: the POSIX side
// (zorx and the native tests) deletes folder trees but never starts a
// program and never makes a link.
#pragma once
#include "platform/types.h"

namespace sys {

typedef void* ProcessHandle;

// One request to the shell. The file is started with the shell's rules:
// programs run, documents open in their handler, and "Install" asks an
// information file's handler to install it.
struct ShellStartRequest {
  const char* Verb;         // nullptr: the file type's default action
  const char* File;
  const char* Parameters;   // nullptr: none
  bool NoErrorUi;           // a failure shows no message of the shell's own
};
// False when the shell refuses. *process is the started process, nullptr
// when none is known (the file went to a program that was already running).
bool ShellStart(const ShellStartRequest& request, ProcessHandle* process);
// Waits until the process waits for input, at most milliseconds.
void WaitForInputIdle(ProcessHandle process, uint32_t milliseconds);
// Waits at most milliseconds; true when the process has ended or cannot be
// waited for.
bool WaitForProcessEnd(ProcessHandle process, uint32_t milliseconds);
void CloseProcess(ProcessHandle process);
// Removes one waiting window message of this thread without dispatching it.
void DropWindowMessage();
void SleepMilliseconds(uint32_t milliseconds);

// A top-level window: hidden when it was visible (true then), shown again.
bool HideWindowIfVisible(void* window);
void ShowWindowNormal(void* window);

// Deletes a folder with everything in it, silently, without asking and
// without keeping anything for undo. Links inside are removed, never followed.
bool DeleteFolderTree(const char* path);
// Asks the system to delete the file when it next starts.
bool DeleteAtRestart(const char* name);

// The system folder and the Windows folder (kPathSize bytes each, no
// trailing separator); false where there are none.
bool SystemFolders(char* system, char* windows);

enum class SpecialFolder { Programs, StartMenu, Startup, Desktop };
// The folder's path into path (kPathSize bytes); false when the system has none.
bool SpecialFolderPath(SpecialFolder folder, char* path);

struct ShellLinkRequest {
  const char* Target;
  const char* LinkFile;
  const char* Description;     // nullptr: none
  const char* Arguments;       // nullptr: none
  const char* IconFile;        // nullptr: none; index 0 otherwise
  const char* WorkingFolder;   // nullptr: none
};
// Writes a shell link file; true when it was saved.
bool SaveShellLink(const ShellLinkRequest& request);
// Tells the shell that the contents of folder changed.
void NotifyFolderChanged(const char* folder);

}  // namespace sys
