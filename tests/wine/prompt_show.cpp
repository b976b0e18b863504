// Shows the next-volume prompt on its own, for the Wine test that drives it
// through its controls and for its screenshot, until an installer can reach
// it by itself:
//
//   prompt_show.exe NAME
//
// Prints the name that the prompt gives back (after OK) and ends with 0, or
// ends with 1 when it was cancelled.
#include <windows.h>

#include <cstdio>

#include "platform/charset.h"
#include "platform/strings.h"
#include "shell/win32/prompts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: prompt_show.exe NAME\n");
    return 2;
  }
  BuildLeadByteTable();
  char name[kPathSize];
  StrCopyBounded(name, argv[1], kPathSize);
  if (!AskNextVolume(name)) return 1;
  std::printf("%s\n", name);
  return 0;
}
