/*
 * Writes the standard log lines for entries and volumes, so every ExtractUi implementation can
 * share them.
 */
#include "extract/extract_ui.h"

#include "extract/path_names.h"
#include "platform/error_state.h"
#include "platform/texts.h"

void LogEntryLine(const char* name, bool skipping) {
  LogLine(LoadText(skipping ? kTextSkipping : kTextExtracting), name);
}

void LogVolumeLine(const char* name) { LogLine(LoadText(kTextExtractingFrom), PointToName(name)); }
