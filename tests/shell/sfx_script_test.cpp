// The installation script in the archive comment: line reading, fields,
// blocks, and every command in the passes where it acts, against a host and
// actions that record what the script asks of them.
#include "shell/sfx_script.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/strings.h"

namespace {

// Passes in the order a whole installation runs them. RunAll follows this order, so a value set in
// an early pass, such as SavePath in Prepare, is already in place for the later ones.
const ScriptPass kAllPasses[] = {ScriptPass::Prepare,       ScriptPass::DialogTexts, ScriptPass::License,
                                 ScriptPass::TempFolder,    ScriptPass::BeforeExtract, ScriptPass::Delete,
                                 ScriptPass::AfterExtract,  ScriptPass::Setup};

// Windows rules over a map: %NAME% of a set variable (any case) is replaced,
// anything else stays.
class RecordingHost : public ScriptHost {
 public:
  // Variables by name, as ExpandEnvironment sees them. Lookup matches names regardless of case, so
  // a key's case does not matter.
  std::map<std::string, std::string> Environment;
  // False makes ReadProgramFilesDir fail, as when the registry value is missing.
  bool HasProgramFiles = true;
  std::string ProgramFiles = "C:\\Program Files";
  // Has a trailing backslash. An empty string makes TempFolder report failure.
  std::string Temp = "C:\\Temp\\";
  std::set<std::string> Existing;
  // When true, PathExists says every path exists. Otherwise only paths listed in Existing exist.
  bool ExistsAlways = false;
  // What AskYesNo returns. False stands for the user declining.
  bool Answer = true;
  // Each host call as a short string ("caption …", "dest …", "choice …", "ask question|caption",
  // "end"), so a test can compare the whole sequence.
  std::vector<std::string> Calls;
  // Counts every ReadProgramFilesDir call, including calls that fail.
  int RegistryReads = 0;

  void SetCaption(void*, const char* text) override { Calls.push_back(std::string("caption ") + text); }
  void SetDestination(void*, const char* path) override { Calls.push_back(std::string("dest ") + path); }
  void AddDestinationChoice(void*, const char* path) override { Calls.push_back(std::string("choice ") + path); }
  bool AskYesNo(void*, const char* question, const char* caption) override {
    Calls.push_back(std::string("ask ") + question + "|" + caption);
    return Answer;
  }
  void EndDialog(void*) override { Calls.push_back("end"); }
  // Scans left to right. At a % it takes the text up to the next % as a name. A set name is
  // replaced and the scan resumes after the closing %. Otherwise only the first % is copied and
  // scanning goes on from the next character, so "%missing%" stays as it is.
  bool ExpandEnvironment(const char* src, char* dst, size_t size) override {
    std::string out;
    for (const char* p = src; *p != 0;) {
      const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
      auto found = close != nullptr ? Lookup(std::string(p + 1, close)) : Environment.end();
      if (found != Environment.end()) {
        out += found->second;
        p = close + 1;
      } else {
        out += *p++;
      }
    }
    // Needs room for the terminator: a size of 4096 takes at most 4095 characters. When the result
    // does not fit, dst is left untouched and false is returned.
    if (out.size() >= size) return false;
    StrCopy(dst, out.c_str());
    return true;
  }
  bool ReadProgramFilesDir(char* dst, size_t size) override {
    // Counted before the HasProgramFiles check, so a test can see that a lookup was attempted even
    // when it fails.
    ++RegistryReads;
    if (!HasProgramFiles) return false;
    StrCopyBounded(dst, ProgramFiles.c_str(), size);
    return true;
  }
  bool TempFolder(char* dst, size_t size) override {
    // Copies even an empty Temp, so dst is an empty string when false is returned.
    StrCopyBounded(dst, Temp.c_str(), size);
    return !Temp.empty();
  }
  bool PathExists(const char* path) override { return ExistsAlways || Existing.count(path) != 0; }

 private:
  // A linear scan with CompareNoCase, because the map's own ordering and find are case-sensitive.
  std::map<std::string, std::string>::iterator Lookup(const std::string& name) {
    for (auto it = Environment.begin(); it != Environment.end(); ++it)
      if (CompareNoCase(it->first.c_str(), name.c_str()) == 0) return it;
    return Environment.end();
  }
};

// Records each action the script asks for, in call order, as a string in Calls.
class RecordingActions : public ScriptActions {
 public:
  std::string Saved;   // what LoadSavedDestination gives, when not empty
  std::vector<std::string> Calls;

  // Presetup and Setup both arrive here. The flag picks the recorded prefix.
  void RunProgram(char* command, bool presetup) override {
    Calls.push_back(std::string(presetup ? "presetup " : "setup ") + command);
  }
  void DeleteMatching(const char* value) override { Calls.push_back(std::string("delete ") + value); }
  // The first field follows a space and the rest follow "|". All kShortcutFields fields are
  // written even when empty, so "D|tool.exe||||" shows four empty trailing fields.
  void MakeShortcut(const char* const fields[kShortcutFields]) override {
    std::string s = "shortcut";
    for (size_t i = 0; i < kShortcutFields; ++i) s += std::string(i == 0 ? " " : "|") + fields[i];
    Calls.push_back(s);
  }
  // Records the path the script offers. When Saved is set, overwrites that path (bounded by
  // kPathSize) to play a remembered destination.
  void LoadSavedDestination(char* path) override {
    Calls.push_back(std::string("load ") + path);
    if (!Saved.empty()) StrCopyBounded(path, Saved.c_str(), kPathSize);
  }
  void TempFolderChosen(const char* path) override { Calls.push_back(std::string("temp ") + path); }
};

// Each test gets zeroed settings and fresh recorders. S is shared by every Run in a test, so text
// and flags from one pass stay for the next.
class ScriptTest : public ::testing::Test {
 protected:
  SfxSettings S;
  RecordingHost Host;
  RecordingActions Actions;

