// The module's command line: switches, quoting, truncation.
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

namespace {

struct Parsed {
  SfxSettings s;
  Parsed() { MemFill(&s, 0, sizeof(s)); }
};

Parsed Parse(const std::string& line) {
  Parsed p;
  ParseCommandLine(line.c_str(), p.s);
  return p;
}

struct SwitchCase {
  const char* line;
  const char* dest;
  const char* password;
  const char* setup;
  int silent;
  bool elevated;
};

const SwitchCase kSwitchCases[] = {
    // The headline case: silent 2, a quoted path with spaces, a password.
    {"setup.exe -s2 \"-dC:\\Program Files\\App\" -psecret", "C:\\Program Files\\App", "secret", "", 2, false},
    {"x -s", "", "", "", 1, false},
    {"x /S", "", "", "", 1, false},
    {"x -s1", "", "", "", 1, false},
    {"x -S2", "", "", "", 2, false},
    {"x -s1abc", "", "", "", 1, false},
    {"x -s2x", "", "", "", 2, false},
    {"x -s3", "", "", "", 0, false},
    {"x -sx", "", "", "", 0, false},
    {"x -EL", "", "", "", 0, true},
    {"x /el", "", "", "", 0, true},
    {"x -elx", "", "", "", 0, false},
    {"x -d", "", "", "", 0, false},
    {"x -dC:\\one -dD:\\two", "D:\\two", "", "", 0, false},       // later overrides
    {"x \"-dC:\\a b\"", "C:\\a b", "", "", 0, false},             // quoted as a whole
    {"x -d\"C:\\a b\"", "C:\\a b", "", "", 0, false},             // quoted path only
    {"x -d\"C:\\a \"b", "C:\\a b", "", "", 0, false},             // quotes inside a token
    {"x -sp/quiet", "", "", "/quiet", 0, false},
    {"x \"-sp/a /b\"", "", "", "/a /b", 0, false},
    {"x -SPx", "", "", "x", 0, false},
    {"-s2 -dC:\\x", "C:\\x", "", "", 0, false},                  // first token is the program
    {"x\t-s2\t-p1", "", "1", "", 2, false},                       // tabs separate too
    {"x plain words -q -z", "", "", "", 0, false},                // non-switches and unknown letters
    {"x -", "", "", "", 0, false},
    {"", "", "", "", 0, false},
    {"   ", "", "", "", 0, false},
    {"x \"-s2", "", "", "", 2, false},                            // unbalanced quote runs to the end
    {"x \"-dC:\\a -s2", "C:\\a -s2", "", "", 0, false},
};

TEST(ParseCommandLine, SwitchTable) {
  for (const SwitchCase& c : kSwitchCases) {
    SCOPED_TRACE(c.line);
    Parsed p = Parse(c.line);
    EXPECT_STREQ(p.s.DestPath, c.dest);
    EXPECT_STREQ(p.s.Password, c.password);
    EXPECT_STREQ(p.s.SetupParams, c.setup);
    EXPECT_EQ(p.s.SilentLevel, c.silent);
    EXPECT_EQ(p.s.SilentFromCommandLine, c.silent != 0);
    EXPECT_EQ(p.s.Elevated, c.elevated);
  }
}

TEST(ParseCommandLine, LongPasswordKeeps127Characters) {
  std::string password(200, 'k');
  password[126] = 'L';
  password[127] = 'X';
  Parsed p = Parse("x -p" + password);
  EXPECT_EQ(std::string(p.s.Password), password.substr(0, 127));
}

TEST(ParseCommandLine, OverLongTokensAreTruncatedAndTheRestSkipped) {
  // A 5000-character destination keeps its first 1021 characters (1023 of the
  // token minus "-d"); the remainder must not spill into a following switch.
  std::string path(5000, 'p');
  Parsed p = Parse("x -d" + path + " -s2");
  EXPECT_EQ(std::string(p.s.DestPath), path.substr(0, 1021));
  EXPECT_EQ(p.s.SilentLevel, 2);

  std::string params(3000, 'q');
  p = Parse("x \"-sp" + params + "\"");
  EXPECT_EQ(std::string(p.s.SetupParams), params.substr(0, 1020));

  // An over-long program name does not disturb the switches after it.
  p = Parse(std::string(4000, 'n') + " -el");
  EXPECT_TRUE(p.s.Elevated);
}

}  // namespace
