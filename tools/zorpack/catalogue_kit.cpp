// The translation kit: the module's texts read from its PE resources, the
// template written from them, and the placement checks of a catalogue.
#include "tools/zorpack/catalogue_kit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/charset.h"
#include "platform/crc32.h"

namespace zorpack {

namespace {

// The markers, as the module looks for them.
const char kCatalogueMarker[] = "***messages**";
// sizeof counts the terminating NUL, so this is the marker's 13 visible characters without it.
const size_t kCatalogueMarkerSize = sizeof(kCatalogueMarker) - 1;
const uint8_t kArchiveMarker[] = {'Z', 'o', 'r', '!', 0x1A, 0x07};
// The module finds a block only this far into its file, and reads at most
// this much of it.
const size_t kCatalogueStartLimit = 523264;
// AppendCatalogue refuses any catalogue larger than this.
const size_t kCatalogueBlockSize = 65536;

const uint32_t kTypeString = 6;
const uint32_t kTypeDialog = 5;
const uint32_t kSetFont = 0x40;

// Bounds-checked little-endian reads over the module's bytes.
class Reader {
 public:
  explicit Reader(const Bytes& b) : B(b) {}
  // Tests n against the room left after at rather than computing at + n, so the sum cannot
  // overflow. With a size of 10 and at 8, n = 2 passes and n = 3 fails.
  bool Has(size_t at, size_t n) const { return at <= B.size() && n <= B.size() - at; }
  // Reads that fall outside the bytes yield 0 instead of failing; every signature and count check
  // below then simply does not match.
  uint16_t U16(size_t at) const { return Has(at, 2) ? static_cast<uint16_t>(B[at] | B[at + 1] << 8) : 0; }
  uint32_t U32(size_t at) const {
    // The top byte is widened before the shift by 24, so a value of 0x80 or more is not shifted
    // into the sign bit of int.
    return Has(at, 4) ? static_cast<uint32_t>(B[at] | B[at + 1] << 8 | B[at + 2] << 16 | static_cast<uint32_t>(B[at + 3]) << 24)
                      : 0;
  }
  // A reference to the caller's module bytes, so the Reader must not outlive them.
  const Bytes& B;
};

struct Section {
  uint32_t Va, Size, Raw, RawSize;
};

class PeResources {
 public:
  explicit PeResources(const Bytes& module) : R(module) {}

  // Fills RootRva and Sections, so it must succeed before Offset, Entries or Data are used.
  bool Open(std::string* error) {
    uint32_t pe = R.U32(0x3C);
    // Needs the DOS header's signature at offset 0, and the PE signature at the offset stored at
    // 0x3C.
    if (R.U16(0) != 0x5A4D || !R.Has(pe, 24) || R.U32(pe) != 0x4550) return Fail(error, "not a PE module");
    uint16_t sections = R.U16(pe + 6);
    uint16_t optionalSize = R.U16(pe + 20);
    size_t optional = pe + 24;
    uint16_t magic = R.U16(optional);
    // The data directories begin 112 bytes into a PE32+ optional header and 96 into a PE32 one;
    // any other magic is refused.
    size_t directories = magic == 0x20B ? optional + 112 : magic == 0x10B ? optional + 96 : 0;
    if (directories == 0) return Fail(error, "unknown optional header");
    // The directory count sits in the dword just before the directories. The resource directory is
    // entry 2, 16 bytes in, so fewer than three entries means there is none.
    uint32_t count = R.U32(directories - 4);
    if (count < 3 || !R.Has(directories + 16, 8)) return Fail(error, "no resource directory");
    RootRva = R.U32(directories + 16);
    // The section table follows the optional header at the size the file header gives, not an
    // assumed size.
    size_t table = optional + optionalSize;
    for (uint16_t i = 0; i < sections; ++i) {
      size_t s = table + 40u * i;
      if (!R.Has(s, 40)) return Fail(error, "section table cut short");
      Sections.push_back({R.U32(s + 12), R.U32(s + 8), R.U32(s + 20), R.U32(s + 16)});
    }
    if (!Offset(RootRva, 16, &Root)) return Fail(error, "resource directory outside the file");
    return true;
  }

  // File offset of n bytes at rva.
  bool Offset(uint32_t rva, size_t n, size_t* at) const {
    for (const Section& s : Sections) {
      // An rva inside a section's virtual span but past its raw data returns false here rather
      // than trying later sections. For example, with Va 0x1000, RawSize 0x1800 and rva 0x2900,
      // within is 0x1900, which exceeds RawSize.
      uint32_t span = std::max(s.Size, s.RawSize);
      if (rva < s.Va || rva - s.Va >= span) continue;
      size_t within = rva - s.Va;
      if (within > s.RawSize || n > s.RawSize - within || !R.Has(s.Raw + within, n)) return false;
      *at = s.Raw + within;
      return true;
    }
    return false;
  }

