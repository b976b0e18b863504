#include "extract/ui_yield.h"

#include "platform/error_state.h"
#include "platform/sys_process.h"

namespace {

// Messages are left alone for a moment after the first call: a short run
// (a small archive, the comment) finishes before the user could click, and
// peeking at the queue costs time on every block.
const uint32_t kQuietMilliseconds = 100;

MessagePump g_pump = nullptr;
bool g_started = false;
uint32_t g_startTick = 0;

}  // namespace

void SetMessagePump(MessagePump pump) { g_pump = pump; }

bool UiYield::KeepGoing() {
  uint32_t now = sys::TickCount();
  if (!g_started) {
    g_started = true;
    g_startTick = now;
    return true;
  }
  // The start is recorded once and never advanced: after the quiet moment
  // every call checks for Cancel, so a break is noticed within one block.
  if (now - g_startTick <= kQuietMilliseconds) return true;
  if (GetRunState() != RunState::Normal) return false;
  if (g_pump != nullptr) g_pump();
  return true;
}

void EndRunOnUserBreak() {
  ErrorState::SetCode(ExitCode::UserBreak);
  ErrorState::Fatal(ExitCode::UserBreak);
}

bool EndRunUnlessFinished(UnpackResult result) {
  if (result == UnpackResult::OutOfMemory) ErrorState::ReportMemoryError();
  if (result == UnpackResult::Finished) return true;
  EndRunOnUserBreak();
  return false;
}

void YieldDuringBlockScan() {
  UiYield yield;
  if (yield.KeepGoing()) return;
  EndRunOnUserBreak();
  // Still here (before ErrorState::Reset): the scan goes on, and the window
  // gets its message as on any other call.
  if (g_pump != nullptr) g_pump();
}

void ResetYieldForTesting() {
  g_started = false;
  g_startTick = 0;
}
