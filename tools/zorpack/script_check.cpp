/*
 * Checks a self-extractor comment script by running it through the module's own script reader and
 * reporting, line by line, what each command does and which lines the module will ignore or read
 * differently than expected. CheckHost plays Windows: it expands variables from a fixed table,
 * records names it cannot expand, and keeps what a command did to the dialog. For each keyword
 * line, CommandDescriber reruns that command alone, with zeroed settings, in the pass where the
 * keyword acts, and reads the result back from the settings and the host. FindBlock finds the text
 * lines a block-reading command takes, so those lines are not flagged as stray text.
 * CheckScriptFile reads and converts the file, prints the notes and returns 1 when any note is a
 * warning.
 */
#include "tools/zorpack/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/error_state.h"
#include "tools/zorpack/file_bytes.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "shell/sfx_script.h"
#include "tools/zorpack/comment_text.h"

namespace zorpack {
namespace {

// Variables that every Windows session has (and the two the module sets),
// with values typical enough to show what a value becomes.
const struct {
  const char* Name;
  const char* Value;
} kWindowsVariables[] = {
    {"ALLUSERSPROFILE", "C:\\ProgramData"},
    {"APPDATA", "C:\\Users\\user\\AppData\\Roaming"},
    {"CommonProgramFiles", "C:\\Program Files\\Common Files"},
    {"CommonProgramFiles(x86)", "C:\\Program Files (x86)\\Common Files"},
    {"CommonProgramW6432", "C:\\Program Files\\Common Files"},
    {"COMPUTERNAME", "PC"},
    {"ComSpec", "C:\\Windows\\system32\\cmd.exe"},
    {"HOMEDRIVE", "C:"},
    {"HOMEPATH", "\\Users\\user"},
    {"LOCALAPPDATA", "C:\\Users\\user\\AppData\\Local"},
    {"NUMBER_OF_PROCESSORS", "4"},
    {"OS", "Windows_NT"},
    {"Path", "C:\\Windows\\system32;C:\\Windows"},
    {"PATHEXT", ".COM;.EXE;.BAT;.CMD"},
    {"PROCESSOR_ARCHITECTURE", "AMD64"},
    {"ProgramData", "C:\\ProgramData"},
    {"ProgramFiles", "C:\\Program Files"},
    {"ProgramFiles(x86)", "C:\\Program Files (x86)"},
    {"ProgramW6432", "C:\\Program Files"},
    {"PUBLIC", "C:\\Users\\Public"},
    {"SystemDrive", "C:"},
    {"SystemRoot", "C:\\Windows"},
    {"TEMP", "C:\\Users\\user\\AppData\\Local\\Temp"},
    {"TMP", "C:\\Users\\user\\AppData\\Local\\Temp"},
    {"USERDOMAIN", "PC"},
    {"USERNAME", "user"},
    {"USERPROFILE", "C:\\Users\\user"},
    {"windir", "C:\\Windows"},
    {"sfxcmd", "setup.exe"},
    {"sfxname", "C:\\Users\\user\\Downloads\\setup.exe"},
};
// Shared by ReadProgramFilesDir and by the Path description, so the folder shown in the note
// matches what the rerun produced.
const char kProgramFilesDir[] = "C:\\Program Files";

// Linear, case-insensitive lookup, so "PATH" finds the "Path" entry; the first matching entry
// wins. Returns nullptr for a name the table lacks, which ExpandEnvironment treats as missing.
const char* WindowsVariable(const std::string& name) {
  for (const auto& v : kWindowsVariables)
    if (CompareNoCase(v.Name, name.c_str()) == 0) return v.Value;
  return nullptr;
}

// A Windows system as the checker imagines it: it records what the script
// does to the dialog and which variables it names that Windows lacks.
class CheckHost : public ScriptHost {
 public:
  // Names that ExpandEnvironment could not expand, in order and with duplicates; CheckScript swaps
  // them out after each line it reads.
  std::vector<std::string> Missing;
  std::string Destination;
  std::string Caption;
  std::string Question;

