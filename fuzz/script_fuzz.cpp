// The installation script on arbitrary comments: every pass over a comment
// of any bytes, with a host whose values are as hostile as the comment
// (long expansions, a long program-files folder, taken temporary names);
// no crash, no read or write outside a buffer, and the texts within their
// limits.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "shell/sfx_script.h"

namespace {

class FuzzHost : public ScriptHost {
 public:
  uint8_t Shape = 0;

  void SetCaption(void*, const char* text) override { Check(text); }
  void SetDestination(void*, const char* path) override { CheckPath(path); }
  void AddDestinationChoice(void*, const char* path) override { CheckPath(path); }
  bool AskYesNo(void*, const char* question, const char* caption) override {
    if (strlen(question) > kScriptQuestionLimit) abort();
    Check(caption);
    return (Shape & 1) != 0;
  }
  void EndDialog(void*) override {}
  // Every %...% pair becomes a run of bytes as long as the name is, times
  // 64: values can outgrow the line.
  bool ExpandEnvironment(const char* src, char* dst, size_t size) override {
    std::string out;
    for (const char* p = src; *p != 0;) {
      const char* close = *p == '%' ? strchr(p + 1, '%') : nullptr;
      if (close != nullptr) {
        out.append(static_cast<size_t>(close - p) * 64, (Shape & 2) ? '\\' : '"');
        p = close + 1;
      } else {
        out += *p++;
      }
    }
    if (out.size() >= size) return false;
    memcpy(dst, out.c_str(), out.size() + 1);
    return true;
  }
  bool ReadProgramFilesDir(char* dst, size_t size) override {
    if ((Shape & 4) == 0) return false;
    std::string value((Shape & 8) ? size - 1 : 16, 'P');
    memcpy(dst, value.c_str(), value.size() + 1);
    return true;
  }
  bool TempFolder(char* dst, size_t size) override {
    std::string value((Shape & 16) ? size - 1 : 8, 'T');
    memcpy(dst, value.c_str(), value.size() + 1);
    return true;
  }
  bool PathExists(const char* path) override {
    CheckPath(path);
    return (Shape & 32) != 0 && path[strlen(path) - 1] != '9';
  }

 private:
  static void Check(const char* text) {
    if (strlen(text) >= kScriptLineSize) abort();
  }
  static void CheckPath(const char* path) {
    if (strlen(path) >= kPathSize) abort();
  }
};

class FuzzActions : public ScriptActions {
 public:
  void RunProgram(char* command, bool) override {
    if (strlen(command) >= kScriptLineSize) abort();
  }
  void DeleteMatching(const char* value) override {
    if (strlen(value) >= kScriptLineSize) abort();
  }
  void MakeShortcut(const char* const fields[kShortcutFields]) override {
    for (size_t i = 0; i < kShortcutFields; ++i)
      if (strlen(fields[i]) >= kScriptLineSize) abort();
  }
  void LoadSavedDestination(char* path) override {
    if (strlen(path) >= kPathSize) abort();
  }
  void TempFolderChosen(const char* path) override {
    if (strlen(path) >= kPathSize) abort();
  }
};

const ScriptPass kPasses[] = {ScriptPass::Prepare,      ScriptPass::DialogTexts, ScriptPass::License,
                              ScriptPass::TempFolder,   ScriptPass::BeforeExtract, ScriptPass::Delete,
                              ScriptPass::AfterExtract, ScriptPass::Setup};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzHost host;
  host.Shape = data[0];
  ++data;
  --size;
  // An exactly sized heap copy, terminated as the dialog terminates the comment.
  char* text = static_cast<char*>(malloc(size + 1));
  memcpy(text, data, size);
  text[size] = 0;

  static SfxSettings settings;
  MemFill(&settings, 0, sizeof(settings));
  if (host.Shape & 64) StrCopy(settings.DestPath, "C:\\given");
  settings.SilentFromCommandLine = (host.Shape & 128) != 0;
  SetRunState(RunState::Normal);
  FuzzActions actions;
  SfxScript script(settings, host, actions);
  for (ScriptPass pass : kPasses) script.Run(nullptr, text, pass);
  if (settings.LicenseText != nullptr && strlen(settings.LicenseText) > kScriptBlockLimit + 2) abort();
  if (strlen(settings.ScriptPath) >= kPathSize) abort();
  MemFree(settings.DialogText);
  MemFree(settings.LicenseText);

  // The pieces on their own, from every kind of start.
  char* block = ReadScriptBlock(text);
  if (strlen(block) > kScriptBlockLimit + 2) abort();
  MemFree(block);
  char field[16];
  for (const char* p = text; p != nullptr;) p = NextField(p, field, sizeof(field));
  UnescapeMessage(text);
  free(text);
  return 0;
}