  struct Entry {
    bool Named;
    uint32_t Id;
    std::u16string Name;
    uint32_t Target;   // offset in the resource section; high bit: a directory
  };

  // The entries of the directory at offset dir of the resource section.
  std::vector<Entry> Entries(uint32_t dir) const {
    std::vector<Entry> entries;
    size_t at;
    if (!Offset(RootRva + dir, 16, &at)) return entries;
    // The directory header's two 16-bit counts, named entries then numbered ones, together give
    // the number of 8-byte entries that follow it.
    size_t count = static_cast<size_t>(R.U16(at + 12)) + R.U16(at + 14);
    // The cap bounds the work a corrupt count can cause; an entry that cannot be mapped ends the
    // list.
    for (size_t i = 0; i < count && entries.size() < 4096; ++i) {
      size_t e;
      if (!Offset(RootRva + dir + 16 + 8 * static_cast<uint32_t>(i), 8, &e)) break;
      Entry entry{false, 0, {}, R.U32(e + 4)};
      uint32_t name = R.U32(e);
      // A high bit here makes the rest an offset, within the resource section, to a
      // length-prefixed UTF-16 name.
      if (name & 0x80000000u) {
        size_t s;
        if (!Offset(RootRva + (name & 0x7FFFFFFFu), 2, &s)) continue;
        uint16_t length = R.U16(s);
        // Maps the string again at its full length, so that every character read lies inside the
        // file.
        if (!Offset(RootRva + (name & 0x7FFFFFFFu), 2 + 2u * length, &s)) continue;
        entry.Named = true;
        for (uint16_t k = 0; k < length; ++k) entry.Name.push_back(static_cast<char16_t>(R.U16(s + 2 + 2u * k)));
      } else {
        entry.Id = name;
      }
      entries.push_back(entry);
    }
    return entries;
  }

  // The data of a name's first language: file offset and size.
  bool Data(uint32_t target, size_t* at, size_t* size) const {
    // A directory target is the language level: only its first entry is used, and a nested
    // directory there fails.
    if (target & 0x80000000u) {
      std::vector<Entry> languages = Entries(target & 0x7FFFFFFFu);
      if (languages.empty() || (languages[0].Target & 0x80000000u)) return false;
      target = languages[0].Target;
    }
    size_t entry;
    if (!Offset(RootRva + target, 16, &entry)) return false;
    *size = R.U32(entry + 4);
    // The data entry holds an image rva and a size, so RootRva is not added here, unlike the
    // directory offsets.
    return Offset(R.U32(entry), *size, at);
  }

  Reader R;
  uint32_t RootRva = 0;
  size_t Root = 0;
  std::vector<Section> Sections;

