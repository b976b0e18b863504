// zorx: extracts a Zor archive, or the archive inside a self-extracting
// file, exactly as the module's extraction does: the same "Extracting %s"
// and error lines, the same overwrite rules and the same exit codes. The
// questions the module asks in dialogs are answered from the options or on
// the terminal.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "extract/extract_job.h"
#include "extract/job_decoder.h"
#include "extract/extract_options.h"
#include "extract/extract_ui.h"
#include "platform/error_state.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/texts.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Usage: zorx [options] ARCHIVE-OR-SFX [DEST]\n"
    "Extracts every entry of the archive (or of the self-extracting file) into\n"
    "DEST (default: the current folder), which is created when missing.\n"
    "\n"
    "Options:\n"
    "  -o+          replace existing files without asking\n"
    "  -o-          keep existing files without asking\n"
    "  -pPASSWORD   password for encrypted entries (asked for when needed)\n"
    "  --           end of options\n"
    "  -h, --help   show this text\n"
    "\n"
    "Exit codes are the module's: 0 success, 1 warning, 2 fatal error, 3 CRC\n"
    "error, 5 write error, 6 open error, 8 out of memory, 9 create error,\n"
    "255 user break.\n";

// Text 130, shown with the destination when it cannot be used.

// The module's texts and names are in the ANSI code page; the terminal wants UTF-8.
std::string ForTerminal(const char* ansi) {
  static WChar wide[4 * kPathSize];
  static char utf8[12 * kPathSize];
  if (!AnsiToWide(ansi, wide, sizeof(wide) / sizeof(wide[0])) ||
      !WideToUtf8(wide, utf8, sizeof(utf8))) {
    return ansi;
  }
  return utf8;
}

// Keys are derived from the password in the ANSI code page, as the module
// gets it from its command line and its prompt; the terminal gives UTF-8.
std::string PasswordFromTerminal(const std::string& utf8) {
  std::vector<WChar> wide(utf8.size() + 1);
  std::vector<char> ansi(2 * utf8.size() + 2);
  if (!Utf8ToWide(utf8.c_str(), wide.data(), wide.size()) ||
      !WideToAnsi(wide.data(), ansi.data(), ansi.size())) {
    return utf8;
  }
  std::string result(ansi.data());
  std::fill(wide.begin(), wide.end(), 0);
  std::fill(ansi.begin(), ansi.end(), 0);
  return result;
}

// Lines of the information window: plain ones to standard output, error
// lines to standard error.
class TerminalSink : public ReportSink {
 public:
  void AppendLogText(bool error, const char* text) override {
    std::fprintf(error ? stderr : stdout, "%s\n", ForTerminal(text).c_str());
    std::fflush(error ? stderr : stdout);
  }
  bool AskRetryWrite(const char* /*message*/) override { return false; }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
};

// Reads one answer line from the terminal; false at the end of the input
// or when Ctrl+C interrupted the read.
bool ReadAnswer(std::string* line) {
  char buffer[kPathSize];
  if (std::fgets(buffer, sizeof(buffer), stdin) == nullptr) return false;
  line->assign(buffer);
  while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
  return true;
}

class TerminalUi : public ExtractUi {
 public:
  bool OverwriteAll = false;
  bool SkipAll = false;
  std::string Password;

  bool ReportEntry(const char* name, bool skipping) override {
    LogEntryLine(name, skipping);
    return GetRunState() == RunState::Normal;
  }
  void UpdateProgress(uint64_t, uint64_t, uint64_t, uint64_t) override {}

  bool AskPassword(PasswordKind /*kind*/, const char* label, char* password, size_t size) override {
    password[0] = 0;
    if (Password.empty()) {
      std::fprintf(stderr, "Password for %s: ", ForTerminal(label).c_str());
      std::fflush(stderr);
      std::string line;
      if (!ReadAnswer(&line)) {
        SetRunState(RunState::CancelRequested);
        return false;
      }
      // The module remembers an entered password for the rest of the run.
      Password = PasswordFromTerminal(line);
    }
    StrCopyBounded(password, Password.c_str(), size);
    return password[0] != 0;
  }

