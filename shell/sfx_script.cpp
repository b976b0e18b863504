#include "shell/sfx_script.h"

#include "platform/charset.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

struct KeywordInfo {
  const char* Name;
  uint32_t Passes;   // bit n: acts in pass n
};

constexpr uint32_t PassBit(ScriptPass pass) { return 1u << static_cast<int>(pass); }
const uint32_t kEveryPass = 0xFF;

// In the order of ScriptKeyword.
const KeywordInfo kKeywords[] = {
    {"Delete", PassBit(ScriptPass::Delete)},
    {"Text", PassBit(ScriptPass::DialogTexts)},
    {"Title", PassBit(ScriptPass::DialogTexts)},
    {"Path", PassBit(ScriptPass::DialogTexts)},
    {"Silent", kEveryPass},
    {"Overwrite", kEveryPass},
    {"Setup", PassBit(ScriptPass::Setup)},
    {"TempMode", PassBit(ScriptPass::Prepare) | PassBit(ScriptPass::TempFolder)},
    {"License", PassBit(ScriptPass::License)},
    {"Presetup", PassBit(ScriptPass::BeforeExtract)},
    {"Shortcut", PassBit(ScriptPass::AfterExtract)},
    {"SavePath", PassBit(ScriptPass::Prepare)},
};
static_assert(sizeof(kKeywords) / sizeof(kKeywords[0]) == static_cast<size_t>(ScriptKeyword::Count),
              "one entry per keyword");

const char kTempFolderPrefix[] = "ZorSFX";
// The search for an unused temporary folder name gives up here: a system
// with this many leftovers is not one to install into silently.
const uint32_t kTempFolderTries = 100000;

bool EndsWithBackslash(const char* s) {
  const char* last = nullptr;
  for (const char* p = s; *p != 0; p = NextChar(p)) last = p;
  return last != nullptr && *last == '\\' && last[1] == 0;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

ScriptKeyword FindScriptKeyword(const char* name) {
  for (int i = 0; i < static_cast<int>(ScriptKeyword::Count); ++i)
    if (CompareNoCase(name, kKeywords[i].Name) == 0) return static_cast<ScriptKeyword>(i);
  return ScriptKeyword::None;
}

const char* ScriptKeywordName(ScriptKeyword keyword) {
  int i = static_cast<int>(keyword);
  return i >= 0 && i < static_cast<int>(ScriptKeyword::Count) ? kKeywords[i].Name : "";
}

bool ScriptKeywordActsIn(ScriptKeyword keyword, ScriptPass pass) {
  int i = static_cast<int>(keyword);
  return i >= 0 && i < static_cast<int>(ScriptKeyword::Count) && (kKeywords[i].Passes & PassBit(pass)) != 0;
}

bool ScriptKeywordReadsBlock(ScriptKeyword keyword, bool hasEquals) {
  return keyword == ScriptKeyword::License || (keyword == ScriptKeyword::Text && !hasEquals);
}

const char* NextScriptLine(const char* text, char* name, char* value, size_t size, bool* overflow,
                           bool* hasEquals, ScriptHost* expander) {
  *overflow = false;
  *hasEquals = false;
  if (value != nullptr) value[0] = 0;
  if (size == 0) return nullptr;
  name[0] = 0;
  if (text == nullptr || *text == 0) return nullptr;
  // The whole line goes into name first; the value part is moved out below.
  size_t n = 0;
  size_t equals = 0;
  const char* p = text;
  for (;;) {
    char c = *p;
    if (c == 0) break;
    if (IsLineBreak(c)) {
      ++p;
      // Only the LF of a CR LF pair belongs to this line break: a lone CR
      // ends a line of its own, and the next line keeps its first character.
      if (c == '\r' && *p == '\n') ++p;
      break;
    }
    if (c == '=' && value != nullptr && !*hasEquals) {
      *hasEquals = true;
      equals = n;
      ++p;
      continue;
    }
    if (n == size - 1) {
      *overflow = true;
      break;
    }
    name[n++] = c;
    ++p;
  }
  name[n] = 0;
  if (*hasEquals) {
    // The value's characters sit after the name's in the same buffer.
    char raw[kScriptLineSize];
    StrCopyBounded(raw, name + equals, sizeof(raw));
    name[equals] = 0;
    char expanded[kScriptLineSize];
    if (expander == nullptr) StrCopyBounded(expanded, raw, sizeof(expanded));
    else if (!expander->ExpandEnvironment(raw, expanded, sizeof(expanded))) expanded[0] = 0;
    StrCopyBounded(value, expanded, size);
  }
  return p;
}

const char* NextField(const char* position, char* out, size_t size) {
  if (size == 0) return nullptr;
  out[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;
  const char* p = position;
  size_t n = 0;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
  };
  // "" alone is an empty quoted field, not a literal quote.
  if (p[0] == '"' && p[1] == '"' && (p[2] == ',' || p[2] == 0)) p += 2;
  bool quoted = false;
  while (*p != 0) {
    char c = *p;
    if (c == '"' && p[1] == '"') {
      put('"');
      p += 2;
      continue;
    }
    if (c == '"' && (quoted || StrFindChar(p + 1, '"') != nullptr)) {
      quoted = !quoted;
      ++p;
      continue;
    }
    if (c == ',' && !quoted) {
      out[n] = 0;
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      return p;
    }
    put(c);
    ++p;
  }
  out[n] = 0;
  return p;
}

char* ReadScriptBlock(const char* position) {
  char* block = static_cast<char*>(MemAlloc(kScriptBlockSize));
  if (block == nullptr) ErrorState::ReportMemoryError();
  block[0] = 0;
  size_t length = 0;
  char line[kScriptLineSize];
  bool overflow = false;
  bool hasEquals = false;
  const char* p = position;
  while ((p = NextScriptLine(p, line, nullptr, sizeof(line), &overflow, &hasEquals, nullptr)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    size_t lineLength = StrLength(line);
    // The CR LF that this line adds is not counted: with it and the
    // terminator the block still fits its buffer.
    if (lineLength + length > kScriptBlockLimit) break;
    MemCopy(block + length, line, lineLength);
    length += lineLength;
    while (length > 0 && block[length - 1] == ' ') --length;
    if (!overflow) {
      block[length++] = '\r';
      block[length++] = '\n';
    }
    block[length] = 0;
  }
  block[length] = 0;
  return block;
}

void UnescapeMessage(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0;) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p += 2;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p += 2;
    } else {
      // A double-byte character moves whole: its second byte may look like a backslash.
      const char* next = NextChar(p);
      while (p < next) *out++ = *p++;
    }
  }
  *out = 0;
}

