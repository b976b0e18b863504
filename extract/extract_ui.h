// The one way the extraction job reaches the user: entry lines, progress,
// and the questions it must ask (password, replace, next volume). The
// installation dialog, the command-line extractor and the tests each
// implement it. Error lines do not come through here: every layer reports
// them through platform/error_state.h.
#pragma once
#include "platform/types.h"

// Answers of AskReplace.
enum : char {
  kReplaceYes = 'Y',      // replace the existing file
  kReplaceNo = 'N',       // keep it and skip the entry
  kReplaceRenamed = 'R',  // the name buffer holds a new name (bare or full path)
  kReplaceCancel = 'C',   // cancel the whole run
};

// Kinds of AskPassword.
enum PasswordKind : int32_t {
  PasswordForEntry = 1,    // label: the entry's name
  PasswordForHeaders = 2,  // label: the archive's name
};

class ExtractUi {
 public:
  virtual ~ExtractUi() {}

  // An entry is about to be extracted, or only decoded to keep a solid
  // stream in step (skipping). The module shows "Extracting %s" or
  // "Skipping %s" (LogEntryLine does exactly that). False: the user asked to
  // stop, and the job ends the archive.
  virtual bool ReportEntry(const char* name, bool skipping) = 0;
  // Size of the current volume, position in it, the entry's size and the
  // bytes written of it.
  virtual void UpdateProgress(uint64_t volumeSize, uint64_t position, uint64_t entrySize,
                              uint64_t written) = 0;
  // A password into password (size bytes, terminated). True when it holds a
  // non-empty password; false (and an empty buffer) when the user cancelled.
  virtual bool AskPassword(PasswordKind kind, const char* label, char* password, size_t size) = 0;
  // An output file exists: one of kReplaceYes, kReplaceNo, kReplaceRenamed
  // (name, kPathSize bytes, then holds the new name) or kReplaceCancel.
  // newSize and newDosTime describe the entry.
  virtual char AskReplace(char* name, uint64_t newSize, uint32_t newDosTime) = 0;
  // The next volume cannot be found under name (kPathSize bytes): true when
  // the user gave a name to try, false when cancelled.
  virtual bool AskNextVolume(char* name) = 0;
  // Extraction moves on to another volume file.
  virtual void ReportVolume(const char* name) = 0;
};

// The log line of ReportEntry: text 101 "Extracting %s" or 102 "Skipping %s".
void LogEntryLine(const char* name, bool skipping);
// The log line of ReportVolume: text 121 "Extracting from %s" with the
// file-name part of the volume's name.
void LogVolumeLine(const char* name);
