// Keeps the user interface alive during long reads and writes, and turns a
// Cancel pressed meanwhile into a user break.
#pragma once

// Dispatches at most one waiting window message; installed by the front end
// (the installation dialog). nullptr: nothing to dispatch.
typedef void (*MessagePump)();
void SetMessagePump(MessagePump pump);

// Called after every packed read and unpacked write and by long block scans.
// The first call records the tick count; from 100 ms after it on, every call
// ends the run with exit code 255 when RunState is no longer Normal, and
// otherwise dispatches one window message.
void YieldToUi();

// Test support: forget the recorded start tick.
void ResetYieldForTesting();