  void SetCaption(void*, const char* text) override { Caption = text; }
  void SetDestination(void*, const char* path) override { Destination = path; }
  void AddDestinationChoice(void*, const char*) override {}
  // Keeps the question with each newline shown as the two characters \n, so the note stays on one
  // line. Answers yes, so the pass goes on past the question.
  bool AskYesNo(void*, const char* question, const char* caption) override {
    std::string shown;
    for (const char* p = question; *p != 0; ++p) shown += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    Question = "asks \"" + shown + "\" under the caption \"" + caption + "\"";
    return true;
  }
  void EndDialog(void*) override {}
  bool ExpandEnvironment(const char* src, char* dst, size_t size) override {
    std::string out;
    for (const char* p = src; *p != 0;) {
      const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
      if (close == nullptr || close == p + 1) {
        out += *p++;
        continue;
      }
      std::string name(p + 1, close);
      const char* value = WindowsVariable(name);
      if (value == nullptr) {
        Missing.push_back(name);
        out.append(p, close + 1);   // as Windows keeps it, both % signs
        p = close + 1;
      } else {
        out += value;
        p = close + 1;
      }
    }
    // Fails when the text and its terminator would not fit in size bytes; dst is then left
    // untouched.
    if (out.size() >= size) return false;
    std::memcpy(dst, out.c_str(), out.size() + 1);
    return true;
  }
  bool ReadProgramFilesDir(char* dst, size_t size) override {
    StrCopyBounded(dst, kProgramFilesDir, size);
    return true;
  }
  // Hands back the folder with its variable left unexpanded.
  bool TempFolder(char* dst, size_t size) override {
    StrCopyBounded(dst, "%TEMP%\\", size);
    return true;
  }
  // Every path is reported as absent.
  bool PathExists(const char*) override { return false; }
};

// Every action is a no-op, so rerunning a command starts no program, deletes no file and creates
// no shortcut.
class NoActions : public ScriptActions {
 public:
  void RunProgram(char*, bool) override {}
  void DeleteMatching(const char*) override {}
  void MakeShortcut(const char* const[kShortcutFields]) override {}
  void LoadSavedDestination(char*) override {}
  void TempFolderChosen(const char*) override {}
};

// Strips spaces and tabs, not other whitespace, from both ends; a line of only blanks gives "".
std::string Trimmed(const std::string& s) {
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Levenshtein distance kept in one row: before row[j] is overwritten, diagonal holds the previous
// row's value at j-1. For example "titel" against "title" gives 2, since two substitutions are
// needed.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The keyword that name was probably meant to be, or None.
ScriptKeyword CloseKeyword(const std::string& name) {
  std::string lower = Lower(name);
  if (lower.size() < 3) return ScriptKeyword::None;
  for (int i = 0; i < static_cast<int>(ScriptKeyword::Count); ++i) {
    std::string keyword = Lower(ScriptKeywordName(static_cast<ScriptKeyword>(i)));
    if (EditDistance(lower, keyword) <= (keyword.size() > 5 ? 2u : 1u)) return static_cast<ScriptKeyword>(i);
  }
  return ScriptKeyword::None;
}

// A non-empty string of at most 32 characters with no space or tab.
bool IsOneWord(const std::string& s) {
  return !s.empty() && s.size() <= 32 && s.find_first_of(" \t") == std::string::npos;
}

// FirstLine and LastLine span only the text lines, without braces. CommandLine is the line of the
// command that reads the block. Closed is set when a "}" line ended it.
struct Block {
  int FirstLine = 0, LastLine = 0;   // its text lines, 0 when none
  int CommandLine = 0;
  int SpanEnd = 0;                   // the last line it takes, braces included
  bool Closed = false;
};

// Runs the module's script over one command line alone, in the passes where
// the keyword acts, and says what it did.
class CommandDescriber {
 public:
  // Returns "" for keywords it does not describe and for an Overwrite value that starts with
  // something other than 0, 1 or 2. CheckScript turns that empty Overwrite text into a warning.
  // Only Path, Silent and TempMode rerun the command; the others describe it from value, fields or
  // block.
  std::string Describe(ScriptKeyword keyword, const std::string& line, bool hasEquals, const char* value,
                       const char* const fields[kShortcutFields], const Block& block, CheckHost* host) {
    std::string v = value;
    switch (keyword) {
      case ScriptKeyword::Delete:
        return "Delete: deletes \"" + v + "\" in the destination before the extraction";
      case ScriptKeyword::Text:
        return hasEquals ? "Text: adds \"" + v + "\" to the dialog's text"
                   : "Text: adds the block below to the dialog's text" + BlockLines(block);
      case ScriptKeyword::Title:
        return "Title: the dialog's caption becomes \"" + v + "\"";
      case ScriptKeyword::Path: {
        // After the DialogTexts pass, an empty Destination means the module did not take the
        // value.
        Run(line, ScriptPass::DialogTexts, host);
        if (host->Destination.empty()) return "Path: ignored, the folder is 1024 characters or longer";
        // The program-files remark is added only when the rerun set ScriptPath and the value is
        // relative: no ':' and no leading "\" or ".\".
        return "Path: the destination becomes " + host->Destination +
               (Settings.ScriptPath[0] != 0 && v.find(':') == std::string::npos && v.compare(0, 1, "\\") != 0 &&
                        v.compare(0, 2, ".\\") != 0
                    ? std::string(" (under the program-files folder, here ") + kProgramFilesDir + ")"
                    : "") +
               " unless -d gives one";
      }
      case ScriptKeyword::Silent:
        Run(line, ScriptPass::Prepare, host);
        return "Silent: silent level " + std::to_string(Settings.SilentLevel) + " (unless -s gave 1)";
      case ScriptKeyword::Overwrite:
        // An empty value counts the same as '1'.
        switch (value[0]) {
          case 0:
          case '1':
            return "Overwrite: existing files are overwritten without a question";
          case '0':
            return "Overwrite: the user is asked before a file is overwritten";
          case '2':
            return "Overwrite: existing files are kept";
        }
        return "";
      case ScriptKeyword::Setup:
        return "Setup: runs \"" + v + "\" after a successful extraction";
      case ScriptKeyword::TempMode: {
        Run(line, ScriptPass::TempFolder, host);
        std::string s = "TempMode: extracts silently into a new temporary folder";
        if (!host->Question.empty()) s += "; " + host->Question + " first (not with -s)";
        return s;
      }
      case ScriptKeyword::License:
        return std::string("License: ") + (v.empty() ? "" : "caption \"" + v + "\"; ") +
               "the licence to accept is the block below" + BlockLines(block);
      case ScriptKeyword::Presetup:
        return "Presetup: runs \"" + v + "\" before the extraction";
      case ScriptKeyword::Shortcut: {
        std::string s = "Shortcut: ";
        const char* where = "on the desktop";
        // The first character of the first field picks the folder, in either case; any other
        // character leaves the desktop. The later fields are read as 1 target, 2 subfolder, 3
        // description, 4 name and 5 icon.
        switch (std::toupper(static_cast<unsigned char>(fields[0][0]))) {
          case 'P': where = "in the Programs menu"; break;
          case 'S': where = "in the Start menu"; break;
          case 'T': where = "in the Startup folder"; break;
        }
        s += std::string("a link ") + where + (fields[2][0] != 0 ? std::string(", subfolder \"") + fields[2] + "\"" : "") +
             ", to \"" + fields[1] + "\"";
        if (fields[4][0] != 0) s += std::string(", named \"") + fields[4] + "\"";
        if (fields[3][0] != 0) s += std::string(", described as \"") + fields[3] + "\"";
        if (fields[5][0] != 0) s += std::string(", icon \"") + fields[5] + "\"";
        return s;
      }
      case ScriptKeyword::SavePath:
        return "SavePath: the chosen destination is remembered for the next installation";
      default:
        return "";
    }
  }

 private:
  SfxSettings Settings;
  NoActions Actions;

  // Settings are zeroed and the host's results cleared before every run, so each description sees
  // only the one command. The texts the run stored are freed afterwards, and the run state is set
  // back to Normal before the next line is checked.
  void Run(const std::string& line, ScriptPass pass, CheckHost* host) {
    MemFill(&Settings, 0, sizeof(Settings));
    host->Destination.clear();
    host->Question.clear();
    SfxScript(Settings, *host, Actions).Run(nullptr, line.c_str(), pass);
    MemFree(Settings.DialogText);
    MemFree(Settings.LicenseText);
    SetRunState(RunState::Normal);
  }

  static std::string BlockLines(const Block& block) {
    if (block.FirstLine == 0) return " (empty)";
    if (block.FirstLine == block.LastLine) return " (line " + std::to_string(block.FirstLine) + ")";
    return " (lines " + std::to_string(block.FirstLine) + "-" + std::to_string(block.LastLine) + ")";
  }
};

// The text lines of the block that starts after the command's line.
Block FindBlock(const char* after, int commandLine) {
  Block block;
  block.CommandLine = commandLine;
  char line[kScriptLineSize];
  bool overflow = false, equals = false;
  int number = commandLine + 1;
  bool empty = true;
  for (const char* p = after; (p = NextScriptLine(p, line, nullptr, sizeof(line), &overflow, &equals, nullptr));
       number += overflow ? 0 : 1) {
    block.SpanEnd = number;
    if (empty && line[0] == '{') continue;
    if (line[0] == '}') {
      block.Closed = true;
      return block;
    }
    if (block.FirstLine == 0) block.FirstLine = number;
    block.LastLine = number;
    empty = false;
  }
  return block;
}

}  // namespace

std::vector<ScriptNote> CheckScript(const std::string& script) {
  std::vector<ScriptNote> notes;
  auto note = [&](int line, bool warning, const std::string& text) { notes.push_back({line, warning, text}); };
  char name[kScriptLineSize], value[kScriptLineSize];
  bool overflow = false, hasEquals = false;
  CheckHost host;
  CommandDescriber describer;
  std::vector<Block> blocks;   // every block seen so far, by its lines
  int number = 1;
  bool continued = false;
  const char* p = script.c_str();
  // The host is passed to the reader, so the variables in this line are expanded while it is read
  // and any missing names land in host.Missing.
  for (const char* next; (next = NextScriptLine(p, name, value, sizeof(name), &overflow, &hasEquals, &host));
       p = next) {
    const int line = number;
    // The overflowing piece keeps the line number for its continuation.
    if (!overflow) ++number;
    if (continued) note(line, true, "the rest of a line longer than 4095 characters: the module reads it as a line of its own");
    continued = overflow;
    std::vector<std::string> missing;
    // The swap takes this line's missing names and leaves host.Missing empty for the next line.
    missing.swap(host.Missing);

    const Block* inBlock = nullptr;
    // A line belongs to a block when it falls after that block's command and no later than its
    // SpanEnd; if several blocks match, the last one recorded wins.
    for (const Block& b : blocks)
      if (line > b.CommandLine && line <= b.SpanEnd) inBlock = &b;
    std::string rawLine = std::string(name) + (hasEquals ? "=" + std::string(value) : "");
    ScriptKeyword keyword = FindScriptKeyword(name);
    if (keyword != ScriptKeyword::None) {
      Block block;
      if (ScriptKeywordReadsBlock(keyword, hasEquals)) {
        block = FindBlock(next, line);
        blocks.push_back(block);
      }
      // The command on its own, so that it meets the dialog as in the module.
      std::string command = std::string(p, next - p);
      char fieldBuffers[kShortcutFields][kScriptLineSize];
      const char* fields[kShortcutFields];
      const char* f = value;
      // The value is split into kShortcutFields fields for every keyword, though only the Shortcut
      // description reads them.
      for (size_t i = 0; i < kShortcutFields; ++i) {
        f = NextField(f, fieldBuffers[i], kScriptLineSize);
        fields[i] = fieldBuffers[i];
      }
      // A separate host, so names the rerun fails to expand are not reported a second time through
      // host.Missing.
      CheckHost quiet;
      std::string text = describer.Describe(keyword, command, hasEquals, value, fields, block, &quiet);
      if (keyword == ScriptKeyword::Overwrite && text.empty()) {
        note(line, true, std::string("Overwrite: \"") + value + "\" changes nothing; the value starts with 0, 1 or 2");
      } else {
        note(line, false, text + (inBlock != nullptr ? " (a line of the block above, and a command as well)" : ""));
      }
      if (ScriptKeywordReadsBlock(keyword, hasEquals) && !block.Closed)
        note(line, true, std::string(ScriptKeywordName(keyword)) +
                             ": the block has no \"}\" line, so it runs to the end of the comment");
      for (const std::string& m : missing)
        note(line, true, "%" + m + "% is not an environment variable that Windows sets; the module keeps \"%" + m +
                             "%\" as it is");
      continue;
    }
    // Block text gets no note, even when it looks like a keyword with stray spaces or a misspelt
    // one.
    if (inBlock != nullptr) continue;   // text of a block, shown as it is
    std::string trimmed = Trimmed(name);
    ScriptKeyword spaced = FindScriptKeyword(trimmed.c_str());
    // The name is a keyword only after trimming, so the module does not take the line as that
    // command.
    if (spaced != ScriptKeyword::None && (hasEquals || trimmed != name)) {
      note(line, true, std::string("spaces around the keyword ") + ScriptKeywordName(spaced) +
                           (hasEquals ? " or its \"=\"" : "") + ": the module ignores this line");
      continue;
    }
    ScriptKeyword close = CloseKeyword(trimmed);
    // A near-miss is reported only for a line with "=" or a single short word, so ordinary dialog
    // sentences that happen to be close to a keyword are not flagged.
    if (close != ScriptKeyword::None && (hasEquals || IsOneWord(name))) {
      note(line, true, "\"" + trimmed + "\" is no keyword; " + ScriptKeywordName(close) +
                           " was meant? The module ignores this line");
      continue;
    }
    // A single word followed by "=" looks like a command but matches no keyword.
    if (hasEquals && IsOneWord(trimmed)) {
      note(line, true, "\"" + trimmed + "\" is no keyword: the module ignores this line");
      continue;
    }
    // Whatever is left and non-empty becomes a plain note that the line is text.
    if (!rawLine.empty()) note(line, false, "text, not a command");
  }
  return notes;
}

// One line per note, as "line: text", with "warning: " after the colon for warnings.
std::string FormatScriptNotes(const std::vector<ScriptNote>& notes) {
  std::string out;
  for (const ScriptNote& n : notes) out += std::to_string(n.Line) + ": " + (n.Warning ? "warning: " : "") + n.Text + "\n";
  return out;
}

// Returns 1 when the file cannot be read, when its conversion to ANSI fails, or when any note is a
// warning; otherwise 0.
int CheckScriptFile(const std::string& path) {
  Bytes file;
  if (!ReadWholeFile(path, &file)) {
    std::fprintf(stderr, "zorpack: cannot read %s\n", path.c_str());
    return 1;
  }
  Bytes ansi;
  std::string error;
  if (!CommentToAnsi(file, &ansi, &error)) {
    std::fprintf(stderr, "zorpack: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }
  std::vector<ScriptNote> notes = CheckScript(std::string(ansi.begin(), ansi.end()).c_str());
  std::fputs(FormatScriptNotes(notes).c_str(), stdout);
  bool warned = std::any_of(notes.begin(), notes.end(), [](const ScriptNote& n) { return n.Warning; });
  return warned ? 1 : 0;
}

}  // namespace zorpack
