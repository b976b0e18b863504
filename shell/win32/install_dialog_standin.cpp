// Stand-in for the installation dialog until it exists: the run does no
// work, so the module ends with the code accumulated so far.
#include "platform/error_state.h"
#include "shell/module.h"

void RunInstallDialog() { ErrorState::Reset(); }
