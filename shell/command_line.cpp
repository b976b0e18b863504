#include "shell/command_line.h"

#include "platform/strings.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Collects one token into token (kPathSize bytes): characters up to the next
// blank outside double quotes; quotes toggle and are dropped. An over-long
// token keeps its first kPathSize - 1 characters and the rest is skipped.
const char* NextToken(const char* p, char* token) {
  size_t n = 0;
  bool quoted = false;
  for (; *p != 0; p++) {
    if (*p == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsBlank(*p)) break;
    if (n < kPathSize - 1) token[n++] = *p;
  }
  token[n] = 0;
  return p;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void ApplySwitch(const char* token, SfxSettings& s) {
  switch (UpperAscii(token[1])) {
    case 'D':
      StrCopyBounded(s.DestPath, token + 2, sizeof(s.DestPath));
      break;
    case 'P':
      StrCopyBounded(s.Password, token + 2, sizeof(s.Password));
      break;
    case 'S': {
      char next = UpperAscii(token[2]);
      if (next == 0 || next == '1') {
        s.SilentLevel = 1;
        s.SilentFromCommandLine = true;
      } else if (next == '2') {
        s.SilentLevel = 2;
        s.SilentFromCommandLine = true;
      } else if (next == 'P') {
        StrCopyBounded(s.SetupParams, token + 3, sizeof(s.SetupParams));
      }
      break;
    }
    case 'E':
      if (UpperAscii(token[2]) == 'L' && token[3] == 0) s.Elevated = true;
      break;
    default:
      break;
  }
}

}  // namespace

void ParseCommandLine(const char* text, SfxSettings& settings) {
  char token[kPathSize];
  bool first = true;
  const char* p = text;
  for (;;) {
    while (IsBlank(*p)) p++;
    if (*p == 0) break;
    p = NextToken(p, token);
    if (first) {          // the program name, whatever it looks like
      first = false;
      continue;
    }
    if (token[0] == '-' || token[0] == '/') ApplySwitch(token, settings);
  }
}
