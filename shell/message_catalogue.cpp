// The message catalogue: found by scanning the module's own file, kept
// unescaped in one buffer, searched line by line for a text's key.
#include "shell/message_catalogue.h"

#include "platform/charset.h"
#include "platform/crc32.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/strings.h"
#include "platform/texts.h"
#include "shell/sfx_settings.h"

MessageCatalogue Catalogue = {nullptr, 0, false};

namespace {

const int kScanChunks = 64;
const int32_t kScanChunkSize = 8192;
const int32_t kScanOverlap = 16;
const size_t kCatalogueBufferSize = kCatalogueBlockSize + 1024;
const char kLineBreak = 0x0C;   // raw line ends become form feeds
const size_t kKeyDigits = 8;

// Neither marker may stand in the module's file in one piece, or the scan
// would find the module's own copy: the first two characters are compared
// one by one and only the rest is kept together.
const char kCatalogueMarkerFirst = '*';
const char kCatalogueMarkerSecond = '*';
const char kCatalogueMarkerTail[] = "*messages**";
const size_t kCatalogueMarkerTailSize = sizeof(kCatalogueMarkerTail) - 1;
const uint8_t kArchiveMarkerFirst = 'Z';
const uint8_t kArchiveMarkerSecond = 'o';
const uint8_t kArchiveMarkerTail[] = {'r', '!', 0x1A, 0x07};

bool IsCatalogueMarker(const uint8_t* p) {
  return p[0] == kCatalogueMarkerFirst && p[1] == kCatalogueMarkerSecond &&
         MemEqual(p + 2, kCatalogueMarkerTail, kCatalogueMarkerTailSize);
}

bool IsArchiveMarker(const uint8_t* p) {
  return p[0] == kArchiveMarkerFirst && p[1] == kArchiveMarkerSecond &&
         MemEqual(p + 2, kArchiveMarkerTail, sizeof(kArchiveMarkerTail));
}

void TranslateLoadedText(char* text, size_t size) {
  Translate(text, text, size, nullptr, TextKind::StringTable);
}

// Escapes become their characters; raw CR and LF become form feeds, so that
// an escaped line feed stays inside its line. Stops at a zero byte. Returns
// the new length; the text only ever shrinks.
size_t UnescapeBlock(char* text, size_t length) {
  size_t out = 0;
  for (size_t in = 0; in < length && text[in] != 0; ++in) {
    char c = text[in];
    if (c == '\r' || c == '\n') {
      text[out++] = kLineBreak;
      continue;
    }
    if (c == '\\' && in + 1 < length) {
      char next = text[in + 1];
      char plain = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' :
                   next == '"' ? '"' : next == '\\' ? '\\' : 0;
      if (plain != 0) {
        text[out++] = plain;
        ++in;
        continue;
      }
    }
    text[out++] = c;
  }
  text[out] = 0;
  return out;
}

void WriteKey(uint32_t key, char* digits) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < kKeyDigits; ++i) digits[i] = kHex[(key >> (28 - 4 * i)) & 15];
}

// The translation's first byte and length in the line that starts at line,
// when that line is the key's translation line.
bool MatchLine(const char* line, const char* end, const char* key, const char** text, size_t* length) {
  if (static_cast<size_t>(end - line) < kKeyDigits + 2) return false;
  if (!MemEqual(line, key, kKeyDigits) || line[kKeyDigits] != '=' || line[kKeyDigits + 1] != '"')
    return false;
  const char* start = line + kKeyDigits + 2;
  const char* lineEnd = start;
  while (lineEnd < end && *lineEnd != kLineBreak) ++lineEnd;
  // The translation ends at the line's last double quote; a line without
  // one after the opening quote is not a translation line.
  const char* close = lineEnd;
  while (close > start && close[-1] != '"') --close;
  if (close == start) return false;
  *text = start;
  *length = static_cast<size_t>(close - 1 - start);
  return true;
}

// Cuts a copy to size - 1 bytes without leaving half a double-byte character.
void CopyCut(char* out, size_t size, const char* text, size_t length) {
  if (length > size - 1) {
    length = size - 1;
    size_t whole = 0;
    while (whole < length) {
      size_t step = IsLeadByte(static_cast<unsigned char>(text[whole])) ? 2 : 1;
      if (whole + step > length) break;
      whole += step;
    }
    length = whole;
  }
  MemMove(out, text, length);
  out[length] = 0;
}

