// Wildcard matching. The classic definition recurses at every star, which
// takes exponential time on masks such as "*a*a*a*b" and as much stack as the
// mask has stars; masks may come from command lines and scripts, so the same
// search runs here with an explicit stack of open stars and, for each star, a
// mark from which name position on it is known to fail, which keeps the work
// near (stars x name length).
#include "platform/wildcard.h"

#include "platform/grow_array.h"
#include "platform/memory.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "platform/sys_text.h"

namespace {

// Upper-casing per byte in the user locale. The locale does not change while
// the module runs, so the answers of the system are kept.
unsigned char Upper(unsigned char c) {
  static unsigned char table[256];
  static bool built = false;
  if (!built) {
    for (int i = 0; i < 256; ++i) table[i] = sys::UpperAnsiChar(static_cast<unsigned char>(i));
    built = true;
  }
  return table[c];
}

enum class Step { Match, Fail, Star };

// The search state of one star. Stars open in mask order, so the n-th open
// star is always the n-th star of the mask and its slot keeps FailFrom across
// all the times that star is opened again.
struct StarSlot {
  size_t Rest;       // mask position after the star
  size_t Start;      // first name position tried this time
  size_t Pos;        // next name position to try
  size_t FailFrom;   // the rest of the mask fails at every position from here on
};

class Matcher {
 public:
  Matcher(const char* mask, const char* name) : Mask(mask), Name(name), NameLength(StrLength(name)) {}

  bool Run();

 private:
  Step Walk(size_t mi, size_t nj, size_t* rest, size_t* from) const;

  const char* Mask;
  const char* Name;
  size_t NameLength;
};

// Walks mask and name together from mi and nj up to the end or to a star
// that needs a search; the shortcuts for the common star forms answer at once.
Step Matcher::Walk(size_t mi, size_t nj, size_t* rest, size_t* from) const {
  for (;;) {
    unsigned char m = static_cast<unsigned char>(Mask[mi]);
    unsigned char n = static_cast<unsigned char>(Name[nj]);
    if (m == 0) return n == 0 ? Step::Match : Step::Fail;
    if (m == '?') {
      if (n == 0) return Step::Fail;
      ++mi;
      ++nj;
      continue;
    }
    if (m == '*') {
      const char* tail = Mask + mi + 1;
      if (*tail == 0) return Step::Match;
      size_t first = nj;
      if (*tail == '.') {
        if (tail[1] == '*' && tail[2] == 0) return Step::Match;   // "*.*"
        const char* dot = StrFindChar(Name + nj, '.');
        if (tail[1] == 0) {                                         // "*."
          return (dot == nullptr || dot[1] == 0) ? Step::Match : Step::Fail;
        }
        if (dot != nullptr) {
          // "*.ext" against a name with one dot compares the extensions.
          if (StrFindAny(tail, "*?") == nullptr && StrFindChar(dot + 1, '.') == nullptr)
            return CompareNoCase(tail + 1, dot + 1) == 0 ? Step::Match : Step::Fail;
          first = static_cast<size_t>(dot - Name);
        }
      }
      if (Name[first] == 0) return Step::Fail;
      *rest = mi + 1;
      *from = first;
      return Step::Star;
    }
    if (n != 0 && Upper(m) == Upper(n)) {
      ++mi;
      ++nj;
      continue;
    }
    if (m == '.' && n == 0) {   // "name." and "name.*" accept "name"
      ++mi;
      continue;
    }
    return Step::Fail;
  }
}

// Each open star tries the name positions from its start up to, not
// including, the end of the name, as the recursive definition does; a try
// that opens the next star is finished when that star runs out of positions.
// When a star runs out, the rest of the mask fails from its start position on,
// so a later opening of the same star only needs the positions before that.
bool Matcher::Run() {
  size_t rest = 0;
  size_t from = 0;
  Step step = Walk(0, 0, &rest, &from);
  if (step != Step::Star) return step == Step::Match;

  size_t stars = 0;
  for (const char* p = Mask; *p != 0; ++p) stars += *p == '*';
  StarSlot inlineSlots[8];
  GrowArray<StarSlot> heapSlots;
  StarSlot* slots = inlineSlots;
  if (stars > 8) {
    heapSlots.Resize(stars);
    slots = heapSlots.Begin();
  }
  for (size_t i = 0; i < stars; ++i) slots[i].FailFrom = NameLength;

  size_t depth = 0;
  for (;;) {
    // Open the star that the last walk stopped at.
    StarSlot& opened = slots[depth++];
    opened.Rest = rest;
    opened.Start = from;
    opened.Pos = from;
    for (;;) {
      StarSlot& top = slots[depth - 1];
      if (top.Pos >= top.FailFrom) {
        if (top.Start < top.FailFrom) top.FailFrom = top.Start;
        if (--depth == 0) return false;
        ++slots[depth - 1].Pos;   // that try of the star below failed
        continue;
      }
      step = Walk(top.Rest, top.Pos, &rest, &from);
      if (step == Step::Match) return true;
      if (step == Step::Star) break;
      ++top.Pos;
    }
  }
}

// Splits a name into its folder part (up to and including the last
// separator, or a leading drive "X:") and returns where the last part starts.
const char* LastPart(const char* name) {
  const char* last = name;
  bool multiByte = CodePageIsMultiByte();
  for (const char* p = name; *p != 0; p = multiByte ? NextChar(p) : p + 1) {
    if (*p == '\\' || *p == '/') last = p + 1;
  }
  if (last == name && name[0] != 0 && name[1] == ':' && !IsLeadByte(static_cast<unsigned char>(name[0])))
    last = name + 2;
  return last;
}

// Copies the folder part of name, cut to a path buffer.
void FolderPart(const char* name, const char* lastPart, char* folder) {
  size_t n = static_cast<size_t>(lastPart - name);
  if (n > kPathSize - 1) n = kPathSize - 1;
  MemCopy(folder, name, n);
  folder[n] = 0;
}

bool HasWildcards(const char* s) { return StrFindAny(s, "*?") != nullptr; }

}  // namespace

bool WildcardMatch(const char* mask, const char* name) {
  Matcher matcher(mask, name);
  return matcher.Run();
}

bool MatchPathMask(const char* mask, const char* name) {
  const char* nameLast = LastPart(name);

  // The mask names the entry itself or a folder that contains it. The name
  // must be at least as long as the mask before the byte after it is read.
  size_t maskLength = StrLength(mask);
  if (StrLengthBounded(name, maskLength) == maskLength && CompareNoCaseN(name, mask, maskLength) == 0) {
    char next = name[maskLength];
    if (next == 0 || next == '\\' || next == '/') return true;
  }

  const char* maskLast = LastPart(mask);
  char maskFolder[kPathSize];
  char nameFolder[kPathSize];
  FolderPart(mask, maskLast, maskFolder);
  FolderPart(name, nameLast, nameFolder);
  if (CompareNoCase(mask, nameFolder) == 0) return true;

  if (HasWildcards(maskFolder)) return WildcardMatch(mask, name);
  if (HasWildcards(mask)) {
    // A wildcard in the last part searches the mask's folder and every folder below it.
    size_t folderLength = StrLength(maskFolder);
    if (folderLength != 0 && CompareNoCaseN(nameFolder, maskFolder, folderLength) != 0) return false;
  } else if (CompareNoCase(maskFolder, nameFolder) != 0) {
    return false;
  }
  return WildcardMatch(maskLast, nameLast);
}
