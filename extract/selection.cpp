/*
 * Decides whether an archive entry is selected. Exclude masks and, when present, required masks
 * are checked first; then the include masks are tried in order, and the 1-based index of the first
 * match is returned. Every single-mask test goes through MatchName, which turns down a name whose
 * last part starts with the reserved prefix, whatever the mask. Each walk rewinds its list first,
 * so every call starts at the first mask.
 */
#include "extract/selection.h"

#include "extract/path_names.h"
#include "platform/strings.h"
#include "platform/wildcard.h"

namespace {

// The module's own service files are never extracted, whatever the mask.
const char kReservedPrefix[] = "__zor_";
const size_t kReservedPrefixLength = sizeof(kReservedPrefix) - 1;

bool IsReservedName(const char* name) {
  return CompareNoCaseN(PointToName(name), kReservedPrefix, kReservedPrefixLength) == 0;
}

}  // namespace

bool MatchName(const char* mask, const char* name) {
  return !IsReservedName(name) && MatchPathMask(mask, name);
}

uint32_t MatchEntry(ExtractOptions& options, const char* name, bool* exact) {
  if (IsExcluded(options, name)) return 0;
  options.IncludeMasks.Rewind();
  uint32_t index = 0;
  while (const char* mask = options.IncludeMasks.NextNarrow()) {
    ++index;
    if (MatchName(mask, name)) {
      if (exact != nullptr) *exact = CompareNoCase(mask, name) == 0;
      return index;
    }
  }
  return 0;
}

bool IsExcluded(ExtractOptions& options, const char* name) {
  if (MatchList(name, options.ExcludeMasks)) return true;
  // Once any required mask exists, a name that none of them matches counts as excluded.
  if (options.RequireMasks.Count() != 0) return !MatchList(name, options.RequireMasks);
  return false;
}

bool MatchList(const char* name, NameList& list) {
  const char* safeName = SafeRelativeName(name);
  list.Rewind();
  while (const char* mask = list.NextNarrow()) {
    if (MatchName(SafeRelativeName(mask), safeName)) return true;
  }
  return false;
}
