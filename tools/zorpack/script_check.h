// The script checker: runs the module's own script reader over an
// installer's script and says, line by line, which command each line is and
// what it does, or why the module passes over it. The module ignores a
// mistyped or misplaced command without a word; this is where a writer of
// installers learns of it.
#pragma once
#include <string>
#include <vector>

namespace zorpack {

struct ScriptNote {
  int Line;            // from 1; a line cut for length keeps its number
  bool Warning;        // a likely mistake
  std::string Text;
};

// script: the comment as the module reads it (ANSI code page).
std::vector<ScriptNote> CheckScript(const std::string& script);
// "LINE: text" or "LINE: warning: text", one note a line.
std::string FormatScriptNotes(const std::vector<ScriptNote>& notes);
// Reads FILE (UTF-8, as --comment takes it), prints the notes; 0 without
// warnings, 1 with warnings or when the file cannot be used.
int CheckScriptFile(const std::string& path);

}  // namespace zorpack
