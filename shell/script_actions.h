// The script's actions that reach outside the dialog: programs to run, files
// to delete, shortcuts to make and the remembered destination. The script
// decides when each is due; an implementation of this interface carries it out.
#pragma once
#include "platform/types.h"

enum : size_t { kShortcutFields = 6 };

class ScriptActions {
 public:
  virtual ~ScriptActions() {}
  // Presetup (presetup true, before the extraction) or Setup (after it).
  // command holds the program and its parameters; it may be changed in place
  // (kScriptLineSize bytes).
  virtual void RunProgram(char* command, bool presetup) = 0;
  // Deletes the files and folders matching value in the current folder.
  virtual void DeleteMatching(const char* value) = 0;
  // Location, target and arguments, subfolder, description, name, icon.
  virtual void MakeShortcut(const char* const fields[kShortcutFields]) = 0;
  // Replaces path (kPathSize bytes) by the destination remembered for it, if any.
  virtual void LoadSavedDestination(char* path) = 0;
  // The temporary folder that this run chose as its destination; it does
  // not exist yet.
  virtual void TempFolderChosen(const char* path) = 0;
};

// The actions of the module itself.
ScriptActions& ModuleScriptActions();
