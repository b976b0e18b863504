// NameList keeps the narrow names in one block and the UTF-16 forms in
// another, so that lists of plain masks cost one allocation; an index of the
// names that have a UTF-16 form pairs them up again while reading.
#include "platform/name_list.h"

#include "platform/strings.h"

NameList::NameList() : ReadPos(0), WideReadPos(0), WideIndexPos(0), ItemCount(0) {}

uint32_t NameList::Add(const char* narrow, const WChar* wide) {
  if (narrow == nullptr) narrow = "";
  uint32_t offset = static_cast<uint32_t>(Data.Size());
  Data.Append(narrow, StrLength(narrow) + 1);
  if (wide != nullptr && *wide != 0) {
    WideIndex.Push(offset);
    WideData.Append(wide, WStrLength(wide) + 1);
  }
  ++ItemCount;
  return offset;
}

bool NameList::Next(const char** narrow, const WChar** wide) {
  if (ReadPos >= Data.Size()) {
    if (narrow != nullptr) *narrow = nullptr;
    if (wide != nullptr) *wide = nullptr;
    return false;
  }
  const char* name = Data.Begin() + ReadPos;
  const WChar* wideName = nullptr;
  if (WideIndexPos < WideIndex.Size() && WideIndex[WideIndexPos] == ReadPos) {
    wideName = WideData.Begin() + WideReadPos;
    ++WideIndexPos;
    WideReadPos += static_cast<uint32_t>(WStrLength(wideName) + 1);
  }
  ReadPos += static_cast<uint32_t>(StrLength(name) + 1);
  if (narrow != nullptr) *narrow = name;
  if (wide != nullptr) *wide = wideName;
  return true;
}

bool NameList::NextCopy(char* narrow, WChar* wide, size_t size) {
  if (narrow == nullptr) return false;
  const char* name;
  const WChar* wideName;
  if (!Next(&name, &wideName)) return false;
  // Always terminated: a name longer than the caller's buffer is cut rather
  // than left without its terminator.
  StrCopyBounded(narrow, name, size);
  if (wide != nullptr && size > 0) {
    WStrCopyN(wide, WNullToEmpty(wideName), size - 1);
    wide[size - 1] = 0;
  }
  return true;
}

const char* NameList::NextNarrow() {
  const char* name;
  return Next(&name, nullptr) ? name : nullptr;
}

void NameList::Rewind() {
  ReadPos = 0;
  WideReadPos = 0;
  WideIndexPos = 0;
}

void NameList::Clear() {
  Rewind();
  Data.Clear();
  WideData.Clear();
  WideIndex.Clear();
  ItemCount = 0;
}
