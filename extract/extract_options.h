// The settings of one extraction run.
#pragma once
#include "platform/name_list.h"
#include "platform/types.h"

// Time modes: non-zero restores that time on the output.
const uint32_t kTimeModeRestore = 4;

struct ExtractOptions {
  ExtractOptions();
  ~ExtractOptions();

  uint8_t CommandLetter;          // 'X': extract keeping the stored paths
  NameList IncludeMasks;          // entries to select
  NameList ExcludeMasks;          // entries to reject
  NameList RequireMasks;          // when not empty, entries must match one
  NameList ArchiveNames;          // archives to process, in order
  char OptionsPassword[kPasswordSize];   // for encrypted headers
  char Destination[kPathSize];    // prefix of every output path
  WChar DestinationW[kPathSize];
  uint32_t VersionSelect;         // which ";N" name versions to extract
  uint32_t ModTimeMode;
  uint32_t CreateTimeMode;
  uint32_t AccessTimeMode;
  bool RestoreSecurity;           // apply "ACL" sub-blocks
  bool ShareArchives;             // open archives allowing other writers

 private:
  ExtractOptions(const ExtractOptions&) = delete;
  ExtractOptions& operator=(const ExtractOptions&) = delete;
};
