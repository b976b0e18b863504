// What the script in the archive comment needs from its surroundings: the
// dialog windows it changes, the questions it asks, and the few system
// services its values depend on. The module gives it the real dialog and
// system; tests and zorpack's script checker give it stand-ins of their own.
#pragma once
#include "platform/types.h"

class ScriptHost {
 public:
  virtual ~ScriptHost() {}

  // Window side. window is the dialog the pass runs for (nullptr for the
  // pass after the extraction's setup programs).
  virtual void SetCaption(void* window, const char* text) = 0;
  // The text of the destination field.
  virtual void SetDestination(void* window, const char* path) = 0;
  // One more entry in the destination field's list.
  virtual void AddDestinationChoice(void* window, const char* path) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool AskYesNo(void* window, const char* question, const char* caption) = 0;
  // Ends the installation dialog (the user declined to go on).
  virtual void EndDialog(void* window) = 0;

  // System side.
  // Expands %NAME% references into dst (size bytes); false when it does not fit.
  virtual bool ExpandEnvironment(const char* src, char* dst, size_t size) = 0;
  // The system's program-files folder as the registry records it.
  virtual bool ReadProgramFilesDir(char* dst, size_t size) = 0;
  // The folder for temporary files, with a trailing backslash.
  virtual bool TempFolder(char* dst, size_t size) = 0;
  virtual bool PathExists(const char* path) = 0;
};

// The system side through the platform layer; the window side is left to
// the dialog that derives from it.
class SystemScriptHost : public ScriptHost {
 public:
  bool ExpandEnvironment(const char* src, char* dst, size_t size) override;
  bool ReadProgramFilesDir(char* dst, size_t size) override;
  bool TempFolder(char* dst, size_t size) override;
  bool PathExists(const char* path) override;
};