  void SetUp() override {
    // Zeroing leaves pointers null, flags false, numbers 0 and path buffers empty, which is how a
    // run starts before any pass.
    MemFill(&S, 0, sizeof(S));
    // The run state is global (GetRunState reads it). A test that cancels would otherwise leave it
    // set for the next test.
    SetRunState(RunState::Normal);
  }
  void TearDown() override {
    // The texts are heap strings built by the script, so they are freed here.
    MemFree(S.DialogText);
    MemFree(S.LicenseText);
    SetRunState(RunState::Normal);
  }
  void Run(const std::string& script, ScriptPass pass) {
    // A new SfxScript each time over the same S, Host and Actions. nullptr is the window argument,
    // which the recorders ignore.
    SfxScript(S, Host, Actions).Run(nullptr, script.c_str(), pass);
  }
  // Every pass in the dialog's order, as a whole installation runs them.
  void RunAll(const std::string& script) {
    for (ScriptPass pass : kAllPasses) Run(script, pass);
  }
  // "(none)" tells a text that was never set apart from an empty one.
  std::string DialogText() const { return S.DialogText != nullptr ? S.DialogText : "(none)"; }
  std::string LicenseText() const { return S.LicenseText != nullptr ? S.LicenseText : "(none)"; }
};

// ---- Lines ----

struct ReadLine {
  std::string Name, Value;
  bool HasEquals, Overflow;
};

// Calls NextScriptLine until it returns nullptr. Each call starts at p and returns where the next
// line begins. With withValue false the value buffer is null and the whole line, = included, comes
// back as the name.
std::vector<ReadLine> ReadLines(const std::string& text, ScriptHost* expander, bool withValue = true) {
  std::vector<ReadLine> lines;
  char name[kScriptLineSize], value[kScriptLineSize];
  // Both flags start true, so the check after the loop proves the final call clears them.
  bool overflow = true, equals = true;
  const char* p = text.c_str();
  while ((p = NextScriptLine(p, name, withValue ? value : nullptr, kScriptLineSize, &overflow, &equals, expander)) !=
         nullptr) {
    // Uses the flags as set by the call that read this line.
    lines.push_back({name, withValue ? value : "", equals, overflow});
  }
  EXPECT_FALSE(overflow || equals) << "the flags are not cleared at the end";
  return lines;
}

TEST(ScriptLine, Table) {
  // Exactly the longest line that is not cut.
  const std::string x4095(4095, 'x');
  struct Case {
    const char* What;
    std::string Text;
    std::vector<ReadLine> Lines;
  } cases[] = {
      {"name and value", "Path=C:\\Tools", {{"Path", "C:\\Tools", true, false}}},
      {"CR LF, LF and a last line without a break", "a=1\r\nb=2\nc=3",
       {{"a", "1", true, false}, {"b", "2", true, false}, {"c", "3", true, false}}},
      {"a lone CR ends a line and the next keeps its first character", "a=1\rTitle=x",
       {{"a", "1", true, false}, {"Title", "x", true, false}}},
      {"CR CR LF: one empty line between", "a\r\r\nb", {{"a", "", false, false}, {"", "", false, false},
                                                         {"b", "", false, false}}},
      {"the first = splits, later ones belong to the value", "Text=a=b", {{"Text", "a=b", true, false}}},
      {"no trimming of the name", " Path =x", {{" Path ", "x", true, false}}},
      {"= without a value", "Silent=", {{"Silent", "", true, false}}},
      {"no =", "Silent", {{"Silent", "", false, false}}},
      {"empty lines are lines", "\r\n\r\nx", {{"", "", false, false}, {"", "", false, false}, {"x", "", false, false}}},
      {"exactly 4095 characters: no cut", x4095 + "\r\nb", {{x4095, "", false, false}, {"b", "", false, false}}},
      {"5000 characters: cut at 4095, the rest is a line of its own", std::string(5000, 'y'),
       {{std::string(4095, 'y'), "", false, true}, {std::string(905, 'y'), "", false, false}}},
      {"the cut counts name and value", "Title=" + std::string(4090, 'v') + "Silent=1",
       {{"Title", std::string(4090, 'v'), true, true}, {"Silent", "1", true, false}}},
  };
  // Each row's lines are compared field by field, so a failure names the row, the line index and
  // which field differs.
  for (const Case& c : cases) {
    std::vector<ReadLine> got = ReadLines(c.Text, nullptr);
    ASSERT_EQ(got.size(), c.Lines.size()) << c.What;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Name, c.Lines[i].Name) << c.What << ", line " << i;
      EXPECT_EQ(got[i].Value, c.Lines[i].Value) << c.What << ", line " << i;
      EXPECT_EQ(got[i].HasEquals, c.Lines[i].HasEquals) << c.What << ", line " << i;
      EXPECT_EQ(got[i].Overflow, c.Lines[i].Overflow) << c.What << ", line " << i;
    }
  }
  // Empty text has no lines at all, not one empty line.
  EXPECT_TRUE(ReadLines("", nullptr).empty());
  bool overflow = true, equals = true;
  // Buffers start with junk so that the null-input call is seen clearing the value.
  char name[8] = "junk", value[8] = "junk";
  EXPECT_EQ(NextScriptLine(nullptr, name, value, sizeof(name), &overflow, &equals, nullptr), nullptr);
  EXPECT_STREQ(value, "");
  EXPECT_FALSE(overflow || equals);
}

