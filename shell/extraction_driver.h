// What the installation dialog asks of the extraction layer.
#pragma once
#include "platform/types.h"

// The dialog's side of a running extraction.
class ExtractionCallbacks {
 public:
  virtual ~ExtractionCallbacks() {}
  virtual void UpdateProgress(uint64_t volumeSize, uint64_t volumePos, uint64_t entrySize, uint64_t entryDone) = 0;
  // False once the user has asked to stop.
  virtual bool ReportEntry(const char* name, bool skipping) = 0;
  virtual void ReportVolume(const char* volumeName) = 0;
  virtual void PumpMessage() = 0;
};

// Reads the archive comment of the module's own archive into
// Settings.CommentText / CommentLength.
void ReadComment(const char* moduleName);
// Extracts the module's own archive into the current folder.
void StartExtraction(const char* moduleName, ExtractionCallbacks& callbacks);
// Creates path with all missing parents; on failure *error is the system's reason.
bool CreateFolderTree(const char* path, uint32_t* error);
