// zorpack: makes an archive, or a self-extracting installer, from files and
// folders on the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/format_versions.h"
#include "platform/charset.h"
#include "platform/strings.h"
#include "tools/zorpack/archive_encryption.h"
#include "tools/zorpack/catalogue_kit.h"
#include "tools/zorpack/comment_text.h"
#include "tools/zorpack/file_bytes.h"
#include "tools/zorpack/filter_encode.h"
#include "tools/zorpack/lz_encoder.h"
#include "tools/zorpack/metadata_blocks.h"
#include "tools/zorpack/mixed_encoder.h"
#include "tools/zorpack/ppm_encoder.h"
#include "tools/zorpack/script_check.h"
#include "tools/zorpack/vm_assembler.h"
#include "tools/zorpack/volume_writer.h"
#include "tools/zorpack/writer.h"

namespace fs = std::filesystem;
using namespace zorpack;

namespace {

// Printed to stdout for -h and to stderr after any usage error.
const char kUsage[] =
    "Usage: zorpack [options] OUT PATH...\n"
    "       zorpack --catalogue-template OUT --sfx MODULE\n"
    "       zorpack --check-script FILE\n"
    "Writes the files and folders named by PATH into the archive OUT.\n"
    "A folder adds everything inside it, with names relative to the folder.\n"
    "The second form writes a message catalogue template for MODULE: all its\n"
    "texts, each under its key with the English text, ready to be translated.\n"
    "The third form reads an installer's script (UTF-8, as for --comment) and\n"
    "lists what each line is to the module, or why the module ignores it.\n"
    "\n"
    "Options:\n"
    "  --sfx MODULE        write MODULE (zorsfx.exe) first, then the archive:\n"
    "                      OUT becomes a self-extracting file (name it .exe)\n"
    "  --catalogue FILE    with --sfx: place the translated message catalogue\n"
    "                      FILE between the module and the archive\n"
    "  --comment FILE      store FILE (UTF-8) as the archive comment, the\n"
    "                      installer's script and text, in the ANSI code page\n"
    "                      (Windows-1252)\n"
    "  --comment-utf16 FILE  the same, stored as UTF-16 (for characters that\n"
    "                      the ANSI code page lacks)\n"
    "  --comment-method M  store or lz: how the comment is packed (default: lz\n"
    "                      when the files are LZ-packed, stored otherwise)\n"
    "  --names FORM        Unicode form of non-ASCII names: compact (default),\n"
    "                      utf8, or none (narrow name only)\n"
    "  --keep-folder       keep each folder's own name as the first component\n"
    "  --solid             mark the archive and its entries as solid\n"
    "  -m METHOD           lz (default), store, ppm[:ORDER[:MiB]] (default 6:16), or\n"
    "                      mixed (PPM for text-like stretches, LZ for the rest)\n"
    "  -l LEVEL            LZ effort, 1 (fastest) to 5 (smallest); default 3\n"
    "  --filter SPEC       with -m lz or ppm: x86, x86-calls, ia64, delta:N,\n"
    "                      rgb:ROWBYTES[:RED], audio:N, text or none\n"
    "                      (default: x86 for executables, none otherwise)\n"
    "  --no-ext-time       store DOS times only (default: modification and access\n"
    "                      times to 100 ns)\n"
    "  --high-sizes        store 64-bit sizes for every entry\n"
    "Metadata, restored by the Windows extractor (ENTRY is the stored name):\n"
    "  --acl ENTRY=FILE    FILE, a binary self-relative security descriptor,\n"
    "                      becomes ENTRY's security data\n"
    "  --stream ENTRY:NAME=FILE\n"
    "                      FILE becomes ENTRY's alternate data stream NAME\n"
    "Encryption (AES-128 keyed from the password and a random salt per entry):\n"
    "  -p PASSWORD         encrypt every file's data with PASSWORD (at most 127\n"
    "                      characters of the Windows-1252 code page)\n"
    "  -p, --password-prompt  the same, asking for the password on the terminal\n"
    "                      (typed twice, not shown); -p alone when the next\n"
    "                      argument is an option or there is none\n"
    "  --password-file FILE  the same, the password being FILE's first line\n"
    "  --password-env NAME   the same, from the environment variable NAME\n"
    "  --crypt-version V   29 (default) or 36: the unpack version written for\n"
    "                      encrypted entries, which selects the key derivation\n"
    "  --encrypt-headers   encrypt every block header after the main header too\n"
    "                      (needs -p); names and sizes are then hidden\n"
    "  --encrypt-comment   encrypt the comment's data as well (needs -p)\n"
    "Volumes:\n"
  "  --volume-size N[k|m]  split into volumes of N bytes (KiB, MiB); OUT is the\n"
  "                      first (the self-extracting file with --sfx), named with\n"
  "                      its number (setup.part1.exe) for the default naming\n"
  "  --old-naming        number the volumes in the extension: setup.exe,\n"
  "                      setup.z00, setup.z01, ...\n"
  "  --bad-part-crc N    wrong packed-data check for split part N (from 0)\n"
  "Damaged forms, for tests (N counts entries from 0, in the order written):\n"
    "  --bad-header-crc N  wrong header check for entry N\n"
    "  --bad-data-crc N    wrong data CRC for entry N\n"
    "  --bad-comment-crc   wrong data CRC for the comment\n"
    "  --raw-name N=NAME   store entry N under the name bytes NAME exactly (no\n"
    "                      Unicode form, separators as given: ..\\x, C:\\x, \\x)\n"
    "  --claim-size N=SIZE entry N claims SIZE unpacked bytes\n"
    "  --comment-claim SIZE  the comment claims SIZE unpacked bytes\n"
    "  --filter-past-cap N=WHAT  with -m lz: entry N's stream starts with filter\n"
    "                      records past the decoder's limits: WHAT is count (one\n"
    "                      definition more than it keeps, 1026) or globals (one\n"
    "                      byte of global data more than a record may carry)\n"
    "  --truncate N        cut the output after N bytes (N < 0: drop -N bytes)\n"
    "  --end-zero-tail     with --encrypt-headers: an end block that fails its\n"
    "                      check but ends in seven zero bytes (readers accept it)\n"
    "  -h, --help          show this text\n";

// The marker must start within the first 524,278 bytes of a self-extracting
// file, or the module does not find its archive.
const uintmax_t kMaxModuleSize = 524278;

// Filled by ParseArguments and read by main and TreeAdder. Entry indexes in BadHeader, BadData,
// RawNames, ClaimedSizes and FilterPastCap count files and folders in the order TreeAdder writes
// them; the comment is not counted.
struct Settings {
  std::string Out;
  std::vector<std::string> Paths;
  std::string Module;
  std::string Catalogue;
  std::string CatalogueTemplate;
  std::string Comment;
  bool CommentUtf16 = false;
  bool BadCommentCrc = false;
  std::string CheckScript;
  std::string CommentMethod;      // store or lz; empty: lz when Method is lz
  NameForm Names = NameForm::Compact;
  bool KeepFolder = false;
  bool Solid = false;
  bool ExtTimes = true;
  bool HighSizes = false;
  std::vector<long> BadHeader;
  std::vector<long> BadData;
  std::vector<std::pair<long, std::string>> RawNames;
  std::vector<std::pair<long, uint64_t>> ClaimedSizes;
  bool CommentClaim = false;
  uint64_t CommentClaimSize = 0;
  std::vector<std::pair<long, std::string>> FilterPastCap;
  bool Truncate = false;
  // Negative values count back from the end of the built archive.
  long long TruncateAt = 0;
  std::string Password;        // in the ANSI code page, as the module derives keys from it
  uint8_t CryptVersion = kVersionDecoded;
  bool EncryptHeaders = false;
  bool EncryptComment = false;
  bool EndZeroTail = false;
  std::string Method = "lz";      // lz, store, ppm[:ORDER[:MiB]], or mixed
  int Level = LzEncoderOptions::kDefaultLevel;   // LZ, for entries, comment and sub-blocks
  std::string Filter;             // empty: chosen per file (E8/E9 for executables)
  MetadataBlocks Metadata;        // --acl and --stream, written after their entries
  VolumeOptions Volumes;          // VolumeSize 0: one archive
};

// "N", "Nk" or "Nm": a volume size in bytes.
bool ParseVolumeSize(const std::string& text, uint64_t* size) {
  // "64k" gives 65,536 and "2m" gives 2,097,152. Any other suffix, such as "12x" or "12kb", and
  // text with no leading digits are rejected.
  char* end = nullptr;
  unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return false;
  std::string unit = end;
  if (unit == "k" || unit == "K") n <<= 10;
  else if (unit == "m" || unit == "M") n <<= 20;
  else if (!unit.empty()) return false;
  *size = n;
  // Zero is refused because a VolumeSize of 0 means a single archive.
  return n > 0;
}

// The longest password the module takes from its command line.
const size_t kMaxPassword = 127;

// Filter definitions in one stream: the decoder keeps numbers 0..1024.
const uint32_t kFloodFilters = 1026;
// Global data bytes one record may carry after the fixed 64.
const size_t kMaxFilterGlobals = 8128;
// Overwrites a buffer that held a password, in a way the compiler keeps.
void Wipe(void* data, size_t size) {
  // The volatile writes keep the stores from being dropped as dead.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; i++) p[i] = 0;
}
void Wipe(std::string& text) {
  // The bytes are overwritten first, then the string is emptied.
  if (!text.empty()) Wipe(&text[0], text.size());
  text.clear();
}

// Wipes its string when it goes out of scope, whichever way main returns.
class WipeOnExit {
 public:
  // Holds a reference, so the string must outlive this object; in main it guards
  // Settings::Password across every return.
  explicit WipeOnExit(std::string& text) : Text(text) {}
  ~WipeOnExit() { Wipe(Text); }

