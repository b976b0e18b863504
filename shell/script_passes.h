// The passes over the script in the archive comment, and the actions that
// the dialog asks for around them.
#pragma once
#include "platform/types.h"

enum class ScriptPass : int {
  DialogTexts = 0,
  TempFolder = 1,
  Delete = 2,
  License = 3,
  Setup = 4,
  BeforeExtract = 5,
  AfterExtract = 6,
  Prepare = 7,
};

// window: the dialog the pass works on, or nullptr.
void RunScriptPass(ScriptPass pass, void* window);
// Remembers the destination in the registry when the script asks for it.
void SaveDestination(const char* dest);
// Removes the temporary destination that this run created, in temporary mode.
void RemoveTempFolder();