// Only values are expanded. The name "%ProgramFiles%" stays as written, while %PROGRAMFILES% in
// the value matches the variable regardless of case, and %missing% stays.
TEST(ScriptLine, ValuesAreExpandedNamesAndBlockLinesAreNot) {
  RecordingHost host;
  host.Environment["ProgramFiles"] = "C:\\Program Files";
  std::vector<ReadLine> lines = ReadLines("%ProgramFiles%=%PROGRAMFILES%\\Tool %missing%", &host);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Name, "%ProgramFiles%");
  EXPECT_EQ(lines[0].Value, "C:\\Program Files\\Tool %missing%");
  // Without a value buffer nothing is split or expanded: the whole line is the name.
  lines = ReadLines("a=%ProgramFiles%", &host, false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Name, "a=%ProgramFiles%");
  // An expansion that does not fit leaves the value empty.
  host.Environment["big"] = std::string(5000, 'b');
  // 5000 characters do not fit the line buffer, so ExpandEnvironment returns false and the value
  // comes back empty.
  lines = ReadLines("Text=%big%", &host);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Value, "");
}

// ---- Fields ----

std::vector<std::string> Fields(const std::string& value, size_t count = kShortcutFields) {
  std::vector<std::string> fields;
  char out[kScriptLineSize];
  const char* p = value.c_str();
  for (size_t i = 0; i < count; ++i) {
    // Returns the position after the field. After the last field, further calls keep giving empty
    // fields, which is why every row lists six.
    p = NextField(p, out, sizeof(out));
    fields.push_back(out);
  }
  return fields;
}

