// The installation script in the archive comment. Each line is a command
// (a keyword, optionally "=" and a value) or ignored text; the script is run
// again at several points of the installation dialog's life, and each
// command acts only at its own points (passes).
#pragma once
#include "platform/types.h"
#include "shell/script_actions.h"
#include "shell/script_host.h"
#include "shell/script_passes.h"
#include "shell/sfx_settings.h"

enum : size_t {
  kScriptLineSize = 4096,       // one line's name or value, terminator included
  kScriptBlockSize = 65536,     // a Text or License block, terminator included
  kScriptBlockLimit = 65531,    // its characters before the last line's CR LF
  kScriptQuestionLimit = 2048,  // the TempMode question
};

enum class ScriptKeyword : int {
  Delete = 0,
  Text,
  Title,
  Path,
  Silent,
  Overwrite,
  Setup,
  TempMode,
  License,
  Presetup,
  Shortcut,
  SavePath,
  Count,
  None = -1,
};

// The keyword that name is, compared whole and without regard to case; None
// when it is none. Names are not trimmed: " Path" is no keyword.
ScriptKeyword FindScriptKeyword(const char* name);
const char* ScriptKeywordName(ScriptKeyword keyword);
// Whether keyword acts in pass.
bool ScriptKeywordActsIn(ScriptKeyword keyword, ScriptPass pass);
// Whether the command reads the lines after it as a block of text.
bool ScriptKeywordReadsBlock(ScriptKeyword keyword, bool hasEquals);

// Reads one line of text into name (the part before the first '=') and
// value (the part after it, with %NAME% references expanded through
// expander). Without a value buffer the whole line goes into name and
// nothing is expanded. A line longer than size - 1 characters is cut there
// (*overflow set) and its rest is the next line. Returns the position after
// the line and its line break, or nullptr at the end of the text.
const char* NextScriptLine(const char* text, char* name, char* value, size_t size, bool* overflow,
                           bool* hasEquals, ScriptHost* expander);

// Copies the comma-separated field at position into out (size bytes); double
// quotes group, "" is a literal quote. Returns the position of the next
// field, or nullptr when position was nullptr or at the end of the text.
const char* NextField(const char* position, char* out, size_t size);

// The lines from position up to a line starting with '}' (leading '{' lines
// skipped, trailing spaces dropped, each line ended by CR LF), at most
// kScriptBlockLimit characters before the last CR LF. A new heap string
// (kScriptBlockSize bytes) that the caller frees.
char* ReadScriptBlock(const char* position);

// In place: backslash-n becomes a line feed, two backslashes one.
void UnescapeMessage(char* text);

class SfxScript {
 public:
  SfxScript(SfxSettings& settings, ScriptHost& host, ScriptActions& actions)
      : Settings(settings), Host(host), Actions(actions) {}
  // Scans text (nullptr: nothing happens) and carries out every command that
  // acts in pass, in the order of the text.
  void Run(void* window, const char* text, ScriptPass pass);

 private:
  struct Line;
  void Execute(ScriptKeyword keyword, Line& line, void* window, ScriptPass pass);
  void ApplySilent(const char* value);
  void ApplyOverwrite(const char* value);
  void AppendDialogText(const char* text);
  void SetDefaultPath(void* window, const char* value);
  void PrepareTempFolder(void* window, Line& line);

  SfxSettings& Settings;
  ScriptHost& Host;
  ScriptActions& Actions;
  // Settings.DialogText's length and allocated size while this script joins
  // Text lines to it; a room of 0 means not known yet.
  size_t DialogTextLength = 0;
  size_t DialogTextRoom = 0;
};
