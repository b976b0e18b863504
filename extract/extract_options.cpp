/*
 * Gives a new run its defaults: only modification times restored, a zeroed password buffer and
 * empty destination paths; the destructor wipes the password.
 */
#include "extract/extract_options.h"

#include "platform/memory.h"

ExtractOptions::ExtractOptions()
    : CommandLetter(0),
      VersionSelect(0),
      ModTimeMode(kTimeModeRestore),
      CreateTimeMode(0),
      AccessTimeMode(0),
      RestoreSecurity(false),
      ShareArchives(false) {
  MemFill(OptionsPassword, 0, sizeof(OptionsPassword));
  Destination[0] = 0;
  DestinationW[0] = 0;
}

// The record may hold a password.
ExtractOptions::~ExtractOptions() { MemWipe(OptionsPassword, sizeof(OptionsPassword)); }