// Commas split fields. Spaces right after a comma are skipped and other spaces are kept. Quotes
// anywhere in a field group text including commas, a doubled quote is one literal quote, and a
// quote with no partner is an ordinary character.
TEST(ScriptField, Table) {
  using F = std::vector<std::string>;
  struct Case {
    std::string Value;
    F Expected;
  } cases[] = {
      {"a,b,c", {"a", "b", "c", "", "", ""}},
      {"a,  \t b", {"a", "b", "", "", "", ""}},                     // spaces after a comma skipped
      {" a ,b ", {" a ", "b ", "", "", "", ""}},                     // the others kept
      {"D,\"C:\\Program Files\\Tool\\tool.exe\",,Tool,My Tool",
       {"D", "C:\\Program Files\\Tool\\tool.exe", "", "Tool", "My Tool", ""}},
      {"\"x,y\",z", {"x,y", "z", "", "", "", ""}},                   // a quoted comma
      {"pre\"mid,dle\"post,z", {"premid,dlepost", "z", "", "", "", ""}},
      {"a\"b,c", {"a\"b", "c", "", "", "", ""}},                     // no closing quote: a character
      {"say \"\"hi\"\",x", {"say \"hi\"", "x", "", "", "", ""}},     // doubled quotes
      {"\"in \"\"quotes\"\", too\",x", {"in \"quotes\", too", "x", "", "", "", ""}},
      {"\"\",x", {"", "x", "", "", "", ""}},                         // an empty quoted field
      {"a,\"\"", {"a", "", "", "", "", ""}},
      {"\"\"x,y", {"\"x", "y", "", "", "", ""}},                     // not empty: a literal quote
      {"a,", {"a", "", "", "", "", ""}},
      {",,,,,,,", {"", "", "", "", "", ""}},
      {"", {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Fields(c.Value), c.Expected) << c.Value;

  // Room for three characters and the terminator.
  char out[4] = "old";
  EXPECT_EQ(NextField(nullptr, out, sizeof(out)), nullptr);
  EXPECT_STREQ(out, "");
  // A field longer than its buffer is cut, and the scan still finds the next.
  EXPECT_NE(NextField("abcdef,g", out, sizeof(out)), nullptr);
  EXPECT_STREQ(out, "abc");
}

// ---- Blocks ----

std::string Block(const std::string& text) {
  // The text is what follows the command's line. The result is a heap string that the caller frees
  // with MemFree.
  char* block = ReadScriptBlock(text.c_str());
  std::string s = block;
  MemFree(block);
  return s;
}

// Block lines end in CR LF with trailing spaces removed. Leading "{" lines are skipped, a line
// starting with "}" ends the block and the rest of that line is lost, and a line cut at 4095
// characters is joined to its rest.
TEST(ScriptBlock, Table) {
  const std::string long5000(5000, 'w');
  struct Case {
    const char* What;
    std::string Text, Block;
  } cases[] = {
      {"braces, trailing spaces", "{\r\nLine one  \r\nLine two\r\n}\r\nafter", "Line one\r\nLine two\r\n"},
      {"no braces at all", "one\r\ntwo", "one\r\ntwo\r\n"},
      {"no } : to the end of the comment", "{\r\none\r\n", "one\r\n"},
      {"the rest of the } line is dropped", "{\nA\n} B\nC", "A\r\n"},
      {"several { lines before the text", "{\n{\nA\n}", "A\r\n"},
      {"a { line inside the text is text", "A\n{\nB\n}", "A\r\n{\r\nB\r\n"},
      {"empty lines are kept, spaces-only lines become empty", "{\nA\n\n   \nB\n}", "A\r\n\r\n\r\nB\r\n"},
      {"a first empty line is text", "\nA\n}", "\r\nA\r\n"},
      {"a line cut for length is joined to its rest", "{\n" + long5000 + "\n}", long5000 + "\r\n"},
      {"nothing after the command", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Block(c.Text), c.Block) << c.What;
}

TEST(ScriptBlock, StopsBeforeTheLineThatWouldPassTheLimit) {
  // Lines of 4000 characters: the result grows by 4002 per line.
  std::string text;
  // Twenty lines, each 4000 characters of its own letter, so the result shows which lines were
  // kept.
  for (int i = 0; i < 20; ++i) text += std::string(4000, static_cast<char>('a' + i)) + "\r\n";
  std::string block = Block(text);
  // 16 × 4002 = 64032, and a 17th line would bring it to 68032, beyond the limit, so reading stops
  // after 16.
  EXPECT_EQ(block.size(), 16u * 4002);   // 16 lines make 64032; the 17th would reach 68032
  // Exactly at the limit: 65531 characters fit, with room for the CR LF and
  // the terminator; one more and the last line is left out.
  std::string head;
  for (int i = 0; i < 16; ++i) head += std::string(4000, 'h') + "\r\n";
  // The last line's length makes the text without line breaks reach exactly kScriptBlockLimit.
  const size_t last = kScriptBlockLimit - head.size();
  block = Block(head + std::string(last, 'z') + "\r\nnext\r\n");
  // The final CR LF adds two, and "next" is left out because it no longer fits.
  EXPECT_EQ(block.size(), kScriptBlockLimit + 2);
  EXPECT_EQ(block.substr(block.size() - 3), "z\r\n");
  // One more character and the whole last line is dropped, leaving just the 16 head lines.
  EXPECT_EQ(Block(head + std::string(last + 1, 'z') + "\r\n"), head);
}

// ---- Messages ----

TEST(ScriptMessage, Unescape) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"Line one\\nLine two", "Line one\nLine two"},
      {"a\\\\nb", "a\\nb"},          // an escaped backslash, then a plain n
      {"C:\\Temp\\x", "C:\\Temp\\x"},
      {"end\\", "end\\"},
      {"\\n\\n", "\n\n"},
      {"", ""},
  };
  // UnescapeMessage works in place, so each input is copied into a writable string first.
  for (const auto& c : cases) {
    std::string s = c.In;
    UnescapeMessage(&s[0]);
    EXPECT_STREQ(s.c_str(), c.Out) << c.In;
  }
  // In a double-byte code page the second byte of a character may be a backslash.
  SetLeadByteRangeForTesting(0x81, 0x9F);
  std::string dbcs = "\x81\\n";
  UnescapeMessage(&dbcs[0]);
  EXPECT_EQ(dbcs, "\x81\\n");
  // Rebuilds the lead-byte table so the forced range does not carry over into later tests.
  BuildLeadByteTable();
}

// ---- Keywords and passes ----

TEST_F(ScriptTest, KeywordsMatchWholeAndWithoutRegardToCase) {
  const struct {
    const char* Line;
    bool Acts;
  } cases[] = {
      {"Title=x", true},   {"title=x", true},  {"TITLE=x", true},   {" Title=x", false},
      {"Title =x", false}, {"Titles=x", false}, {"Titl=x", false},   {"Title\t=x", false},
  };
  for (const auto& c : cases) {
    Host.Calls.clear();
    Run(c.Line, ScriptPass::DialogTexts);
    // Any host call in the texts pass means the Title line acted.
    EXPECT_EQ(!Host.Calls.empty(), c.Acts) << c.Line;
  }
}

// One script holds every command and is run pass by pass. Each command must call out only in its
// own pass. The licence block's text line is text, not a command.
TEST_F(ScriptTest, EachCommandActsOnlyInItsPasses) {
  const std::string script =
      "Delete=*.tmp\r\nTitle=Tool\r\nPath=C:\\Tools\r\nSetup=tool.exe /S\r\nPresetup=pre.exe\r\n"
      "Shortcut=D,tool.exe\r\nSavePath\r\nTempMode\r\nLicense=Terms\r\nLicence text\r\n}\r\n";
  struct Case {
    ScriptPass Pass;
    std::vector<std::string> Host, Actions;
  } cases[] = {
      {ScriptPass::Prepare, {}, {}},
      {ScriptPass::DialogTexts, {"caption Tool", "dest C:\\Tools", "choice C:\\Tools"}, {}},
      {ScriptPass::License, {"caption Terms"}, {}},
      {ScriptPass::TempFolder, {"dest C:\\Temp\\ZorSFX0"}, {"temp C:\\Temp\\ZorSFX0"}},
      {ScriptPass::BeforeExtract, {}, {"presetup pre.exe"}},
      {ScriptPass::Delete, {}, {"delete *.tmp"}},
      {ScriptPass::AfterExtract, {}, {"shortcut D|tool.exe||||"}},
      {ScriptPass::Setup, {}, {"setup tool.exe /S"}},
  };
  for (const Case& c : cases) {
    Host.Calls.clear();
    Actions.Calls.clear();
    // Reset before each pass, so the check below shows SavePath being set in Prepare and in no
    // other pass.
    S.SavePath = false;
    Run(script, c.Pass);
    EXPECT_EQ(Host.Calls, c.Host) << "pass " << static_cast<int>(c.Pass);
    EXPECT_EQ(Actions.Calls, c.Actions) << "pass " << static_cast<int>(c.Pass);
    EXPECT_EQ(S.SavePath, c.Pass == ScriptPass::Prepare) << "pass " << static_cast<int>(c.Pass);
  }
}

