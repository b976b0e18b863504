// Shell services on POSIX: folder trees can be deleted; there is no shell
// to start programs or documents with, no windows and no shell links.
#define _XOPEN_SOURCE 700
#include <ftw.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/posix_names.h"
#include "platform/sys_shell.h"

namespace sys {
namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path) == 0 ? 0 : -1; }

}  // namespace

bool ShellStart(const ShellStartRequest&, ProcessHandle* process) {
  *process = nullptr;
  return false;
}
void WaitForInputIdle(ProcessHandle, uint32_t) {}
bool WaitForProcessEnd(ProcessHandle, uint32_t) { return true; }
void CloseProcess(ProcessHandle) {}
void DropWindowMessage() {}

void SleepMilliseconds(uint32_t milliseconds) {
  struct timespec ts;
  ts.tv_sec = milliseconds / 1000;
  ts.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

bool HideWindowIfVisible(void*) { return false; }
void ShowWindowNormal(void*) {}

bool DeleteFolderTree(const char* path) {
  posix::NarrowPath name(path);
  if (!name.Ok) return false;
  // Depth first, and a link is removed as the link itself.
  return ::nftw(name.Path, RemoveOne, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

bool DeleteAtRestart(const char*) { return false; }

bool SystemFolders(char* system, char* windows) {
  system[0] = windows[0] = 0;
  return false;
}

bool SpecialFolderPath(SpecialFolder, char* path) {
  path[0] = 0;
  return false;
}

bool SaveShellLink(const ShellLinkRequest&) { return false; }
void NotifyFolderChanged(const char*) {}

}  // namespace sys
