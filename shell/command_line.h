// The module's command line: -d<path>, -p<password>, -s, -s1, -s2,
// -sp<parameters>, -el (also with '/').
#pragma once
#include "shell/sfx_settings.h"

void ParseCommandLine(const char* text, SfxSettings& settings);