 private:
  std::string& Text;
};

// Drops the line end ("\n" or "\r\n") at the end of text.
void DropLineEnd(std::string* text) {
  // The '\n' goes first, so both "\n" and "\r\n" endings are removed; a lone trailing '\r' is
  // removed too.
  if (!text->empty() && text->back() == '\n') text->pop_back();
  if (!text->empty() && text->back() == '\r') text->pop_back();
}

// One line typed on the terminal without echo, after prompt.
bool ReadHiddenLine(int tty, const char* prompt, std::string* line) {
  if (write(tty, prompt, std::strlen(prompt)) < 0) return false;
  struct termios saved;
  // When tcgetattr fails, the descriptor is not a terminal and the line is read with echo left
  // unchanged.
  bool restore = tcgetattr(tty, &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    // Echo is off, but ECHONL still echoes the newline, so the next prompt starts on a fresh line.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    tcsetattr(tty, TCSANOW, &quiet);
  }
  line->clear();
  bool ended = false;
  char c;
  // One byte per read, so nothing after the newline is consumed.
  while (read(tty, &c, 1) == 1) {
    if (c == '\n') {
      ended = true;
      break;
    }
    line->push_back(c);
  }
  Wipe(&c, 1);
  if (restore) tcsetattr(tty, TCSANOW, &saved);
  DropLineEnd(line);
  // True when a newline ended the line, or when some bytes came before end of input. A typed empty
  // line is true with an empty result, which ParseArguments rejects afterwards.
  return ended || !line->empty();
}

// The password from the terminal (/dev/tty, so that it works with
// redirected input), typed twice.
bool PromptPassword(std::string* password) {
  // The terminal is opened directly, so the prompt works even when stdin and stdout are
  // redirected. O_NOCTTY keeps the open from making it the controlling terminal.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) {
    std::fprintf(stderr, "zorpack: no terminal to ask for the password\n");
    return false;
  }
  std::string again;
  // The second prompt appears only if the first read succeeded; a mismatch is treated like a
  // failed read.
  bool ok = ReadHiddenLine(tty, "Password: ", password) && ReadHiddenLine(tty, "Password again: ", &again);
  close(tty);
  if (ok && *password != again) {
    std::fprintf(stderr, "zorpack: the two passwords differ\n");
    ok = false;
  }
  Wipe(again);
  return ok;
}

