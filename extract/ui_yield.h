// Keeps the user interface alive during long reads, writes and block scans,
// and notices a Cancel pressed meanwhile. The decoders only ask their hook
// whether to go on; what a Cancel means for the run is decided here and by
// the extraction job.
#pragma once
#include "unpack/unpack_hook.h"

// Dispatches at most one waiting window message; installed by the front end
// (the installation dialog). nullptr: nothing to dispatch.
typedef void (*MessagePump)();
void SetMessagePump(MessagePump pump);

// The packed stream's hook for the extraction job and the comment reader.
// Every instance shares one start tick for the whole process: the first call
// records it; from 100 ms after it on, every call answers false when RunState
// is no longer Normal, and otherwise dispatches one window message.
class UiYield : public UnpackHook {
 public:
  bool KeepGoing() override;
};

// The run ends as the user asked: exit code 255. Returns only before
// ErrorState::Reset, when a break does not end the process yet.
void EndRunOnUserBreak();

// Ends the run when a decoding call did not finish: a refused allocation
// with "Not enough memory" (exit code 8), a stop from the hook as a user
// break. True when the result is Finished; false after a break that did not
// end the process, and the caller stops then.
bool EndRunUnlessFinished(UnpackResult result);

// The archive reader's yield hook during long block scans: a UiYield that
// says stop ends the run at once.
void YieldDuringBlockScan();

// Test support: forget the recorded start tick.
void ResetYieldForTesting();
