// The script actions' handling of command texts from archive comments, on
// arbitrary bytes: what a Setup or Presetup command starts, the shortcut's
// target, arguments and file name, the registry value name and the drive-root
// test. No crash, no read or write outside the buffers, and the pieces stay
// within the text they came from. Nothing is started, deleted or written:
// the native build has no shell.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "platform/charset.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "shell/delete_matching.h"
#include "shell/run_program.h"
#include "shell/saved_destination.h"
#include "shell/sfx_settings.h"
#include "shell/shortcuts.h"

namespace {

// Script values reach the actions with up to 4095 characters.
const size_t kValueSize = 4096;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = false;
  if (!once) {
    BuildLeadByteTable();
    once = true;
  }
  if (size == 0) return 0;
  uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, strnlen(text.c_str(), kValueSize - 1));
  if (flags & 0x10) SetLeadByteRangeForTesting(0x81, 0xFE);

  MemFill(&Settings, 0, sizeof(Settings));
  if (flags & 0x02) StrCopy(Settings.SetupParams, "/quiet");
  Settings.TempMode = (flags & 0x04) != 0;

  char command[kValueSize];
  memcpy(command, text.c_str(), text.size() + 1);
  ProgramStart start;
  if (PrepareProgramStart(command, (flags & 0x01) != 0, &start)) {
    Check(StrLength(start.Program) < kPathSize);
    Check(start.CutCommand == command);
    bool inCommand = start.Parameters >= command && start.Parameters <= command + text.size();
    Check(inCommand || start.Parameters == Settings.SetupParams || start.Parameters[0] == 0);
    HandlerStartPause(start, (flags & 0x01) != 0, Settings.TempMode);
  }

  char target[kPathSize];
  char arguments[kPathSize];
  SplitShortcutTarget(text.c_str(), target, arguments);
  Check(StrLength(target) < kPathSize && StrLength(arguments) < kPathSize);
  char linkFile[kPathSize];
  if (ShortcutFileName("L\\", (flags & 0x08) ? text.c_str() : "", text.c_str(), linkFile))
    Check(StrLength(linkFile) < kPathSize);

  char name[kPathSize];
  RegistryValueName(text.c_str(), name);
  Check(StrFindAny(name, ":\\/") == nullptr);
  IsDriveOrShareRoot(target);
  if (flags & 0x10) BuildLeadByteTable();
  return 0;
}
