#include "unpack/yield_to_ui.h"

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

void YieldToUi() {
  uint32_t now = sys::TickCount();
  if (!g_started) {
    g_started = true;
    g_startTick = now;
    return;
  }
  // The start is recorded once and never advanced: after the quiet moment
  // every call checks for Cancel, so a break is noticed within one block.
  if (now - g_startTick <= kQuietMilliseconds) return;
  if (GetRunState() != RunState::Normal) {
    ErrorState::SetCode(ExitCode::UserBreak);
    ErrorState::Fatal(ExitCode::UserBreak);
  }
  if (g_pump != nullptr) g_pump();
}

void ResetYieldForTesting() {
  g_started = false;
  g_startTick = 0;
}