// ---- Text and Title ----

TEST_F(ScriptTest, TextCommandsAreJoinedWithBreaks) {
  std::string manyLines, manyJoined;
  // 3000 values make the joined text far longer than one script line.
  for (int i = 0; i < 3000; ++i) {
    manyLines += "Text=" + std::to_string(i) + "\r\n";
    manyJoined += (i > 0 ? "<br>" : "") + std::to_string(i);
  }
  struct Case {
    const char* What;
    std::string Script, Text;
    const char* Before = nullptr;   // text joined by an earlier pass
  } cases[] = {
      {"two values", "Text=A\r\nText=B\r\n", "A<br>B"},
      {"a block", "Text\r\n{\r\nLine one  \r\nLine two\r\n}\r\n", "Line one\r\nLine two\r\n"},
      {"value, block, value", "Text=A\r\nText\r\n{\r\nB\r\n}\r\ntext=C", "A<br>B\r\n<br>C"},
      {"markup passes as it is", "Text=<b>bold</b>", "<b>bold</b>"},
      {"an empty value still counts", "Text=\r\nText=B", "<br>B"},
      {"no Text", "Title=x", "(none)"},
      {"thousands of values", manyLines, manyJoined},
      {"after an earlier pass's text", "Text=B\r\nText=C", "Earlier<br>B<br>C", "Earlier"},
  };
  for (const Case& c : cases) {
    // Each row starts with no text, or with Before copied into a MemAlloc buffer, because the
    // script extends the text it finds.
    MemFree(S.DialogText);
    S.DialogText = nullptr;
    if (c.Before != nullptr) {
      S.DialogText = static_cast<char*>(MemAlloc(StrLength(c.Before) + 1));
      StrCopy(S.DialogText, c.Before);
    }
    Run(c.Script, ScriptPass::DialogTexts);
    EXPECT_EQ(DialogText(), c.Text) << c.What;
  }
}

TEST_F(ScriptTest, BlockLinesAreCommandsToo) {
  // A Silent line inside a License block acts in the licence pass.
  Run("License=Terms\r\n{\r\nSilent=1\r\nText=not here\r\n}\r\n", ScriptPass::License);
  EXPECT_EQ(S.SilentLevel, 1);
  EXPECT_EQ(LicenseText(), "Silent=1\r\nText=not here\r\n");
  EXPECT_EQ(DialogText(), "(none)") << "Text acts in the texts pass only";
  // And a Title inside a Text block sets the caption.
  Host.Calls.clear();
  Run("Text\r\n{\r\nTitle=From the block\r\n}\r\n", ScriptPass::DialogTexts);
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"caption From the block"});
}

// ---- Path ----