struct SfxScript::Line {
  char Name[kScriptLineSize];
  char Value[kScriptLineSize];
  char Fields[kShortcutFields][kScriptLineSize];
  const char* Next;   // the line after this one
  bool HasEquals;

  void SplitFields() {
    const char* p = Value;
    for (size_t i = 0; i < kShortcutFields; ++i) p = NextField(p, Fields[i], kScriptLineSize);
  }
};

void SfxScript::Run(void* window, const char* text, ScriptPass pass) {
  if (text == nullptr) return;
  Line* line = static_cast<Line*>(MemAlloc(sizeof(Line)));
  if (line == nullptr) ErrorState::ReportMemoryError();
  bool overflow = false;
  const char* p = text;
  while ((line->Next = NextScriptLine(p, line->Name, line->Value, kScriptLineSize, &overflow, &line->HasEquals,
                                      &Host)) != nullptr) {
    ScriptKeyword keyword = FindScriptKeyword(line->Name);
    if (ScriptKeywordActsIn(keyword, pass)) Execute(keyword, *line, window, pass);
    // A block's lines are scanned as commands too: the scan goes on with
    // the line after the command, not after its block.
    p = line->Next;
  }
  MemFree(line);
}

void SfxScript::Execute(ScriptKeyword keyword, Line& line, void* window, ScriptPass pass) {
  switch (keyword) {
    case ScriptKeyword::Delete:
      Actions.DeleteMatching(line.Value);
      break;
    case ScriptKeyword::Text:
      if (line.HasEquals) {
        AppendDialogText(line.Value);
      } else {
        char* block = ReadScriptBlock(line.Next);
        AppendDialogText(block);
        MemFree(block);
      }
      break;
    case ScriptKeyword::Title:
      Host.SetCaption(window, line.Value);
      break;
    case ScriptKeyword::Path:
      if (Settings.DestPath[0] == 0) SetDefaultPath(window, line.Value);
      break;
    case ScriptKeyword::Silent:
      ApplySilent(line.Value);
      break;
    case ScriptKeyword::Overwrite:
      ApplyOverwrite(line.Value);
      break;
    case ScriptKeyword::Setup:
      Actions.RunProgram(line.Value, false);
      break;
    case ScriptKeyword::TempMode:
      if (pass == ScriptPass::Prepare) {
        if (Settings.SilentLevel == 0) Settings.SilentLevel = 2;
        Settings.TempMode = true;
      } else {
        line.SplitFields();
        PrepareTempFolder(window, line);
      }
      break;
    case ScriptKeyword::License:
      if (line.Value[0] != 0) Host.SetCaption(window, line.Value);
      MemFree(Settings.LicenseText);
      Settings.LicenseText = ReadScriptBlock(line.Next);
      break;
    case ScriptKeyword::Presetup:
      Actions.RunProgram(line.Value, true);
      break;
    case ScriptKeyword::Shortcut: {
      line.SplitFields();
      const char* fields[kShortcutFields];
      for (size_t i = 0; i < kShortcutFields; ++i) fields[i] = line.Fields[i];
      Actions.MakeShortcut(fields);
      break;
    }
    case ScriptKeyword::SavePath:
      Settings.SavePath = true;
      break;
    default:
      break;
  }
}

void SfxScript::ApplySilent(const char* value) {
  if (Settings.SilentLevel == 1) return;
  Settings.SilentLevel = IsDecimalDigit(value[0]) ? value[0] - '0' : 2;
}

