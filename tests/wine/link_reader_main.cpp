// Prints the fields of a shell link, one "name=value" line each:
//   link_reader.exe FILE.lnk
// Exit code 0, or 1 when the file cannot be loaded as a link.
#include <stdio.h>

#include "shell_link_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ShellLinkFields fields = ReadShellLinkFile(argv[1]);
  if (!fields.Loaded) return 1;
  printf("target=%s\narguments=%s\ndescription=%s\nworkdir=%s\nicon=%s,%d\n", fields.Target.c_str(),
         fields.Arguments.c_str(), fields.Description.c_str(), fields.WorkingFolder.c_str(),
         fields.IconFile.c_str(), fields.IconIndex);
  return 0;
}
