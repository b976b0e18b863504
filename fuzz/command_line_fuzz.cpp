// The module's command line on arbitrary bytes: no crash, no write outside
// the switch fields, every field terminated within its buffer, and the same
// settings as the rules written the direct way on standard strings.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "shell/command_line.h"

namespace {

const unsigned char kUntouched = 0xA5;

struct Expected {
  bool haveDest = false, havePassword = false, haveSetup = false;
  std::string dest, password, setup;
  int32_t silentLevel = 0;
  bool silentFromCommandLine = false;
  bool elevated = false;
  bool silentSet = false;
  bool elevatedSet = false;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && Blank(line[i])) ++i;
    if (i == line.size()) break;
    std::string token;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else if (!quoted && Blank(line[i])) {
        break;
      } else {
        token += line[i];
      }
    }
    tokens.push_back(token.substr(0, kPathSize - 1));
  }
  return tokens;
}

Expected Reference(const std::string& line) {
  Expected e;
  std::vector<std::string> tokens = Tokens(line);
  for (size_t t = 1; t < tokens.size(); ++t) {
    const std::string& s = tokens[t];
    if (s.size() < 2 || (s[0] != '-' && s[0] != '/')) continue;
    char third = s.size() > 2 ? Upper(s[2]) : 0;
    switch (Upper(s[1])) {
      case 'D':
        e.haveDest = true;
        e.dest = s.substr(2, kPathSize - 1);
        break;
      case 'P':
        e.havePassword = true;
        e.password = s.substr(2, kPasswordSize - 1);
        break;
      case 'S':
        if (third == 0 || third == '1' || third == '2') {
          e.silentSet = true;
          e.silentLevel = third == '2' ? 2 : 1;
          e.silentFromCommandLine = true;
        } else if (third == 'P') {
          e.haveSetup = true;
          e.setup = s.substr(3, kPathSize - 1);
        }
        break;
      case 'E':
        if (third == 'L' && s.size() == 3) {
          e.elevatedSet = true;
          e.elevated = true;
        }
        break;
    }
  }
  return e;
}

// A field the parser set is a terminated string equal to the expected one;
// a field it did not set still holds the fill bytes.
void CheckField(const char* field, size_t size, bool set, const std::string& want) {
  if (!set) {
    for (size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(field[i]) != kUntouched) abort();
    }
    return;
  }
  if (memchr(field, 0, size) == nullptr) abort();
  if (want != field) abort();
}

bool Untouched(const void* p, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != kUntouched) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The system hands the module a terminated string: the text stops at the
  // first NUL. An exactly sized copy, so a read past the end is caught.
  std::string line(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  char* text = static_cast<char*>(malloc(line.size() + 1));
  memcpy(text, line.c_str(), line.size() + 1);

  SfxSettings* s = static_cast<SfxSettings*>(malloc(sizeof(SfxSettings)));
  memset(s, kUntouched, sizeof(SfxSettings));
  ParseCommandLine(text, *s);
  Expected e = Reference(line);

  CheckField(s->DestPath, sizeof(s->DestPath), e.haveDest, e.dest);
  CheckField(s->Password, sizeof(s->Password), e.havePassword, e.password);
  CheckField(s->SetupParams, sizeof(s->SetupParams), e.haveSetup, e.setup);
  if (e.silentSet) {
    if (s->SilentLevel != e.silentLevel || s->SilentFromCommandLine != e.silentFromCommandLine) abort();
  } else if (!Untouched(&s->SilentLevel, sizeof(s->SilentLevel)) ||
             !Untouched(&s->SilentFromCommandLine, sizeof(s->SilentFromCommandLine))) {
    abort();
  }
  if (e.elevatedSet ? !s->Elevated : !Untouched(&s->Elevated, sizeof(s->Elevated))) abort();
  // Everything after the command-line fields belongs to later stages.
  if (!Untouched(s->ModuleName, sizeof(SfxSettings) - offsetof(SfxSettings, ModuleName))) abort();

  free(s);
  free(text);
  return 0;
}