// The first line of a file, without its line end.
bool ReadPasswordFile(const char* path, std::string* password) {
  Bytes file;
  if (!ReadWholeFile(path, &file)) {
    std::fprintf(stderr, "zorpack: cannot read %s\n", path);
    return false;
  }
  // Only the bytes before the first '\n' are used. The newline is put back so that DropLineEnd
  // also removes a '\r' before it: "secret\r\nrest" gives "secret". An empty file gives an empty
  // password, which is rejected later.
  auto end = std::find(file.begin(), file.end(), uint8_t('\n'));
  password->assign(file.begin(), end);
  if (end != file.end()) password->push_back('\n');
  DropLineEnd(password);
  Wipe(file.data(), file.size());
  return true;
}

bool ReadPasswordEnv(const char* name, std::string* password) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    std::fprintf(stderr, "zorpack: the environment has no %s\n", name);
    return false;
  }
  // An empty variable yields an empty password, which ParseArguments rejects with the usual
  // message.
  password->assign(value);
  return true;
}

// The module derives keys from the password in the ANSI code page: the
// command line's UTF-8 must become the same bytes. False when a character
// has no form there.
bool PasswordToAnsi(const std::string& utf8, std::string* ansi) {
  // UTF-8 never has more wide characters than bytes, so size + 1 leaves room for every character
  // and the terminator.
  std::vector<WChar> wide(utf8.size() + 1);
  std::vector<char> narrow(2 * utf8.size() + 2);
  std::vector<WChar> back(utf8.size() + 1);
  // Converts to wide, then to ANSI, then back to wide, and requires the result to match the first
  // wide string in length and content. A character the conversion replaces or drops therefore
  // makes the whole password fail instead of giving different key bytes.
  bool ok = Utf8ToWide(utf8.c_str(), wide.data(), wide.size()) &&
            WideToAnsi(wide.data(), narrow.data(), narrow.size()) &&
            AnsiToWide(narrow.data(), back.data(), back.size()) &&
            WStrLength(back.data()) == WStrLength(wide.data()) &&
            std::equal(back.begin(), back.begin() + WStrLength(back.data()), wide.begin());
  // Takes the bytes up to the first NUL written by the conversion.
  if (ok) ansi->assign(narrow.data());
  Wipe(wide.data(), wide.size() * sizeof(WChar));
  Wipe(narrow.data(), narrow.size());
  Wipe(back.data(), back.size() * sizeof(WChar));
  return ok;
}

