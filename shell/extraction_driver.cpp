// Stand-in until the extraction job exists.
#include "shell/extraction_driver.h"

#include "platform/error_state.h"

void ReadComment(const char* moduleName) { ErrorState::Reset(); }

void StartExtraction(const char* moduleName, ExtractionCallbacks& callbacks) { ErrorState::Reset(); }
