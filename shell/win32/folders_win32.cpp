// Stand-in folder creation until the output-file layer exists.
#include <windows.h>

#include "platform/strings.h"
#include "shell/extraction_driver.h"

// Creates each parent folder, ignoring failures, then path itself; true if made or already
// present, else *error holds the system code.
bool CreateFolderTree(const char* path, uint32_t* error) {
  char part[kPathSize];
  StrCopyBounded(part, path, sizeof(part));
  for (char* p = part; *p != 0; p++) {
    // Skips a leading separator and one after a drive colon: "C:\a\b" makes "C:\a" here, then
    // "C:\a\b" below.
    if ((*p == '\\' || *p == '/') && p > part && p[-1] != ':') {
      char saved = *p;
      *p = 0;
      ::CreateDirectoryA(part, nullptr);
      *p = saved;
    }
  }
  if (::CreateDirectoryA(part, nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return true;
  *error = ::GetLastError();
  return false;
}