uint32_t DosTimeOf(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  if (local.tm_year < 80) return (1 << 5) | 1;   // before 1980: the earliest DOS date
  // Packs local time into the DOS layout: year − 1980 in bits 25–31, month in 21–24, day in 16–20,
  // hour in 11–15, minute in 5–10 and seconds / 2 in 0–4. For example, 2024-03-05 10:20:31 gives
  // year 44, month 3, day 5, hour 10, minute 20 and 15 in the low field.
  return static_cast<uint32_t>(((local.tm_year - 80) << 25) | ((local.tm_mon + 1) << 21) | (local.tm_mday << 16) |
                               (local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// DOS times keep even seconds; the extended time adds the odd second and
// the sub-second part in 100-ns units.
void SetStampTimes(const struct stat& st, bool ext, EntryOptions* o) {
  // The modification extended time has no DosTime of its own, because the writer takes its date
  // from the entry's DosTime.
  o->DosTime = DosTimeOf(st.st_mtim.tv_sec);
  if (!ext) return;
  ExtTime& mod = o->Times[0];
  mod.Present = true;
  // DOS time holds seconds / 2, so an odd second is carried by ExtraSecond.
  mod.ExtraSecond = (localtime(&st.st_mtim.tv_sec)->tm_sec & 1) != 0;
  // Precision 3 keeps all three sub-second bytes. tv_nsec / 100 is at most 9,999,999, which is
  // below 2^24 = 16,777,216, so it fits the 24-bit field.
  mod.Precision = 3;
  mod.Fraction = static_cast<uint32_t>(st.st_mtim.tv_nsec / 100);
  // Slot 2 is the access time; the creation slot (1) and the archiving slot (3) stay absent.
  ExtTime& access = o->Times[2];
  access.Present = true;
  access.DosTime = DosTimeOf(st.st_atim.tv_sec);
  access.ExtraSecond = (localtime(&st.st_atim.tv_sec)->tm_sec & 1) != 0;
  access.Precision = 3;
  access.Fraction = static_cast<uint32_t>(st.st_atim.tv_nsec / 100);
}

void SetName(const std::string& utf8Name, NameForm form, EntryOptions* o) {
  std::u16string wide = DecodeUtf8(utf8Name);
  o->NameW = wide;
  o->Name = NarrowStandIn(wide);
  o->Form = IsAscii(wide) ? NameForm::Narrow : form;
}

// The method byte of packed data names its level: '1' fastest to '5' best.
uint8_t LzMethodCode(int level) { return static_cast<uint8_t>('0' + level); }

// The comment is unpacked by a decoder of its own, so it gets an encoder of
// its own: nothing it refers to may come from the entries' stream.
Packer CommentLzPacker(int level) {
  // The encoder is held in a shared_ptr so that copies of the Packer share one encoder. Each call
  // of this function starts a fresh one, and the solid flag it is given is ignored.
  auto lz = std::make_shared<LzEncoder>(LzEncoderOptions::ForLevel(level));
  Packer packer;
  packer.MethodCode = LzMethodCode(level);
  packer.NeededVersion = kVersionDecoded;
  packer.Pack = [lz](const Bytes& d, bool) { return lz->Compress(d.data(), d.size(), false); };
  return packer;
}

// "ppm", "ppm:ORDER" or "ppm:ORDER:MiB" (defaults 6 and 16).
bool ParsePpmMethod(const std::string& method, PpmEncoderOptions* options) {
  unsigned order = 6, mib = 16;
  char extra = 0;
  // The trailing %c catches junk. "ppm:8" matches once in the first form. "ppm:8:32" matches twice
  // there, reading ':' into extra, so it fails that form and passes the second with 2. "ppm:8x"
  // fails both. Order and size are not range-checked here.
  bool ok = method == "ppm" ||
            std::sscanf(method.c_str(), "ppm:%u%c", &order, &extra) == 1 ||
            (std::sscanf(method.c_str(), "ppm:%u:%u%c", &order, &mib, &extra) == 2);
  if (!ok) return false;
  options->Order = order;
  options->MemoryMiB = mib;
  return true;
}

class TreeAdder {
 public:
  // Only lz and ppm get a Compressor. store and mixed leave it null, so ChoosePacking does nothing
  // and the writer's DefaultPacker applies.
  TreeAdder(const Settings& s, ArchiveWriter& w, MetadataBlocks& metadata) : S(s), W(w), Metadata(metadata) {
    PpmEncoderOptions ppm;
    if (S.Method == "lz") Compressor = std::make_shared<FilteringCompressor>(LzEncoderOptions::ForLevel(S.Level));
    else if (ParsePpmMethod(S.Method, &ppm)) Compressor = std::make_shared<FilteringCompressor>(ppm);
    // Sub-blocks are unpacked by a decoder of their own: LZ with a fresh
    // encoder whenever the entries are compressed.
    int level = S.Level;
    // With store, NewPacker stays unset and sub-blocks are stored.
    if (S.Method != "store") SubBlocks.NewPacker = [level] { return std::optional<Packer>(CommentLzPacker(level)); };
    SubBlocks.Encrypted = !S.Password.empty();
    SubBlocks.NeededVersion = S.CryptVersion;
  }

  // With LZ or PPM, every file is compressed by the one compressor of the
  // archive (so that solid entries continue its window and model), through
  // the filter chosen for it.
  void ChoosePacking(const std::string& name, const Bytes& data, EntryOptions* o) {
    if (!Compressor) return;
    FilterSpec spec;
    if (S.Filter.empty()) spec = ChooseFilterFor(name, data);
    else ParseFilterSpec(S.Filter, &spec);
    Packer packer;
    packer.MethodCode = S.Method == "lz" ? LzMethodCode(S.Level) : 0x33;
    packer.NeededVersion = kVersionDecoded;
    // Every file's Pack shares this one compressor, so a solid entry continues the window and
    // model left by the previous file.
    std::shared_ptr<FilteringCompressor> compressor = Compressor;
    packer.Pack = [compressor, spec](const Bytes& d, bool solid) {
      return compressor->Compress(d, solid, spec);
    };
    o->Packing = packer;
  }

  bool AddPath(const fs::path& path, const std::string& storedName, bool isDir) {
    struct stat st;
    // stat follows symbolic links, so a link is stored as what it points to.
    if (stat(path.c_str(), &st) != 0) {
      std::fprintf(stderr, "zorpack: cannot read %s\n", path.c_str());
      return false;
    }
    EntryOptions o;
    std::string name = storedName;
    // Separators become '\' before naming, so raw-name, ACL and stream matching all see the
    // backslash form.
    std::replace(name.begin(), name.end(), '/', '\\');
    SetName(name, S.Names, &o);
    SetStampTimes(st, S.ExtTimes, &o);
    o.HighSizes = S.HighSizes;
    // 0x10 marks a folder and 0x20 a file (the archive bit); a file the owner cannot write also
    // gets 0x01, read-only.
    o.Attributes = isDir ? 0x10 : 0x20;
    if ((st.st_mode & S_IWUSR) == 0) o.Attributes |= 0x01;
    // Counted only after stat succeeds, for folders and files alike, in the order they are
    // written.
    long index = static_cast<long>(EntryCount++);
    o.BadHeaderCheck = std::count(S.BadHeader.begin(), S.BadHeader.end(), index) != 0;
    o.BadDataCrc = std::count(S.BadData.begin(), S.BadData.end(), index) != 0;
    // Every match is applied in turn, so a later --raw-name or --claim-size for the same index
    // wins.
    for (const auto& raw : S.RawNames)
      if (raw.first == index) o.RawName = Bytes(raw.second.begin(), raw.second.end());
    for (const auto& claim : S.ClaimedSizes)
      if (claim.first == index) o.UnpackedSize = claim.second;
    // Folders have no data: only files are encrypted.
    if (!isDir && !S.Password.empty()) {
      o.Encrypted = true;
      o.NeededVersion = S.CryptVersion;
    }
    // Metadata sub-blocks are added right after their entry, folder or file.
    if (isDir) {
      W.AddDirectory(o);
      return AddMetadata(name);
    }
    Bytes data;
    if (!ReadWholeFile(path.string(), &data)) {
      std::fprintf(stderr, "zorpack: cannot read %s\n", path.c_str());
      return false;
    }
    ChoosePacking(name, data, &o);
    // Replaces the packer ChoosePacking chose; ParseArguments allows this only with -m lz.
    for (const auto& cap : S.FilterPastCap)
      if (cap.first == index) o.Packing = PastCapPacker(cap.second == "globals");
    W.AddFile(o, data);
    return AddMetadata(name);
  }

  // LZ whose stream starts with records the decoder must refuse, not
  // store: one new filter definition more than it keeps, or one record
  // with one byte of global data more than a record may carry.
  Packer PastCapPacker(bool globals) {
    // Built once and shared by the packer. "count" makes 1026 records numbered 0 to 1025;
    // "globals" makes a single record with 8,129 bytes of global data. Each record covers a
    // 16-byte block and runs the one-instruction program.
    auto records = std::make_shared<std::vector<FilterRecord>>();
    const Bytes code = AssembleOrDie("ret");
    uint32_t count = globals ? 1 : kFloodFilters;
    for (uint32_t number = 0; number < count; number++) {
      FilterRecordFields f;
      f.HasNumber = true;
      f.Number = number;
      f.HasSize = true;
      f.BlockSize = 16;
      f.HasCode = true;
      f.Code = code;
      if (globals) {
        f.HasGlobals = true;
        f.Globals.assign(kMaxFilterGlobals + 1, 0x5A);
      }
      records->push_back(EncodeRecord(f));
    }
    // Uses the encoder's default options, not the -l level.
    auto lz = std::make_shared<LzEncoder>();
    Packer packer;
    packer.MethodCode = 0x33;
    packer.NeededVersion = kVersionDecoded;
    packer.Pack = [lz, records](const Bytes& d, bool solid) {
      // The records are handed to the encoder with each call's data.
      return lz->Compress(d.data(), d.size(), solid, PlaceRecords(*records));
    };
    return packer;
  }

  bool AddMetadata(const std::string& name) {
    std::string error;
    // Any error is printed and stops the whole run.
    if (Metadata.AddAfter(W, name, SubBlocks, &error)) return true;
    std::fprintf(stderr, "zorpack: %s\n", error.c_str());
    return false;
  }

  // Folders first, then their contents, in name order so that the same
  // tree always gives the same archive.
  bool AddTree(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    std::vector<fs::directory_entry> items;
    // Errors from listing arrive through ec rather than exceptions; the first one stops the loop.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) items.push_back(*it);
    if (ec) {
      std::fprintf(stderr, "zorpack: cannot list %s\n", folder.c_str());
      return false;
    }
    // Sorted because directory_iterator's order is unspecified; this keeps the output identical
    // for the same tree.
    std::sort(items.begin(), items.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const auto& item : items) {
      // Children are joined with '/' here; AddPath turns these into '\'.
      std::string name = prefix.empty() ? item.path().filename().string()
                                        : prefix + "/" + item.path().filename().string();
      bool dir = item.is_directory(ec);
      if (!AddPath(item.path(), name, dir)) return false;
      // Depth first: a folder's entry comes before its contents, and those before its next
      // sibling. Example: a, a/b.txt, a/c, a/c/d, e.txt.
      if (dir && !AddTree(item.path(), name)) return false;
    }
    return true;
  }

  bool Add(const std::string& arg) {
    fs::path path(arg);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
      std::fprintf(stderr, "zorpack: %s does not exist\n", arg.c_str());
      return false;
    }
    // A path ending in a separator, such as "dist/", has an empty filename, so the parent's last
    // component ("dist") is used.
    fs::path base = path.filename().empty() ? path.parent_path().filename() : path.filename();
    if (!fs::is_directory(path, ec)) return AddPath(path, base.string(), false);
    // Without --keep-folder the folder gets no entry of its own, and its contents sit at the top
    // level of the archive.
    if (!S.KeepFolder) return AddTree(path, "");
    return AddPath(path, base.string(), true) && AddTree(path, base.string());
  }

 private:
  // Null for store and mixed.
  std::shared_ptr<FilteringCompressor> Compressor;
  const Settings& S;
  ArchiveWriter& W;
  MetadataBlocks& Metadata;
  SubBlockStyle SubBlocks;
  size_t EntryCount = 0;
};

// The whole text must be a number: "12x" and "" fail. A sign is accepted, so callers check the
// range themselves.
bool ParseNumber(const char* text, long long* value) {
  char* end = nullptr;
  *value = std::strtoll(text, &end, 10);
  return end != text && *end == 0;
}

// 0: go on, 1: done (help shown), 2: bad usage.
int ParseArguments(int argc, char** argv, Settings* s) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Takes the following argument as this option's value and moves i past it; a missing value
    // makes the option a usage error.
    auto next = [&](const char** v) {
      if (i + 1 >= argc) return false;
      *v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long long n = 0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 1;
    } else if (a == "--sfx") {
      if (!next(&v)) return 2;
      s->Module = v;
    } else if (a == "--catalogue") {
      if (!next(&v)) return 2;
      s->Catalogue = v;
    } else if (a == "--catalogue-template") {
      if (!next(&v)) return 2;
      s->CatalogueTemplate = v;
    } else if (a == "--comment" || a == "--comment-utf16") {
      if (!next(&v)) return 2;
      s->Comment = v;
      s->CommentUtf16 = a == "--comment-utf16";
    } else if (a == "--bad-comment-crc") {
      s->BadCommentCrc = true;
    } else if (a == "--check-script") {
      if (!next(&v)) return 2;
      s->CheckScript = v;
    } else if (a == "--comment-method") {
      if (!next(&v)) return 2;
      s->CommentMethod = v;
      // Checked at once; the other values given here, such as -m, are only checked in main.
      if (s->CommentMethod != "store" && s->CommentMethod != "lz") return 2;
    } else if (a == "--names") {
      if (!next(&v)) return 2;
      std::string form = v;
      if (form == "compact") s->Names = NameForm::Compact;
      else if (form == "utf8") s->Names = NameForm::Utf8;
      else if (form == "none") s->Names = NameForm::Narrow;
      else return 2;
    } else if (a == "--keep-folder") {
      s->KeepFolder = true;
    } else if (a == "-m") {
      if (!next(&v)) return 2;
      s->Method = v;
    } else if (a == "-l") {
      if (!next(&v) || !ParseNumber(v, &n) || n < LzEncoderOptions::kMinLevel || n > LzEncoderOptions::kMaxLevel) {
        return 2;
      }
      s->Level = static_cast<int>(n);
    } else if (a == "--filter") {
      if (!next(&v)) return 2;
      s->Filter = v;
    } else if (a == "--solid") {
      s->Solid = true;
    } else if (a == "--no-ext-time") {
      s->ExtTimes = false;
    } else if (a == "--high-sizes") {
      s->HighSizes = true;
    } else if (a == "--bad-header-crc" || a == "--bad-data-crc") {
      if (!next(&v) || !ParseNumber(v, &n) || n < 0) return 2;
      (a == "--bad-header-crc" ? s->BadHeader : s->BadData).push_back(static_cast<long>(n));
    } else if (a == "-p" || a == "--password-prompt" || a == "--password-file" || a == "--password-env" ||
               (a.size() > 2 && a.compare(0, 2, "-p") == 0)) {
      std::string given;
      // The raw text is wiped when this branch ends; only the converted copy in s->Password
      // remains, and main guards that one.
      WipeOnExit wipeGiven(given);
      // A bare -p prompts when it is the last argument or the next one starts with '-', so "-p -x"
      // prompts instead of using "-x".
      bool prompt = a == "--password-prompt" || (a == "-p" && (i + 1 >= argc || argv[i + 1][0] == '-'));
      if (prompt) {
        if (!PromptPassword(&given)) return 2;
      } else if (a == "--password-file" || a == "--password-env") {
        if (!next(&v)) return 2;
        if (!(a == "--password-file" ? ReadPasswordFile(v, &given) : ReadPasswordEnv(v, &given))) return 2;
      } else if (a == "-p") {
        // Cannot fail here, because the prompt case above has already handled a -p with no value
        // after it.
        next(&v);
        given = v;
      } else {
        given = a.substr(2);
      }
      // The length limit is checked on the converted ANSI bytes, not on the UTF-8 input.
      if (given.empty() || !PasswordToAnsi(given, &s->Password) || s->Password.size() > kMaxPassword) {
        std::fprintf(stderr, "zorpack: the password must be 1 to %zu characters of the Windows-1252 code page\n",
                     kMaxPassword);
        return 2;
      }
    } else if (a == "--raw-name" || a == "--claim-size") {
      const char* eq = nullptr;
      // Split at the first '=', so a NAME or value may itself contain '='.
      if (!next(&v) || (eq = std::strchr(v, '=')) == nullptr) return 2;
      std::string index(v, static_cast<size_t>(eq - v));
      if (!ParseNumber(index.c_str(), &n) || n < 0) return 2;
      if (a == "--raw-name") {
        s->RawNames.emplace_back(static_cast<long>(n), std::string(eq + 1));
      } else {
        long long size = 0;
        if (!ParseNumber(eq + 1, &size) || size < 0) return 2;
        s->ClaimedSizes.emplace_back(static_cast<long>(n), static_cast<uint64_t>(size));
      }
    } else if (a == "--comment-claim") {
      if (!next(&v) || !ParseNumber(v, &n) || n < 0) return 2;
      s->CommentClaim = true;
      s->CommentClaimSize = static_cast<uint64_t>(n);
    } else if (a == "--filter-past-cap") {
      const char* eq = nullptr;
      if (!next(&v) || (eq = std::strchr(v, '=')) == nullptr) return 2;
      std::string index(v, static_cast<size_t>(eq - v));
      std::string what(eq + 1);
      if (!ParseNumber(index.c_str(), &n) || n < 0 || (what != "count" && what != "globals")) return 2;
      s->FilterPastCap.emplace_back(static_cast<long>(n), what);
    } else if (a == "--crypt-version") {
      if (!next(&v) || !ParseNumber(v, &n) || (n != 29 && n != 36)) return 2;
      s->CryptVersion = static_cast<uint8_t>(n);
    } else if (a == "--encrypt-headers") {
      s->EncryptHeaders = true;
    } else if (a == "--encrypt-comment") {
      s->EncryptComment = true;
    } else if (a == "--acl") {
      if (!next(&v) || !s->Metadata.AddAclOption(v)) return 2;
    } else if (a == "--stream") {
      if (!next(&v) || !s->Metadata.AddStreamOption(v)) return 2;
    } else if (a == "--end-zero-tail") {
      s->EndZeroTail = true;
    } else if (a == "--volume-size") {
      if (!next(&v) || !ParseVolumeSize(v, &s->Volumes.VolumeSize)) return 2;
    } else if (a == "--old-naming") {
      s->Volumes.OldNaming = true;
    } else if (a == "--bad-part-crc") {
      if (!next(&v) || !ParseNumber(v, &n) || n < 0) return 2;
      s->Volumes.BadPartCrc = static_cast<long>(n);
    } else if (a == "--truncate") {
      if (!next(&v) || !ParseNumber(v, &n)) return 2;
      s->Truncate = true;
      s->TruncateAt = n;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "zorpack: unknown option %s\n", a.c_str());
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  // Template mode needs --sfx and no positional arguments; the checks after this one do not apply
  // to it.
  if (!s->CatalogueTemplate.empty()) {
    if (s->Module.empty() || !positional.empty()) return 2;
    return 0;
  }
  if (!s->Catalogue.empty() && s->Module.empty()) {
    std::fprintf(stderr, "zorpack: --catalogue needs --sfx\n");
    return 2;
  }
  // Script checking takes no positional arguments either, and it comes before every archive check.
  if (!s->CheckScript.empty()) return positional.empty() ? 0 : 2;
  if (positional.empty()) return 2;
  if ((s->EncryptHeaders || s->EncryptComment) && s->Password.empty()) {
    std::fprintf(stderr, "zorpack: encryption needs a password (-p)\n");
    return 2;
  }
  if (!s->FilterPastCap.empty() && s->Method != "lz") {
    std::fprintf(stderr, "zorpack: --filter-past-cap needs -m lz\n");
    return 2;
  }
  if (s->EndZeroTail && !s->EncryptHeaders) {
    std::fprintf(stderr, "zorpack: --end-zero-tail needs --encrypt-headers\n");
    return 2;
  }
  // Truncation and the zero-tail end block work on one built buffer, which the volume path never
  // builds.
  if (s->Volumes.VolumeSize != 0 && (s->Truncate || s->EndZeroTail)) {
    std::fprintf(stderr, "zorpack: --truncate and --end-zero-tail make single archives only\n");
    return 2;
  }
  // OUT may come with no PATH at all; the archive then holds only the optional comment and the end
  // block.
  s->Out = positional[0];
  s->Paths.assign(positional.begin() + 1, positional.end());
  return 0;
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Zero bytes skip fwrite, and a failing fclose also counts as a failed write, since buffered
  // data is flushed there.
  bool written = f != nullptr && (size == 0 || std::fwrite(data, 1, size, f) == size);
  if (f != nullptr && std::fclose(f) != 0) written = false;
  return written;
}

int WriteCatalogueTemplate(const Settings& s) {
  Bytes module;
  if (!ReadWholeFile(s.Module, &module)) {
    std::fprintf(stderr, "zorpack: cannot read %s\n", s.Module.c_str());
    return 1;
  }
  std::vector<ModuleText> texts;
  std::vector<std::string> dialogs;
  std::string error;
  if (!ReadModuleTexts(module, &texts, &dialogs, &error)) {
    std::fprintf(stderr, "zorpack: %s: %s\n", s.Module.c_str(), error.c_str());
    return 1;
  }
  // The template is labelled with the module's file name only, without its folder.
  std::string text = MakeCatalogueTemplate(texts, dialogs, fs::path(s.Module).filename().string());
  if (!WriteWholeFile(s.CatalogueTemplate, text.data(), text.size())) {
    std::fprintf(stderr, "zorpack: cannot write %s\n", s.CatalogueTemplate.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  // Declared before parsing, so the password is wiped on every return path of main.
  WipeOnExit wipePassword(s.Password);
  int parsed = ParseArguments(argc, argv, &s);
  if (parsed == 1) return 0;
  if (parsed == 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Template mode and script checking finish here and never build an archive.
  if (!s.CatalogueTemplate.empty()) return WriteCatalogueTemplate(s);

  if (!s.CheckScript.empty()) return CheckScriptFile(s.CheckScript);

  ArchiveWriter writer;
  if (!s.Module.empty()) {
    if (!ReadWholeFile(s.Module, &writer.ModulePrefix)) {
      std::fprintf(stderr, "zorpack: cannot read %s\n", s.Module.c_str());
      return 1;
    }
    if (!s.Catalogue.empty()) {
      Bytes catalogue;
      std::string error;
      if (!ReadWholeFile(s.Catalogue, &catalogue)) {
        std::fprintf(stderr, "zorpack: cannot read %s\n", s.Catalogue.c_str());
        return 1;
      }
      // The catalogue goes after the module, inside the prefix, so both come before the marker.
      if (!AppendCatalogue(catalogue, &writer.ModulePrefix, &error)) {
        std::fprintf(stderr, "zorpack: %s: %s\n", s.Catalogue.c_str(), error.c_str());
        return 1;
      }
    }
    // Checked after the catalogue is appended, because the marker must follow the whole prefix
    // within the limit.
    if (writer.ModulePrefix.size() > kMaxModuleSize) {
      std::fprintf(stderr, "zorpack: %s%s is larger than %ju bytes; the module would not find its archive\n",
                   s.Module.c_str(), s.Catalogue.empty() ? "" : " with its catalogue", kMaxModuleSize);
      return 1;
    }
  }
  if (s.Solid) writer.Main.Flags |= kMainSolid;
  // Files packed with LZ or PPM get their packer (and filter) one by one
  // (TreeAdder); the default packer serves the other methods.
  PpmEncoderOptions ppm;
  // Only mixed replaces DefaultPacker. lz and ppm get packers per file from TreeAdder, and ppm is
  // parsed here only to reject bad text. store keeps the default stored packer.
  if (s.Method == "mixed") {
    MixedEncoderOptions mixed;
    mixed.Lz = LzEncoderOptions::ForLevel(s.Level);
    writer.DefaultPacker = MakeMixedPacker(mixed);
  } else if (s.Method != "store" && s.Method != "lz" && !ParsePpmMethod(s.Method, &ppm)) {
    std::fprintf(stderr, "zorpack: unknown method %s\n", s.Method.c_str());
    return 2;
  }
  // Rejecting a bad filter here lets ChoosePacking ignore ParseFilterSpec's result.
  if (!s.Filter.empty()) {
    FilterSpec spec;
    if (!ParseFilterSpec(s.Filter, &spec)) {
      std::fprintf(stderr, "zorpack: unknown filter %s\n", s.Filter.c_str());
      return 2;
    }
  }
  // Set before any entry or the comment is added, since encrypted entries go through these hooks.
  if (!s.Password.empty()) writer.Crypto = MakeEncryption(s.Password, s.CryptVersion);
  if (s.EncryptHeaders) EncryptHeaders(writer, s.CryptVersion);
  // The comment is added before any file, so it is the first block after the main header and takes
  // no entry index.
  if (!s.Comment.empty()) {
    Bytes file;
    if (!ReadWholeFile(s.Comment, &file)) {
      std::fprintf(stderr, "zorpack: cannot read %s\n", s.Comment.c_str());
      return 1;
    }
    Bytes text;
    std::string error;
    if (s.CommentUtf16) {
      text = CommentToUtf16(file);
    } else if (!CommentToAnsi(file, &text, &error)) {
      std::fprintf(stderr, "zorpack: %s: %s\n", s.Comment.c_str(), error.c_str());
      return 1;
    }
    EntryOptions comment;
    comment.Name = "CMT";
    // Bit 0 of the attributes marks UTF-16 comment text.
    comment.Attributes = s.CommentUtf16 ? 1 : 0;   // bit 0: UTF-16
    // The comment is LZ-packed when asked for, or by default when the files use lz; with store,
    // ppm or mixed it is stored unless --comment-method lz is given.
    if (s.CommentMethod == "lz" || (s.CommentMethod.empty() && s.Method == "lz")) comment.Packing = CommentLzPacker(s.Level);
    if (s.EncryptComment) {
      comment.Encrypted = true;
      comment.NeededVersion = s.CryptVersion;
    }
    comment.BadDataCrc = s.BadCommentCrc;
    if (s.CommentClaim) comment.UnpackedSize = s.CommentClaimSize;
    writer.AddService(comment, text);
  }
  TreeAdder adder(s, writer, s.Metadata);
  for (const std::string& path : s.Paths)
    if (!adder.Add(path)) return 1;
  // Any --acl or --stream name that matched no entry is an error; the first one found ends the
  // run.
  for (const std::string& name : s.Metadata.Unmatched()) {
    std::fprintf(stderr, "zorpack: no entry %s for --acl or --stream\n", name.c_str());
    return 2;
  }
  // The zero-tail end block is made by hand and placed as raw bytes instead of through AddEnd.
  if (s.EndZeroTail) {
    writer.AddRaw(ZeroTailEndBlock(s.Password, s.CryptVersion, RandomSalt()));
  } else {
    writer.AddEnd();
  }

  // ParseArguments has already refused --truncate and --end-zero-tail when volumes are requested.
  if (s.Volumes.VolumeSize != 0) {
    std::string error;
    if (SaveVolumes(writer, s.Out, s.Volumes, &error)) return 0;
    std::fprintf(stderr, "zorpack: %s\n", error.c_str());
    return 1;
  }
  Bytes bytes = writer.Build();
  if (s.Truncate) {
    // A negative value counts back from the end and is clamped to 0; a value past the end changes
    // nothing. With 1,000 bytes, -10 keeps 990, -2000 keeps 0 and 5000 keeps all 1,000.
    long long keep = s.TruncateAt >= 0 ? s.TruncateAt : static_cast<long long>(bytes.size()) + s.TruncateAt;
    if (keep < 0) keep = 0;
    if (static_cast<unsigned long long>(keep) < bytes.size()) bytes.resize(static_cast<size_t>(keep));
  }
  FILE* f = std::fopen(s.Out.c_str(), "wb");
  bool written = f != nullptr && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
  // A failed fclose counts as a failed write, since buffered bytes are flushed there.
  if (f != nullptr && std::fclose(f) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "zorpack: cannot write %s\n", s.Out.c_str());
    return 1;
  }
  return 0;
}