TEST_F(ScriptTest, PathTable) {
  // Registry sets HasProgramFiles. ProgramFiles is what the registry gives, apart from the
  // %ProgramFiles% variable set below. ScriptPath is the path the script asked for.
  struct Case {
    const char* What;
    std::string Script;
    bool Registry;
    std::string ProgramFiles;
    std::vector<std::string> Calls;
    // In the "too long together" row, "C:\Program Files\" (17 characters) plus 1010 characters is
    // 1027, so only the folder with its backslash is used. "C:\" plus 1021 characters makes 1024,
    // which is ignored.
    std::string ScriptPath;
  } cases[] = {
      {"absolute, keyword in lower case", "path=C:\\Tools", true, "C:\\Program Files",
       {"dest C:\\Tools", "choice C:\\Tools"}, "C:\\Tools"},
      {"spaces before the keyword", " Path=C:\\Tools", true, "C:\\Program Files", {}, ""},
      {"spaces before the =", "Path =C:\\Tools", true, "C:\\Program Files", {}, ""},
      {"a variable makes it absolute", "Path=%ProgramFiles%\\Tool", true, "D:\\Elsewhere",
       {"dest C:\\Program Files\\Tool", "choice C:\\Program Files\\Tool"}, "C:\\Program Files\\Tool"},
      {"a bare name under ProgramFilesDir", "Path=Tool", true, "C:\\Program Files",
       {"dest C:\\Program Files\\Tool", "choice C:\\Program Files\\Tool"}, "C:\\Program Files\\Tool"},
      {"ProgramFilesDir with its own backslash", "Path=Tool", true, "C:\\PF\\",
       {"dest C:\\PF\\Tool", "choice C:\\PF\\Tool"}, "C:\\PF\\Tool"},
      {"no ProgramFilesDir: relative as given", "Path=Tool", false, "", {"dest Tool", "choice Tool"}, "Tool"},
      {"relative to the current folder", "Path=.\\Tool", true, "C:\\Program Files", {"dest Tool", "choice Tool"},
       "Tool"},
      {"a root-relative path", "Path=\\Tools", true, "C:\\Program Files", {"dest \\Tools", "choice \\Tools"},
       "\\Tools"},
      {"quotes dropped", "Path=\"C:\\My Tools\\App\"", true, "", {"dest C:\\My Tools\\App", "choice C:\\My Tools\\App"},
       "C:\\My Tools\\App"},
      {"a quoted bare name", "Path=\"My App\"", true, "C:\\Program Files",
       {"dest C:\\Program Files\\My App", "choice C:\\Program Files\\My App"}, "C:\\Program Files\\My App"},
      {"the last Path wins", "Path=C:\\A\r\nPath=C:\\B", true, "",
       {"dest C:\\A", "choice C:\\A", "dest C:\\B", "choice C:\\B"}, "C:\\B"},
      {"1024 characters: ignored", "Path=C:\\" + std::string(1021, 'p'), true, "", {}, ""},
      {"1023 characters: taken", "Path=C:\\" + std::string(1020, 'p'), true, "",
       {"dest C:\\" + std::string(1020, 'p'), "choice C:\\" + std::string(1020, 'p')}, "C:\\" + std::string(1020, 'p')},
      {"too long together: ProgramFilesDir alone", "Path=" + std::string(1010, 'n'), true, "C:\\Program Files",
       {"dest C:\\Program Files\\", "choice C:\\Program Files\\"}, "C:\\Program Files\\"},
  };
  Host.Environment["ProgramFiles"] = "C:\\Program Files";
  for (const Case& c : cases) {
    Host.Calls.clear();
    // Cleared each row, so an ignored Path shows as an empty ScriptPath.
    S.ScriptPath[0] = 0;
    Host.HasProgramFiles = c.Registry;
    Host.ProgramFiles = c.ProgramFiles;
    Run(c.Script, ScriptPass::DialogTexts);
    EXPECT_EQ(Host.Calls, c.Calls) << c.What;
    EXPECT_EQ(std::string(S.ScriptPath), c.ScriptPath) << c.What;
  }
}

TEST_F(ScriptTest, PathGivesWayToTheCommandLine) {
  // A destination already given, as -d gives one. Path is then skipped entirely: no registry read,
  // no saved destination, no host calls.
  StrCopy(S.DestPath, "D:\\Given");
  Host.HasProgramFiles = true;
  S.SavePath = true;
  Run("Path=Tool", ScriptPass::DialogTexts);
  EXPECT_TRUE(Host.Calls.empty());
  EXPECT_TRUE(Actions.Calls.empty());
  EXPECT_EQ(Host.RegistryReads, 0);
  EXPECT_STREQ(S.ScriptPath, "");
}

TEST_F(ScriptTest, PathOffersTheSavedDestination) {
  // SavePath sets S.SavePath in Prepare, so Path in the later texts pass asks for the saved
  // destination. Saved is empty, so the script's own path is kept.
  RunAll("SavePath\r\nPath=C:\\Tools");
  EXPECT_EQ(Actions.Calls, std::vector<std::string>{"load C:\\Tools"});
  Host.Calls.clear();
  Actions.Saved = "E:\\Chosen";
  // S.SavePath is still set from the run above. Now the saved path becomes the destination, and
  // both paths are offered, the script's first.
  Run("Path=C:\\Tools", ScriptPass::DialogTexts);
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"dest E:\\Chosen", "choice C:\\Tools", "choice E:\\Chosen"}));
  EXPECT_STREQ(S.ScriptPath, "C:\\Tools");
}

// ---- Silent and Overwrite ----

TEST_F(ScriptTest, SilentTable) {
  // A bare Silent, an empty value or a non-number gives 2, and any number is taken as it is (7
  // included). A level of 1 already set never changes, and the last line wins.
  const struct {
    int Before;
    const char* Line;
    int After;
  } cases[] = {
      {0, "Silent", 2},   {0, "Silent=", 2},  {0, "Silent=1", 1}, {2, "Silent=1", 1}, {0, "Silent=0", 0},
      {2, "Silent=0", 0}, {0, "Silent=x", 2}, {0, "Silent=7", 7}, {1, "Silent=2", 1}, {1, "Silent", 1},
      {1, "Silent=0", 1}, {0, "Silent=2\r\nSilent=0", 0},
  };
  for (const auto& c : cases) {
    for (ScriptPass pass : kAllPasses) {
      // Set again before each pass, so every pass is checked from the same start.
      S.SilentLevel = c.Before;
      Run(c.Line, pass);
      EXPECT_EQ(S.SilentLevel, c.After) << c.Line << " from " << c.Before << " in pass " << static_cast<int>(pass);
    }
  }
}

TEST_F(ScriptTest, OverwriteTable) {
  const struct {
    const char* Line;
    bool OverwriteAll, SkipAll;
  } cases[] = {
      {"Overwrite", true, false},  {"Overwrite=", true, false},  {"Overwrite=1", true, false},
      {"Overwrite=0", false, false}, {"Overwrite=2", false, true}, {"Overwrite=2\r\noverwrite=1", true, false},
  };
  for (const auto& c : cases) {
    for (ScriptPass pass : kAllPasses) {
      // Both flags start opposite to the expected result, so each one is seen being written.
      S.OverwriteAll = !c.OverwriteAll;
      S.SkipAll = !c.SkipAll;
      Run(c.Line, pass);
      EXPECT_EQ(S.OverwriteAll, c.OverwriteAll) << c.Line;
      EXPECT_EQ(S.SkipAll, c.SkipAll) << c.Line;
    }
  }
  // Any other character changes nothing.
  S.OverwriteAll = true;
  S.SkipAll = true;
  Run("Overwrite=x", ScriptPass::Delete);
  EXPECT_TRUE(S.OverwriteAll && S.SkipAll);
}

