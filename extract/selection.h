// Which entries a run selects, by the mask lists of its options.
#pragma once
#include "extract/extract_options.h"
#include "platform/name_list.h"

// 1-based index of the first include mask that matches name, 0 when the
// entry is not selected. *exact (when given) tells whether that mask equals
// the name, ignoring case.
uint32_t MatchEntry(ExtractOptions& options, const char* name, bool* exact);
// True when an exclusion rule rejects the name.
bool IsExcluded(ExtractOptions& options, const char* name);
// Entry selection by one mask: MatchPathMask, except that names whose last
// part starts with "__zor_" are never selected.
bool MatchName(const char* mask, const char* name);
// True when a mask of the list matches the name (both in their safe form).
bool MatchList(const char* name, NameList& list);