void ModuleFolderName(const char* name, char* path) {
  StrCopyBounded(path, Settings.ModuleName, kPathSize);
  char* slash = StrFindLastChar(path, '\\');
  char* other = StrFindLastChar(path, '/');
  if (slash == nullptr || (other != nullptr && other > slash)) slash = other;
  if (slash == nullptr) {
    StrCopyBounded(path, name, kPathSize);
    return;
  }
  slash[1] = 0;
  if (StrLength(path) + StrLength(name) >= kPathSize) {
    StrCopyBounded(path, name, kPathSize);
    return;
  }
  StrAppend(path, name);
}

}  // namespace

int64_t FindCatalogueBlock(DiskFile& file) {
  static uint8_t chunk[kScanChunkSize];
  for (int i = 0; i < kScanChunks; ++i) {
    int64_t position = file.Tell();
    int32_t got = file.Read(chunk, kScanChunkSize);
    if (got < kScanOverlap) return -1;
    for (int32_t at = 0; at <= got - kScanOverlap; ++at) {
      if (IsCatalogueMarker(chunk + at)) return position + at;
      if (IsArchiveMarker(chunk + at)) return -1;
    }
    // Every start left unchecked lies in the last 16 bytes: the next chunk
    // begins there. A short read was the file's end.
    if (got < kScanChunkSize) return -1;
    if (!file.Seek(position + got - kScanOverlap, SeekBegin)) return -1;
  }
  return -1;
}

bool LoadCatalogueBlock(const char* block, size_t length) {
  ForgetCatalogue();
  if (length > kCatalogueBlockSize) length = kCatalogueBlockSize;
  char* text = static_cast<char*>(MemAlloc(kCatalogueBufferSize));
  if (text == nullptr) return false;
  MemCopy(text, block, length);
  Catalogue.CatalogueLength = static_cast<int32_t>(UnescapeBlock(text, length));
  Catalogue.CatalogueText = text;
  SetTextTranslator(TranslateLoadedText);
  return true;
}

void LoadCatalogue(const char* fileName) {
  char path[kPathSize];
  if (StrFindChar(fileName, '\\') == nullptr && StrFindChar(fileName, '/') == nullptr) {
    ModuleFolderName(fileName, path);
  } else {
    StrCopyBounded(path, fileName, kPathSize);
  }
  DiskFile file;
  file.ReportErrors = false;
  if (!file.Open(path, nullptr)) return;
  int64_t start = FindCatalogueBlock(file);
  if (start < 0 || !file.Seek(start, SeekBegin)) {
    file.Close();
    return;
  }
  char* block = static_cast<char*>(MemAlloc(kCatalogueBlockSize));
  if (block == nullptr) {
    file.Close();
    return;
  }
  int32_t got = file.Read(block, static_cast<int32_t>(kCatalogueBlockSize));
  file.Close();
  if (got > 0) LoadCatalogueBlock(block, static_cast<size_t>(got));
  MemFree(block);
}

void ForgetCatalogue() {
  MemFree(Catalogue.CatalogueText);
  Catalogue.CatalogueText = nullptr;
  Catalogue.CatalogueLength = 0;
  Catalogue.RightToLeft = false;
  SetTextTranslator(nullptr);
}

uint32_t TranslationKey(const char* text, const char* context, TextKind kind) {
  char prefix = kind == TextKind::StringTable ? 's' : '$';
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &prefix, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, StrLength(context));
  crc = Crc32Update(crc, text, StrLength(text));
  return ~crc;
}

void Translate(const char* text, char* out, size_t outSize, const char* context, TextKind kind) {
  if (outSize == 0) return;
  const char* found = nullptr;
  size_t foundLength = 0;
  if (Catalogue.CatalogueText != nullptr) {
    char key[kKeyDigits];
    WriteKey(TranslationKey(text, context, kind), key);
    const char* line = Catalogue.CatalogueText;
    const char* end = line + Catalogue.CatalogueLength;
    while (line < end && !MatchLine(line, end, key, &found, &foundLength)) {
      while (line < end && *line != kLineBreak) ++line;
      while (line < end && *line == kLineBreak) ++line;
    }
  }
  if (found != nullptr) {
    CopyCut(out, outSize, found, foundLength);
  } else if (out != text) {
    CopyCut(out, outSize, text, StrLength(text));
  }
}