// ---- License ----

TEST_F(ScriptTest, LicenseSetsCaptionAndReplacesAnEarlierText) {
  // A License line without a value keeps the caption set earlier, but its block replaces the
  // earlier licence text.
  Run("License=First\r\n{\r\nOne\r\n}\r\nLicense\r\n{\r\nTwo\r\n}\r\n", ScriptPass::License);
  EXPECT_EQ(LicenseText(), "Two\r\n");
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"caption First"}) << "an empty value keeps the caption";
}

// ---- TempMode ----

TEST_F(ScriptTest, TempModePreparesSilentInstallation) {
  // TempMode in Prepare raises level 0 to 2 and leaves 1 and 2 as they are.
  for (int before : {0, 1, 2}) {
    S.SilentLevel = before;
    S.TempMode = false;
    Run("TempMode", ScriptPass::Prepare);
    EXPECT_TRUE(S.TempMode);
    EXPECT_EQ(S.SilentLevel, before == 0 ? 2 : before);
  }
}

// The value splits into question and caption at the first unquoted comma, or else at "@". A
// literal \n starts a new line in the question, and a question longer than kScriptQuestionLimit is
// cut. The destination is set before any question.
TEST_F(ScriptTest, TempModeQuestionTable) {
  struct Case {
    const char* What;
    std::string Line;
    bool FromCommandLine;
    std::vector<std::string> Calls;
  } cases[] = {
      {"no question", "TempMode", false, {"dest C:\\Temp\\ZorSFX0"}},
      {"question @ caption", "TempMode=Install the tool?@Tool setup", false,
       {"dest C:\\Temp\\ZorSFX0", "ask Install the tool?|Tool setup"}},
      {"question , caption", "TempMode=Install the tool?,Tool setup", false,
       {"dest C:\\Temp\\ZorSFX0", "ask Install the tool?|Tool setup"}},
      {"a comma wins over @", "TempMode=Mail me@home?,Caption", false,
       {"dest C:\\Temp\\ZorSFX0", "ask Mail me@home?|Caption"}},
      {"quoted fields", "TempMode=\"Go on, then?\",\"A, B\"", false, {"dest C:\\Temp\\ZorSFX0", "ask Go on, then?|A, B"}},
      {"backslash-n starts a line", "TempMode=Line one\\nLine two@Cap", false,
       {"dest C:\\Temp\\ZorSFX0", "ask Line one\nLine two|Cap"}},
      {"no caption", "TempMode=Sure?", false, {"dest C:\\Temp\\ZorSFX0", "ask Sure?|"}},
      {"-s on the command line: no question", "TempMode=Install?@Setup", true, {"dest C:\\Temp\\ZorSFX0"}},
      {"a long question is cut", "TempMode=" + std::string(3000, 'q') + "@C", false,
       {"dest C:\\Temp\\ZorSFX0", "ask " + std::string(kScriptQuestionLimit, 'q') + "|C"}},
  };
  for (const Case& c : cases) {
    Host.Calls.clear();
    // Stands for -s on the command line, which skips the question.
    S.SilentFromCommandLine = c.FromCommandLine;
    Run(c.Line, ScriptPass::TempFolder);
    EXPECT_EQ(Host.Calls, c.Calls) << c.What;
    EXPECT_EQ(GetRunState(), RunState::Normal) << c.What;
    EXPECT_FALSE(S.TempModeDeclined) << c.What;
  }
}

TEST_F(ScriptTest, TempModeDeclinedEndsTheDialog) {
  // The user declines, so the temporary destination is set, the question is asked, and then the
  // dialog ends and a cancel is requested.
  Host.Answer = false;
  Run("TempMode=Install?@Setup", ScriptPass::TempFolder);
  EXPECT_EQ(Host.Calls, (std::vector<std::string>{"dest C:\\Temp\\ZorSFX0", "ask Install?|Setup", "end"}));
  EXPECT_TRUE(S.TempModeDeclined);
  EXPECT_EQ(GetRunState(), RunState::CancelRequested);
}

TEST_F(ScriptTest, TempModeTakesTheFirstUnusedName) {
  Host.Temp = "C:\\Users\\me\\Temp";   // no trailing backslash
  // ZorSFX0 and ZorSFX1 exist, so ZorSFX2 is the first free name. ZorSFX3 is never checked. The
  // missing backslash after Temp is added.
  Host.Existing = {"C:\\Users\\me\\Temp\\ZorSFX0", "C:\\Users\\me\\Temp\\ZorSFX1", "C:\\Users\\me\\Temp\\ZorSFX3"};
  Run("TempMode", ScriptPass::TempFolder);
  EXPECT_EQ(Host.Calls, std::vector<std::string>{"dest C:\\Users\\me\\Temp\\ZorSFX2"});
  EXPECT_EQ(Actions.Calls, std::vector<std::string>{"temp C:\\Users\\me\\Temp\\ZorSFX2"});
}

