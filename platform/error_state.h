// Process-wide exit code, run state and the reporting operations through
// which every layer writes lines to the user's log.
//
// The state lives down here so that files, archive and decoders can report
// without depending on the user interface; whoever drives the run (the
// installation dialog, the command-line extractor, a test) installs a
// ReportSink that shows the lines and answers the write-retry question.
#pragma once
#include "platform/types.h"

enum class ExitCode : int32_t {
  Success = 0,
  Warning = 1,
  FatalError = 2,
  CrcError = 3,
  WriteError = 5,
  OpenError = 6,
  MemoryError = 8,
  CreateError = 9,
  UserBreak = 255,
};

enum class RunState : int32_t { Normal = 0, CancelRequested = 1, Closed = 2 };

// What the reporting operations need from the front end.
class ReportSink {
 public:
  virtual ~ReportSink() {}
  // Appends one line to the log (error lines are shown in bold dark red).
  virtual void AppendLogText(bool error, const char* text) = 0;
  // Write failure: true when the user chose Retry.
  virtual bool AskRetryWrite(const char* message) = 0;
  // The front end's part of a fatal exit: let the user read the log.
  virtual void FinishAfterFatal() = 0;
  // Ends the process; must not return.
  virtual void EndProcess(int code) = 0;
};

namespace ErrorState {
ExitCode Code();
bool BreakEndsProcess();
void Reset();                       // code 0, BreakEndsProcess true
void SetCode(ExitCode code);        // combining rule
void Fatal(ExitCode code);          // does not return, except code 255 before Reset
[[noreturn]] void ReportMemoryError();
[[noreturn]] void ReportReadError(const char* name);
[[noreturn]] void ReportWriteError(const char* name);
[[noreturn]] void ReportCloseError(const char* name);
[[noreturn]] void ReportSeekError(const char* name);
void ReportOpenFailure(const char* name);
void ReportCreateFailure(const char* name);
bool AskRetryWrite(const char* name);
// What a fatal exit does before it ends the process: the file layer registers
// the closing of its open files here once it has opened one, so that this
// state needs to know nothing of files.
typedef bool (*FatalCleanup)();
void SetFatalCleanup(FatalCleanup cleanup);
// Test and start-up support: back to the state at process start.
void ResetForTesting();
}  // namespace ErrorState

RunState GetRunState();
void SetRunState(RunState state);

void SetReportSink(ReportSink* sink);   // nullptr: lines are only counted
int32_t ErrorLineCount();

void LogLine(const char* format, ...);
// nullptr format: only counts; empty format: nothing.
void LogErrorLine(const char* format, ...);
// Nothing after the user cancelled or for an empty format.
void ReportError(const char* format, ...);