void SfxScript::ApplyOverwrite(const char* value) {
  switch (value[0]) {
    case '0':
      Settings.OverwriteAll = false;
      Settings.SkipAll = false;
      break;
    case 0:
    case '1':
      Settings.OverwriteAll = true;
      Settings.SkipAll = false;
      break;
    case '2':
      Settings.OverwriteAll = false;
      Settings.SkipAll = true;
      break;
    default:
      break;
  }
}

// A comment may hold millions of Text lines: the text's length and room are
// kept from one line to the next, and the room grows by half again, so that
// joining them costs what their bytes cost instead of a walk over all the
// text so far for each line.
void SfxScript::AppendDialogText(const char* text) {
  const char kBreak[] = "<br>";
  size_t breakLength = 0;
  if (Settings.DialogText == nullptr) {
    DialogTextLength = 0;
    DialogTextRoom = 0;
  } else {
    breakLength = sizeof(kBreak) - 1;
    // Text joined by an earlier pass (another SfxScript).
    if (DialogTextRoom == 0) {
      DialogTextLength = StrLength(Settings.DialogText);
      DialogTextRoom = DialogTextLength + 1;
    }
  }
  size_t textLength = StrLength(text);
  size_t needed = DialogTextLength + breakLength + textLength + 1;
  if (needed > DialogTextRoom) {
    size_t room = needed + needed / 2 + 5;
    char* grown = static_cast<char*>(MemRealloc(Settings.DialogText, room));
    if (grown == nullptr) ErrorState::ReportMemoryError();
    Settings.DialogText = grown;
    DialogTextRoom = room;
  }
  MemCopy(Settings.DialogText + DialogTextLength, kBreak, breakLength);
  MemCopy(Settings.DialogText + DialogTextLength + breakLength, text, textLength + 1);
  DialogTextLength += breakLength + textLength;
}

void SfxScript::SetDefaultPath(void* window, const char* value) {
  if (value[0] == '"') ++value;
  if (StrLength(value) >= kPathSize) return;
  char dest[kPathSize];
  if (value[0] == '.' && value[1] == '\\') {
    StrCopy(dest, value + 2);
  } else if (value[0] == '\\' || (value[0] != 0 && value[1] == ':')) {
    StrCopy(dest, value);
  } else if (Host.ReadProgramFilesDir(dest, sizeof(dest))) {
    if (dest[0] != 0 && !EndsWithBackslash(dest)) {
      if (StrLength(dest) + 1 >= sizeof(dest)) return;
      StrAppend(dest, "\\");
    }
    // Too long together: the program-files folder alone.
    if (StrLength(dest) + StrLength(value) < kPathSize - 1) StrAppend(dest, value);
  } else {
    StrCopy(dest, value);
  }
  size_t length = StrLength(dest);
  if (length > 0 && dest[length - 1] == '"') dest[length - 1] = 0;
  StrCopy(Settings.ScriptPath, dest);
  if (Settings.SavePath) {
    Actions.LoadSavedDestination(dest);
    dest[kPathSize - 1] = 0;
  }
  Host.SetDestination(window, dest);
  Host.AddDestinationChoice(window, Settings.ScriptPath);
  if (!StrEqual(dest, Settings.ScriptPath)) Host.AddDestinationChoice(window, dest);
}

void SfxScript::PrepareTempFolder(void* window, Line& line) {
  char folder[kPathSize];
  char name[kPathSize];
  bool found = false;
  if (Host.TempFolder(folder, sizeof(folder))) {
    if (!EndsWithBackslash(folder) && StrLength(folder) + 1 < sizeof(folder)) StrAppend(folder, "\\");
    // Room for the prefix and the largest number.
    if (StrLength(folder) + sizeof(kTempFolderPrefix) + 10 < sizeof(name)) {
      for (uint32_t n = 0; n < kTempFolderTries && !found; ++n) {
        StrFormat(name, "%s%s%u", folder, kTempFolderPrefix, n);
        found = !Host.PathExists(name);
      }
    }
  }
  if (!found) {
    // No folder of its own to install into: stop, as a declined question would.
    Settings.TempModeDeclined = true;
    SetRunState(RunState::CancelRequested);
    Host.EndDialog(window);
    return;
  }
  Host.SetDestination(window, name);
  Actions.TempFolderChosen(name);
  if (line.Value[0] == 0 || Settings.SilentFromCommandLine) return;
  char question[kScriptLineSize];
  const char* caption;
  const char* at = FindCharDbcs(line.Value, '@');
  if (StrFindChar(line.Value, ',') == nullptr && at != nullptr) {
    size_t length = static_cast<size_t>(at - line.Value);
    MemCopy(question, line.Value, length);
    question[length] = 0;
    caption = at + 1;
  } else {
    StrCopy(question, line.Fields[0]);
    caption = line.Fields[1];
  }
  UnescapeMessage(question);
  question[kScriptQuestionLimit] = 0;
  if (!Host.AskYesNo(window, question, caption)) {
    Settings.TempModeDeclined = true;
    SetRunState(RunState::CancelRequested);
    Host.EndDialog(window);
  }
}