TEST_F(ScriptTest, TempModeWithoutAFreeNameStops) {
  // Every name taken, or no temporary folder at all: the search ends and the
  // installation stops instead of using a folder that exists.
  for (bool noTemp : {false, true}) {
    Host.Calls.clear();
    SetRunState(RunState::Normal);
    S.TempModeDeclined = false;
    // ExistsAlways leaves no free name, and an empty Temp makes TempFolder fail. Either way only
    // "end" is recorded: no destination and no question.
    Host.ExistsAlways = !noTemp;
    Host.Temp = noTemp ? "" : "C:\\Temp\\";
    Run("TempMode=Install?@Setup", ScriptPass::TempFolder);
    EXPECT_EQ(Host.Calls, std::vector<std::string>{"end"});
    EXPECT_TRUE(S.TempModeDeclined);
    EXPECT_EQ(GetRunState(), RunState::CancelRequested);
  }
}

// ---- Actions ----

TEST_F(ScriptTest, ActionsGetTheirValuesInScriptOrder) {
  Host.Environment["sfxname"] = "C:\\Downloads\\setup.exe";
  // Actions come in pass order (Presetup, Delete, Shortcut, Setup), and within a pass in script
  // order. Values are expanded, so %sfxname% becomes the archive path. Shortcut fields lose their
  // quotes and keep inner spaces.
  RunAll(
      "Presetup=\"C:\\Program Files\\pre.exe\" /q\r\n"
      "Delete=*.tmp\r\n"
      "Setup=setup.exe /S %sfxname%\r\n"
      "Shortcut=D,\"C:\\Program Files\\Tool\\tool.exe\",,Tool,My Tool\r\n"
      "Shortcut=P,tool.exe -x,Tools\r\n"
      "Delete=old\\*\r\n"
      "Setup=readme.txt\r\n");
  EXPECT_EQ(Actions.Calls, (std::vector<std::string>{
                               "presetup \"C:\\Program Files\\pre.exe\" /q",
                               "delete *.tmp",
                               "delete old\\*",
                               "shortcut D|C:\\Program Files\\Tool\\tool.exe||Tool|My Tool|",
                               "shortcut P|tool.exe -x|Tools|||",
                               "setup setup.exe /S C:\\Downloads\\setup.exe",
                               "setup readme.txt",
                           }));
}

// ---- Hostile comments ----

TEST_F(ScriptTest, HostileCommentsEndQuietly) {
  // A fixed seed makes the junk the same on every run.
  std::mt19937 random(15);
  std::string junk(300000, 0);
  // Bytes 1 to 255 and never 0, because the script is read as a zero-terminated string.
  for (char& c : junk) c = static_cast<char>(random() % 255 + 1);
  std::string crlfJunk = junk;
  // Every 97th byte becomes a line break. 97 is odd, so the index's parity switches each time and
  // LF and CR alternate.
  for (size_t i = 0; i < crlfJunk.size(); i += 97) crlfJunk[i] = i % 2 ? '\r' : '\n';
  std::string hugeBlock = "License=Big\r\n{\r\n";
  for (int i = 0; i < 40000; ++i) hugeBlock += "a line of text in a licence that never ends\r\n";
  std::string utf16;
  for (char c : std::string("Title=UTF-16\r\n")) utf16 += std::string(1, c) + '\0';
  utf16 += 'x';   // an odd length
  const struct {
    const char* What;
    std::string Text;
  } cases[] = {
      {"an endless line", std::string(1 << 20, 'e')},
      {"an endless value", "Text=" + std::string(1 << 20, 'v')},
      {"an endless run of equals signs", std::string(100000, '=')},
      {"an endless field list", "Shortcut=" + std::string(100000, ',')},
      {"endless quotes", "TempMode=" + std::string(100000, '"')},
      {"a block without its end", "Text\r\n{\r\n" + std::string(200000, 'b')},
      {"a huge block", hugeBlock},
      {"binary junk", junk},
      {"binary junk with line breaks", crlfJunk},
      {"UTF-16 bytes of odd length", utf16},
      {"only line breaks", std::string(100000, '\n')},
      {"a keyword at the very end", "Text"},
  };
  // Names are free, so TempMode in the junk can reach its question instead of stopping early.
  Host.ExistsAlways = false;
  for (const auto& c : cases) {
    // A case may cancel through TempMode, so the run state is reset before each case.
    SetRunState(RunState::Normal);
    RunAll(c.Text);
    if (S.LicenseText != nullptr) {
      // However the text was fed in, no built text exceeds the block limit plus its final CR LF.
      EXPECT_LE(StrLength(S.LicenseText), kScriptBlockLimit + 2) << c.What;
    }
    if (S.DialogText != nullptr) {
      EXPECT_LE(StrLength(S.DialogText), kScriptBlockLimit + 2) << c.What;
    }
    // Freed and cleared so each case starts with no text.
    MemFree(S.DialogText);
    MemFree(S.LicenseText);
    S.DialogText = S.LicenseText = nullptr;
  }
}

TEST_F(ScriptTest, NoScriptNoChange) {
  // A null script is accepted, and like an empty one it makes no calls.
  SfxScript(S, Host, Actions).Run(nullptr, nullptr, ScriptPass::DialogTexts);
  RunAll("");
  EXPECT_TRUE(Host.Calls.empty());
  EXPECT_TRUE(Actions.Calls.empty());
}

}  // namespace
