// zorpack's script checker: what it says about each kind of line, and that
// it follows the module's own reading of blocks, cut lines and keywords.
#include "tools/zorpack/script_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zorpack/comment_text.h"

namespace {

using zorpack::CheckScript;
using zorpack::FormatScriptNotes;

// One row of the table: a label printed when the row fails, the script text given to CheckScript,
// and the exact report FormatScriptNotes must return. Each report line starts with the number,
// counted from 1, of the script line it is about, and one line may get several notes.
struct CheckCase {
  const char* What;
  std::string Script;
  std::string Report;
};

TEST(ScriptCheck, Table) {
  const CheckCase cases[] = {
      {"a command and plain text", "Welcome!\r\nTitle=Tool Setup\r\n",
       "1: text, not a command\n"
       "2: Title: the dialog's caption becomes \"Tool Setup\"\n"},
      {"spaces before the keyword or the =", " Path=C:\\x\r\nPath =C:\\x\r\nSilent \r\n",
       "1: warning: spaces around the keyword Path or its \"=\": the module ignores this line\n"
       "2: warning: spaces around the keyword Path or its \"=\": the module ignores this line\n"
       "3: warning: spaces around the keyword Silent: the module ignores this line\n"},
      {"keywords close to real ones", "Overwite=1\r\nSillent\r\nLicence=Terms\r\n",
       "1: warning: \"Overwite\" is no keyword; Overwrite was meant? The module ignores this line\n"
       "2: warning: \"Sillent\" is no keyword; Silent was meant? The module ignores this line\n"
       "3: warning: \"Licence\" is no keyword; License was meant? The module ignores this line\n"},
      {"an unknown keyword; a sentence with = is text", "Colour=blue\r\nWhere a = b holds\r\n",
       "1: warning: \"Colour\" is no keyword: the module ignores this line\n"
       "2: text, not a command\n"},
      {"a variable Windows does not set", "Setup=%INSTALLDIR%\\tool.exe /S\r\nPath=%ProgramFiles%\\Tool\r\n",
       "1: Setup: runs \"%INSTALLDIR%\\tool.exe /S\" after a successful extraction\n"
       "1: warning: %INSTALLDIR% is not an environment variable that Windows sets; the module keeps "
       "\"%INSTALLDIR%\" as it is\n"
       "2: Path: the destination becomes C:\\Program Files\\Tool unless -d gives one\n"},
      {"a block without }, and its lines",
       "License=Terms\r\n{\r\nYou accept.\r\nSilent=1\r\n",
       "1: License: caption \"Terms\"; the licence to accept is the block below (lines 3-4)\n"
       "1: warning: License: the block has no \"}\" line, so it runs to the end of the comment\n"
       "4: Silent: silent level 1 (unless -s gave 1) (a line of the block above, and a command as well)\n"},
      {"a closed block: its text and braces are not reported", "Text\r\n{\r\nHello\r\n}\r\nTitle=T\r\n",
       "1: Text: adds the block below to the dialog's text (line 3)\n"
       "5: Title: the dialog's caption becomes \"T\"\n"},
      {"a line cut for length", "Title=" + std::string(4090, 'x') + "Silent=1\r\n",
       "1: Title: the dialog's caption becomes \"" + std::string(4090, 'x') + "\"\n"
       "1: warning: the rest of a line longer than 4095 characters: the module reads it as a line of its own\n"
       "1: Silent: silent level 1 (unless -s gave 1)\n"},
      {"values that change nothing, and the forms that do",
       "Overwrite=yes\r\nOverwrite\r\nOverwrite=2\r\nPath=Tool\r\n",
       "1: warning: Overwrite: \"yes\" changes nothing; the value starts with 0, 1 or 2\n"
       "2: Overwrite: existing files are overwritten without a question\n"
       "3: Overwrite: existing files are kept\n"
       "4: Path: the destination becomes C:\\Program Files\\Tool (under the program-files folder, here "
       "C:\\Program Files) unless -d gives one\n"},
      {"TempMode's question as the module asks it", "TempMode=Go on?\\nSure@Setup\r\n",
       "1: TempMode: extracts silently into a new temporary folder; asks \"Go on?\\nSure\" under the caption "
       "\"Setup\" first (not with -s)\n"},
  };
  // Each row is checked on its own. The What label names the failing row, because the report
  // strings are too long to tell apart by eye.
  for (const CheckCase& c : cases) EXPECT_EQ(FormatScriptNotes(CheckScript(c.Script)), c.Report) << c.What;
}

// Two checks. CommentToAnsi must turn UTF-8 comment text into single-byte ANSI text, or refuse it
// with an error that names the line and the character. CommentToUtf16 must give the two-byte form.
TEST(CommentText, AnsiConversionRefusesWhatTheCodePageLacks) {
  zorpack::Bytes ansi;
  std::string error;
  // The input starts with a UTF-8 byte-order mark. The expected output has no mark and one byte
  // for each non-ASCII character.
  const std::string grusse = "\xEF\xBB\xBFTitle=Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 Setup\r\n";
  // ASSERT stops this test here if the conversion fails, so the compare below never reads output
  // that was not produced. The error text is printed with the failure.
  ASSERT_TRUE(zorpack::CommentToAnsi(zorpack::Bytes(grusse.begin(), grusse.end()), &ansi, &error)) << error;
  EXPECT_EQ(std::string(ansi.begin(), ansi.end()), "Title=Gr\xFC\xDF" "e \x96 Setup\r\n")
      << "byte-order mark dropped, Windows-1252 bytes";

  const struct {
    std::string Utf8;
    const char* Error;
  } refused[] = {
      {"Title=a\r\nText=\xE2\x9C\x93\r\n", "line 2: U+2713 has no form in the ANSI code page"},
      {"Text=\xF0\x9F\x98\x80", "line 1: U+1F600 has no form"},
      {"a\nb\nText=\xFF", "line 3: not UTF-8"},
  };
  for (const auto& r : refused) {
    // Cleared so that a message left from the previous row cannot make the find below succeed.
    error.clear();
    EXPECT_FALSE(zorpack::CommentToAnsi(zorpack::Bytes(r.Utf8.begin(), r.Utf8.end()), &ansi, &error)) << r.Utf8;
    // find, not equality: the message may hold more text, such as the line's content, around the
    // checked part.
    EXPECT_NE(error.find(r.Error), std::string::npos) << error;
    // Every refusal must name the --comment-utf16 option as the way around it.
    EXPECT_NE(error.find("--comment-utf16"), std::string::npos) << error;
  }
  // The check mark here is the same character the first refused row names as U+2713.
  const std::string check = "T\xE2\x9C\x93";
  zorpack::Bytes utf16 = zorpack::CommentToUtf16(zorpack::Bytes(check.begin(), check.end()));
  // Low byte first and no byte-order mark: 'T' becomes 'T', 0, and U+2713 becomes 0x13, 0x27. No
  // terminator is added.
  EXPECT_EQ(utf16, (zorpack::Bytes{'T', 0, 0x13, 0x27}));
}

}  // namespace
