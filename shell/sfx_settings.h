// The process-wide settings of one run: from the command line, the script
// in the archive comment and the user's answers.
#pragma once
#include "platform/types.h"

struct SfxSettings {
  // Command line.
  char DestPath[kPathSize];
  char Password[kPasswordSize];
  char SetupParams[kPathSize];
  int32_t SilentLevel;
  bool SilentFromCommandLine;
  bool Elevated;
  char ModuleName[kPathSize];
  // Script.
  char* DialogText;
  char* LicenseText;
  char ScriptPath[kPathSize];
  bool OverwriteAll;
  bool SkipAll;
  bool TempMode;
  bool TempModeDeclined;
  bool SavePath;
  // Dialog.
  char* CommentText;
  uint32_t CommentLength;
  intptr_t ElevatedChild;   // process handle of the elevated copy, 0 when none
  // Prompts.
  char PasswordEntry[kPasswordSize];
};

extern SfxSettings Settings;