  char AskReplace(char* name, uint64_t /*newSize*/, uint32_t /*newDosTime*/) override {
    if (OverwriteAll) return kReplaceYes;
    if (SkipAll) return kReplaceNo;
    for (;;) {
      std::fprintf(stderr, "%s exists. Replace? [y]es, [n]o, [A]ll, ne[v]er, [r]ename, [c]ancel: ",
                   ForTerminal(name).c_str());
      std::fflush(stderr);
      std::string line;
      if (!ReadAnswer(&line)) {
        SetRunState(RunState::CancelRequested);
        return kReplaceCancel;
      }
      if (line == "y" || line == "Y") return kReplaceYes;
      if (line == "n" || line == "N") return kReplaceNo;
      if (line == "A" || line == "a") {
        OverwriteAll = true;
        return kReplaceYes;
      }
      if (line == "v" || line == "V") {
        SkipAll = true;
        return kReplaceNo;
      }
      if (line == "c" || line == "C") {
        SetRunState(RunState::CancelRequested);
        return kReplaceCancel;
      }
      if (line == "r" || line == "R") {
        std::fprintf(stderr, "New name: ");
        std::fflush(stderr);
        if (ReadAnswer(&line) && !line.empty() && line.size() < kPathSize) {
          StrCopyBounded(name, line.c_str(), kPathSize);
          return kReplaceRenamed;
        }
      }
    }
  }

  bool AskNextVolume(char* name) override {
    std::fprintf(stderr, "Next volume (Enter to keep %s): ", ForTerminal(name).c_str());
    std::fflush(stderr);
    std::string line;
    if (!ReadAnswer(&line)) return false;
    if (!line.empty() && line.size() < kPathSize) StrCopyBounded(name, line.c_str(), kPathSize);
    return true;
  }

  void ReportVolume(const char* name) override { LogVolumeLine(name); }
};

// Ctrl+C asks the run to stop, as the dialog's Cancel does: the extraction
// notices it within one block and ends with code 255, removing the
// unfinished file.
void OnInterrupt(int) { SetRunState(RunState::CancelRequested); }

struct Arguments {
  std::string Archive;
  std::string Destination;
  bool OverwriteAll = false;
  bool SkipAll = false;
  bool HasPassword = false;
  std::string Password;
};

// 0 to go on, otherwise the exit code.
int ParseArguments(int argc, char** argv, Arguments* args) {
  bool options = true;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-h" || a == "--help")) {
      std::fputs(kUsage, stdout);
      return -1;
    } else if (options && a == "-o+") {
      args->OverwriteAll = true;
      args->SkipAll = false;
    } else if (options && a == "-o-") {
      args->SkipAll = true;
      args->OverwriteAll = false;
    } else if (options && a.compare(0, 2, "-p") == 0) {
      args->HasPassword = true;
      args->Password = PasswordFromTerminal(a.substr(2));
      if (args->Password.size() >= kPasswordSize) args->Password.resize(kPasswordSize - 1);
    } else if (options && a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "zorx: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  args->Archive = positional[0];
  if (positional.size() == 2) args->Destination = positional[1];
  return 0;
}

// Makes the destination (with its parents) the current folder, as the
// module does before it extracts; output paths are relative to it.
bool EnterDestination(const std::string& destination) {
  if (destination.empty()) return true;
  std::error_code ec;
  fs::create_directories(destination, ec);
  return chdir(destination.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  int parsed = ParseArguments(argc, argv, &args);
  if (parsed != 0) return parsed < 0 ? 0 : parsed;

  BuildLeadByteTable();
  ErrorState::Reset();
  static TerminalSink sink;
  SetReportSink(&sink);

  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = OnInterrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // The archive is named before the destination becomes the current folder.
  std::error_code ec;
  std::string archive = fs::absolute(args.Archive, ec).string();
  if (ec || archive.size() >= kPathSize) archive = args.Archive;

  if (!EnterDestination(args.Destination)) {
    ErrorState::SetCode(ExitCode::Warning);
    LogErrorLine("\"%s\"\n%s", args.Destination.c_str(), LoadText(kTextFolderNotAccessible));
    return static_cast<int>(ErrorState::Code());
  }

  TerminalUi ui;
  ui.OverwriteAll = args.OverwriteAll;
  ui.SkipAll = args.SkipAll;
  if (args.HasPassword) ui.Password = args.Password;

  std::unique_ptr<ExtractOptions> options(new ExtractOptions());
  options->CommandLetter = 'X';
  options->IncludeMasks.Add("*");
  options->ArchiveNames.Add(archive.c_str());
  options->RestoreSecurity = true;
  options->ModTimeMode = kTimeModeRestore;
  options->CreateTimeMode = kTimeModeRestore;
  options->AccessTimeMode = kTimeModeRestore;

  std::unique_ptr<ExtractJob> job(new ExtractJob(ui));
  JobDecoder decoder(job->Stream());
  job->SetDecoder(decoder.Get());
  job->RunJob(*options);
  job.reset();
  options.reset();
  std::fflush(stdout);
  // A Ctrl+C that arrived after the last block still counts as a break.
  if (ErrorState::Code() == ExitCode::Success && GetRunState() != RunState::Normal) {
    ErrorState::SetCode(ExitCode::UserBreak);
  }
  return static_cast<int>(ErrorState::Code());
}
