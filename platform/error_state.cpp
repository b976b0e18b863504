// Exit code, run state and the log's reporting operations.
#include "platform/error_state.h"

#include <stdarg.h>

#include "platform/strings.h"
#include "platform/sys_process.h"
#include "platform/texts.h"

namespace {

ExitCode g_Code = ExitCode::Success;
bool g_BreakEndsProcess = false;
RunState g_RunState = RunState::Normal;
ReportSink* g_Sink = nullptr;
int32_t g_ErrorLineCount = 0;
ErrorState::FatalCleanup g_FatalCleanup = nullptr;

void AppendLine(bool error, const char* text) {
  if (g_Sink != nullptr) g_Sink->AppendLogText(error, text);
}

// Reporting helpers with a text from the string table and one file name.
// The text is the format, as the table's texts carry their own "%s".
void ReportTextWithName(TextId id, const char* name) {
  ReportError(LoadText(id), name != nullptr ? name : "");
}

}  // namespace

namespace ErrorState {

// Fatal returns only for a user break before Reset; for every other code
// it ends the process, which the reports below promise their callers.
[[noreturn]] static void FatalEnds(ExitCode code) {
  Fatal(code);
  sys::ExitProcess(static_cast<int>(code));
}

ExitCode Code() { return g_Code; }
void SetFatalCleanup(FatalCleanup cleanup) { g_FatalCleanup = cleanup; }
bool BreakEndsProcess() { return g_BreakEndsProcess; }

void Reset() {
  g_Code = ExitCode::Success;
  g_BreakEndsProcess = true;
}

void ResetForTesting() {
  g_Code = ExitCode::Success;
  g_BreakEndsProcess = false;
  g_RunState = RunState::Normal;
  g_ErrorLineCount = 0;
}

// Warnings and user breaks never hide an earlier problem; a fatal archive
// error hides only a warning; everything else is the newest word.
void SetCode(ExitCode code) {
  switch (code) {
    case ExitCode::Success:
      break;
    case ExitCode::Warning:
    case ExitCode::UserBreak:
      if (g_Code == ExitCode::Success) g_Code = code;
      break;
    case ExitCode::FatalError:
      if (g_Code == ExitCode::Success || g_Code == ExitCode::Warning) g_Code = code;
      break;
    default:
      g_Code = code;
      break;
  }
}

void Fatal(ExitCode code) {
  // Before the first Reset a user break is not yet meaningful: the caller goes on.
  if (code == ExitCode::UserBreak && !g_BreakEndsProcess) return;
  SetCode(code);
  if (g_FatalCleanup != nullptr) g_FatalCleanup();
  if (g_Sink != nullptr) g_Sink->FinishAfterFatal();
  // The process ends with the fatal code itself, not the combined one.
  if (g_Sink != nullptr) g_Sink->EndProcess(static_cast<int>(code));
  sys::ExitProcess(static_cast<int>(code));
}

void ReportMemoryError() {
  LogErrorLine("%s", LoadText(kTextNotEnoughMemory));
  FatalEnds(ExitCode::MemoryError);
}

void ReportReadError(const char* name) {
  ReportTextWithName(kTextReadError, name);
  FatalEnds(ExitCode::FatalError);
}

void ReportWriteError(const char* name) {
  ReportTextWithName(kTextWriteError, name);
  FatalEnds(ExitCode::WriteError);
}

// The close error names no file: its text has no place for one.
void ReportCloseError(const char* /*name*/) {
  ReportError(LoadText(kTextCloseError));
  FatalEnds(ExitCode::FatalError);
}

// The seek-error text is not in the string table: nothing shows, but the
// run still ends as a fatal error.
void ReportSeekError(const char* name) {
  ReportTextWithName(kTextSeekError, name);
  FatalEnds(ExitCode::FatalError);
}

void ReportOpenFailure(const char* name) { ReportTextWithName(kTextCannotOpen, name); }

void ReportCreateFailure(const char* name) { ReportTextWithName(kTextCannotCreate, name); }

bool AskRetryWrite(const char* name) {
  uint32_t lastError = sys::GetLastError();
  char message[kPathSize];
  StrFormat(message, LoadText(kTextWriteError), name != nullptr ? name : "");
  bool retry = g_Sink != nullptr && g_Sink->AskRetryWrite(message);
  sys::SetLastError(lastError);
  return retry;
}

}  // namespace ErrorState

RunState GetRunState() { return g_RunState; }
void SetRunState(RunState state) { g_RunState = state; }

void SetReportSink(ReportSink* sink) { g_Sink = sink; }
int32_t ErrorLineCount() { return g_ErrorLineCount; }

void LogLine(const char* format, ...) {
  if (format == nullptr) return;
  char text[kPathSize];
  va_list args;
  va_start(args, format);
  StrFormatV(text, format, args);
  va_end(args);
  AppendLine(false, text);
}

void LogErrorLine(const char* format, ...) {
  if (format == nullptr) {
    g_ErrorLineCount++;
    return;
  }
  if (format[0] == 0) return;
  char text[kPathSize];
  va_list args;
  va_start(args, format);
  StrFormatV(text, format, args);
  va_end(args);
  AppendLine(true, text);
  g_ErrorLineCount++;
}

void ReportError(const char* format, ...) {
  if (g_RunState != RunState::Normal || format == nullptr || format[0] == 0) return;
  uint32_t lastError = sys::GetLastError();
  char text[kPathSize];
  va_list args;
  va_start(args, format);
  StrFormatV(text, format, args);
  va_end(args);
  LogErrorLine("%s", text);
  if (lastError != 0) sys::SetLastError(lastError);
}