 private:
  static bool Fail(std::string* error, const char* why) {
    *error = why;
    return false;
  }
};

bool ToAnsi(const std::u16string& wide, std::string* ansi) {
  // Allows two bytes per wide character plus a terminator; assign then stops at the first NUL the
  // conversion writes.
  std::vector<char> narrow(wide.size() * 2 + 2);
  if (!WideToAnsi(reinterpret_cast<const WChar*>(wide.c_str()), narrow.data(), narrow.size())) return false;
  ansi->assign(narrow.data());
  return true;
}

// Each string-table block holds 16 counted strings, and block n holds the texts numbered (n-1)*16
// and up. For example, entry 5 of block 3 becomes "text 37".
void AddStringBlock(const Reader& r, size_t at, size_t size, uint32_t block, std::vector<ModuleText>* texts) {
  size_t pos = at, end = at + size;
  for (uint32_t i = 0; i < 16 && pos + 2 <= end; ++i) {
    uint16_t length = r.U16(pos);
    pos += 2;
    // A string that runs past the resource ends the whole block.
    if (pos + 2u * length > end) return;
    std::u16string wide;
    for (uint16_t k = 0; k < length; ++k) wide.push_back(static_cast<char16_t>(r.U16(pos + 2u * k)));
    pos += 2u * length;
    ModuleText text;
    // Empty or unconvertible strings are skipped only after pos has moved past them, so the texts
    // that follow keep their numbers.
    if (length == 0 || !ToAnsi(wide, &text.Text)) continue;
    text.Origin = "text " + std::to_string((block - 1) * 16 + i);
    texts->push_back(text);
  }
}

// A string or an ordinal inside a dialog template: the string, or empty.
bool ReadSzOrOrd(const Reader& r, size_t* pos, size_t end, std::u16string* text) {
  text->clear();
  if (*pos + 2 > end) return false;
  uint16_t first = r.U16(*pos);
  // 0xFFFF followed by a 16-bit ordinal takes four bytes and leaves text empty.
  if (first == 0xFFFF) {
    *pos += 4;
    return *pos <= end;
  }
  while (*pos + 2 <= end) {
    uint16_t c = r.U16(*pos);
    *pos += 2;
    if (c == 0) return true;
    text->push_back(static_cast<char16_t>(c));
  }
  // A string with no terminator before end fails.
  return false;
}

void AddDialog(const Reader& r, size_t at, size_t size, const std::string& name, std::vector<ModuleText>* texts) {
  size_t end = at + size, pos = at;
  // An extended template starts with version 1 and 0xFFFF; its style, item count and header size
  // (26 against 18 bytes) sit at other offsets than in the classic form.
  bool extended = r.U16(at) == 1 && r.U16(at + 2) == 0xFFFF;
  uint32_t style = extended ? r.U32(at + 12) : r.U32(at);
  uint16_t items = extended ? r.U16(at + 16) : r.U16(at + 8);
  pos += extended ? 26 : 18;
  std::u16string text;
  // Menu, class, then title; the title is what stays in text for the caption.
  if (!ReadSzOrOrd(r, &pos, end, &text) || !ReadSzOrOrd(r, &pos, end, &text) ||
      !ReadSzOrOrd(r, &pos, end, &text))
    return;
  auto add = [&](const std::u16string& wide, const std::string& origin) {
    ModuleText t;
    t.Dialog = true;
    t.Context = name;
    t.Origin = origin;
    if (!wide.empty() && ToAnsi(wide, &t.Text)) texts->push_back(t);
  };
  add(text, name + " caption");
  if (style & kSetFont) {
    // Skips the point size, plus weight, italic and charset in the extended form, to reach the
    // face name.
    pos += extended ? 6 : 2;
    std::u16string face;
    if (!ReadSzOrOrd(r, &pos, end, &face)) return;
  }
  for (uint16_t i = 0; i < items; ++i) {
    // Each item starts on a 4-byte boundary counted from the template's start. For example, pos -
    // at = 45 becomes 48.
    pos = at + ((pos - at + 3) & ~static_cast<size_t>(3));
    int32_t id;
    if (extended) {
      // The extended item has 20 bytes before its 32-bit id; the classic item has 16 bytes before
      // a 16-bit id, which is sign-extended here.
      pos += 20;
      id = static_cast<int32_t>(r.U32(pos));
      pos += 4;
    } else {
      pos += 16;
      id = static_cast<int16_t>(r.U16(pos));
      pos += 2;
    }
    std::u16string className;
    if (pos > end || !ReadSzOrOrd(r, &pos, end, &className) || !ReadSzOrOrd(r, &pos, end, &text)) return;
    if (pos + 2 > end) return;
    // Skips the creation data: a 16-bit size followed by that many bytes.
    pos += 2 + r.U16(pos);
    add(text, name + " control " + std::to_string(id));
  }
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

std::string KeyText(uint32_t key) {
  char digits[9];
  // Eight zero-padded lowercase hex digits, so 0x1A2B is written "00001a2b"; the ninth byte holds
  // the NUL.
  std::snprintf(digits, sizeof(digits), "%08x", key);
  return digits;
}

bool Contains(const uint8_t* data, size_t size, const void* what, size_t n) {
  const uint8_t* w = static_cast<const uint8_t*>(what);
  return std::search(data, data + size, w, w + n) != data + size;
}

}  // namespace

bool ReadModuleTexts(const Bytes& module, std::vector<ModuleText>* texts, std::vector<std::string>* dialogs,
                     std::string* error) {
  PeResources pe(module);
  if (!pe.Open(error)) return false;
  std::vector<PeResources::Entry> types = pe.Entries(0);
  // The string table first: its texts are the ones a translator meets most.
  for (uint32_t wanted : {kTypeString, kTypeDialog}) {
    for (const PeResources::Entry& type : types) {
      // Only numbered types are used, and only those whose target is a directory of names.
      if (type.Named || type.Id != wanted || !(type.Target & 0x80000000u)) continue;
      for (const PeResources::Entry& name : pe.Entries(type.Target & 0x7FFFFFFFu)) {
        size_t at, size;
        if (!pe.Data(name.Target, &at, &size)) continue;
        if (wanted == kTypeString && !name.Named) {
          AddStringBlock(pe.R, at, size, name.Id, texts);
        } else if (wanted == kTypeDialog && name.Named) {
          // The module passes its templates' names as the context; numbered
          // templates it does not have.
          std::string dialog;
          if (!ToAnsi(name.Name, &dialog)) continue;
          dialogs->push_back(dialog);
          AddDialog(pe.R, at, size, dialog, texts);
        }
      }
    }
  }
  return true;
}

uint32_t CatalogueKey(const std::string& text, const std::string& context, bool dialog) {
  char prefix = dialog ? '$' : 's';
  // The prefix keeps dialog texts and table strings apart. Context and text are run together with
  // no separator, so ("ab", "c") and ("a", "bc") give the same key.
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &prefix, 1);
  crc = Crc32Update(crc, context.data(), context.size());
  crc = Crc32Update(crc, text.data(), text.size());
  return ~crc;
}

std::string MakeCatalogueTemplate(const std::vector<ModuleText>& texts, const std::vector<std::string>& dialogs,
                                  const std::string& moduleName) {
  std::string out = std::string(kCatalogueMarker) + "*\r\n";
  out +=
      "# Message catalogue for " + moduleName + ".\r\n"
      "# Every line KEY=\"TEXT\" gives the text shown in place of the English one\r\n"
      "# in the comment above it. Change only the text between the quotes; a line\r\n"
      "# left as it is keeps the English text. Escapes: \\n line feed, \\r carriage\r\n"
      "# return, \\t tab, \\\" double quote, \\\\ backslash. Lines starting with # are\r\n"
      "# comments. Save the file in the ANSI code page of the target system.\r\n\r\n";
  std::set<uint32_t> written;
  for (const ModuleText& t : texts) {
    uint32_t key = CatalogueKey(t.Text, t.Context, t.Dialog);
    out += "# " + t.Origin + ": \"" + Escaped(t.Text) + "\"\r\n";
    // Every occurrence gets its comment, but a repeated key writes its KEY= line only once, so
    // identical texts share one translation.
    if (written.insert(key).second) out += KeyText(key) + "=\"" + Escaped(t.Text) + "\"\r\n";
    out += "\r\n";
  }
  out += "# Dialog sizes: WIDTH*HEIGHT in percent of the original, for example\r\n"
         "# \"120*110\" for 20% wider and 10% taller (for longer texts).\r\n";
  for (const std::string& dialog : dialogs) {
    // A dialog's size key is an empty text with the dialog's name as its context.
    out += "# " + dialog + " size\r\n" + KeyText(CatalogueKey("", dialog, true)) + "=\"100*100\"\r\n";
  }
  out += "\r\n# Layout: \"RTL\" lays out every dialog from right to left.\r\n";
  out += KeyText(CatalogueKey("LTR", "LTR", true)) + "=\"LTR\"\r\n";
  return out;
}

bool AppendCatalogue(const Bytes& catalogue, Bytes* modulePrefix, std::string* error) {
  // Only the marker's 13 characters are compared; the extra '*' the template writes is not
  // required.
  if (catalogue.size() < kCatalogueMarkerSize ||
      std::memcmp(catalogue.data(), kCatalogueMarker, kCatalogueMarkerSize) != 0) {
    *error = "the catalogue does not start with its marker line (" + std::string(kCatalogueMarker) + "*)";
    return false;
  }
  if (catalogue.size() > kCatalogueBlockSize) {
    *error = "the catalogue has " + std::to_string(catalogue.size()) + " bytes; the module reads only the first " +
             std::to_string(kCatalogueBlockSize);
    return false;
  }
  // A zero byte would end the block early for the module, as the closing zero added below does.
  if (std::find(catalogue.begin(), catalogue.end(), 0) != catalogue.end()) {
    *error = "the catalogue holds a zero byte, where the module would stop reading it";
    return false;
  }
  if (Contains(catalogue.data(), catalogue.size(), kArchiveMarker, sizeof(kArchiveMarker))) {
    *error = "the catalogue holds the archive marker";
    return false;
  }
  // The prefix's length is the offset at which the catalogue would begin.
  if (modulePrefix->size() > kCatalogueStartLimit) {
    *error = "the catalogue would start at byte " + std::to_string(modulePrefix->size()) +
             "; the module looks for it only up to byte " + std::to_string(kCatalogueStartLimit);
    return false;
  }
  // A marker already in the module would be seen before the appended one.
  if (Contains(modulePrefix->data(), modulePrefix->size(), kCatalogueMarker, kCatalogueMarkerSize) ||
      Contains(modulePrefix->data(), modulePrefix->size(), kArchiveMarker, sizeof(kArchiveMarker))) {
    *error = "the module already holds a catalogue or an archive marker";
    return false;
  }
  modulePrefix->insert(modulePrefix->end(), catalogue.begin(), catalogue.end());
  // Ends the catalogue text for the module.
  modulePrefix->push_back(0);
  return true;
}

}  // namespace zorpack
