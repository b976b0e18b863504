/*
 * Encodes entry data as PPM blocks. Each block has a header of flag, memory and escape bytes, then
 * symbols coded by the model through a range coder, and ends with the escape byte and a command.
 * Literals, runs of the previous byte, copies from earlier output and filter records all go out as
 * model symbols, with every non-literal introduced by the escape byte. A history mirroring the
 * decoder's window, trimmed in memory, backs runs and copies, and a four-byte hash table finds
 * copy candidates. Callers go StartEntry, BeginBlock, EncodeData, EndBlock, and Failed latches any
 * error.
 */
#include "tools/zorpack/ppm_encoder.h"

#include <algorithm>

#include "tools/zorpack/ppm_symbol_encoder.h"

namespace {

const uint64_t kWindowSize = 4u << 20;
// Copies reach back at most this far: well inside the window, whatever the
// decoder has flushed.
const uint64_t kMaxCopyDistance = kWindowSize - 1024;
const uint8_t kDefaultEscape = 2;
// Commands after the escape byte.
const uint8_t kCommandNewBlock = 0;
const uint8_t kCommandLiteralEscape = 1;
const uint8_t kCommandEndOfEntry = 2;
const uint8_t kCommandFilterRecord = 3;
const uint8_t kCommandCopy = 4;
const uint8_t kCommandRun = 5;
const uint32_t kMinRun = 4, kMaxRun = 259;
const uint32_t kMinCopy = 32, kMaxCopy = 287;
// Keeps distance - 2 within the three field bytes, at most 2^24 - 1.
const uint32_t kMaxCopyField = (1u << 24) + 1;
const uint32_t kHashBits = 18;
// History kept in memory: trimmed to the window once it grows past this.
const size_t kHistoryLimit = 16u << 20;

uint32_t Hash4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  uint32_t v = a | (b << 8) | (c << 16) | (uint32_t(d) << 24);
  return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

PpmEncoder::PpmEncoder(const PpmEncoderOptions& options)
    : Options(options), HaveModel(false), FreshPending(true), EarlierRestarts(0),
      EscapeByte(kDefaultEscape), RequestedEscape(-1), Failed(false), HistoryBase(0), Hashed(0) {
  // MemoryMiB is clamped to 1..256 so that MemoryMiB - 1 fits the header byte. A MinMatch or
  // MinRun of 0 turns copies or runs off.
  Options.Order = UsableOrder(Options.Order);
  Options.MemoryMiB = std::min<uint32_t>(std::max<uint32_t>(Options.MemoryMiB, 1), 256);
  if (Options.MinMatch != 0) Options.MinMatch = std::min(std::max(Options.MinMatch, kMinCopy), kMaxCopy);
  if (Options.MinRun != 0) Options.MinRun = std::min(std::max(Options.MinRun, kMinRun), kMaxRun);
  HashHead.assign(size_t(1) << kHashBits, 0);
}

uint32_t PpmEncoder::UsableOrder(uint32_t order) {
  if (order < 2) return 2;
  if (order > 64) return 64;
  // Above 16, only every third order is codable: 20 becomes 19, which OrderCode maps to 16, and 64
  // maps to 31.
  if (order > 16) order = 16 + 3 * ((order - 16) / 3);
  return order;
}

uint8_t PpmEncoder::OrderCode(uint32_t order) {
  order = UsableOrder(order);
  return static_cast<uint8_t>(order <= 16 ? order - 1 : 15 + (order - 16) / 3);
}

PpmEncoderStats PpmEncoder::Stats() const {
  PpmEncoderStats stats = Stats_;
  stats.ModelRestarts = EarlierRestarts + (HaveModel ? Model.RestartCount() : 0);
  return stats;
}

std::vector<uint8_t> PpmEncoder::Compress(const uint8_t* data, size_t size, bool solid) {
  std::vector<uint8_t> out;
  StartEntry(solid);
  BeginBlock(&out, data, size);
  EncodeData(data, size);
  EndBlock(true);
  return out;
}

std::vector<uint8_t> PpmEncoder::Compress(const uint8_t* data, size_t size, bool solid,
                                          const std::vector<PlacedFilterRecord>& records) {
  std::vector<uint8_t> out;
  StartEntry(solid);
  BeginBlock(&out, data, size);
  EncodeData(data, size, records);
  EndBlock(true);
  return out;
}

void PpmEncoder::StartEntry(bool solid) {
  if (!solid) {
    // The decoder starts its window at 0 and its escape byte at 2; its
    // model survives, but a new entry's first block asks for a fresh one.
    EscapeByte = kDefaultEscape;
    History.clear();
    HistoryBase = 0;
    Hashed = 0;
    std::fill(HashHead.begin(), HashHead.end(), 0);
    FreshPending = true;
  }
  if (Options.FreshModelEachEntry) FreshPending = true;
}

void PpmEncoder::BeginBlock(std::vector<uint8_t>* out, const uint8_t* entryData,
                            size_t entrySize) {
  const bool fresh = FreshPending || !HaveModel;
  // Escape precedence is a one-shot RequestedEscape, then ForceEscape, then a pick from the entry
  // data on fresh blocks only.
  int newEscape = -1;
  if (RequestedEscape >= 0) {
    if (RequestedEscape != EscapeByte) newEscape = RequestedEscape;
    RequestedEscape = -1;
  } else if (Options.ForceEscape >= 0) {
    if (Options.ForceEscape != EscapeByte) newEscape = Options.ForceEscape & 0xFF;
  } else if (fresh && Options.ChooseEscape && entryData != nullptr) {
    uint8_t pick = PickEscape(entryData, entrySize);
    if (pick != EscapeByte) newEscape = pick;
  }

  // Bit 7 is always set. 0x20 asks for a fresh model, with the order code in the low bits and the
  // memory byte after it. 0x40 announces a new escape byte.
  uint8_t flags = 0x80;
  if (fresh) flags |= 0x20 | OrderCode(Options.Order);
  if (newEscape >= 0) flags |= 0x40;
  out->push_back(flags);
  if (fresh) out->push_back(static_cast<uint8_t>(Options.MemoryMiB - 1));
  if (newEscape >= 0) {
    EscapeByte = static_cast<uint8_t>(newEscape);
    out->push_back(EscapeByte);
  }
  Coder.reset(new PpmRangeEncoder(out));

  if (fresh) {
    // Restarts of the model being replaced are added up so that Stats reports the total.
    if (HaveModel) EarlierRestarts += Model.RestartCount();
    if (!Model.Allocate(Options.MemoryMiB << 20)) {
      Failed = true;
      HaveModel = false;
      return;
    }
    Model.StartModel(Options.Order);
    HaveModel = true;
    FreshPending = false;
    Stats_.FreshModels++;
  }
  Stats_.Blocks++;
}

void PpmEncoder::EndBlock(bool endOfEntry) {
  if (!Coder) return;
  Symbol(EscapeByte);
  Symbol(endOfEntry ? kCommandEndOfEntry : kCommandNewBlock);
  Coder->Flush();
  Coder.reset();
}

void PpmEncoder::Symbol(uint8_t value) {
  // Failed latches: once it is set, no more symbols are coded.
  if (Failed || !Coder) {
    Failed = true;
    return;
  }
  if (!EncodePpmSymbol(Model, *Coder, value)) Failed = true;
}

void PpmEncoder::Remember(uint8_t value) {
  History.push_back(value);
  // Past 16 MiB, everything but the last 4 MiB is dropped. At 16 MiB + 1 bytes, 12 MiB + 1 go, and
  // HistoryBase grows by as much.
  if (History.size() > kHistoryLimit) {
    size_t drop = History.size() - kWindowSize;
    History.erase(History.begin(), History.begin() + static_cast<std::ptrdiff_t>(drop));
    HistoryBase += drop;
  }
}

void PpmEncoder::Literal(uint8_t value) {
  Symbol(value);
  // A literal equal to the escape byte is followed by command 1, so the decoder does not take it
  // as the start of a command.
  if (value == EscapeByte) {
    Symbol(kCommandLiteralEscape);
    Stats_.EscapedLiterals++;
  }
  Remember(value);
}

void PpmEncoder::EncodeData(const uint8_t* data, size_t size) {
  EncodeStretch(data, 0, size);
}

void PpmEncoder::EncodeData(const uint8_t* data, size_t size,
                            const std::vector<PlacedFilterRecord>& records) {
  size_t pos = 0;
  for (const PlacedFilterRecord& record : records) {
    // A record's At is clamped to the entry size. Records at or before pos go out at once, after
    // the data already coded.
    const size_t at = static_cast<size_t>(std::min<uint64_t>(record.At, size));
    if (at > pos) {
      EncodeStretch(data, pos, at);
      pos = at;
    }
    EncodeFilterRecord(record.Flags, *record.Body);
  }
  EncodeStretch(data, pos, size);
}

// Codes data[pos, stop): runs and copies end at stop, where a record goes
// out.
void PpmEncoder::EncodeStretch(const uint8_t* data, size_t pos, size_t stop) {
  while (pos < stop) {
    uint32_t length = 0, distance = 0;
    // Runs are tried before copies, then a literal. Both runs and copies are bounded by stop, so
    // neither crosses a record.
    if (Options.MinRun != 0 && (length = RunAt(data, stop, pos)) >= Options.MinRun) {
      EncodeRun(length);
      pos += length;
      continue;
    }
    if (Options.MinMatch != 0 && FindCopy(data, stop, pos, &length, &distance)) {
      EncodeCopy(length, distance);
      pos += length;
      continue;
    }
    Literal(data[pos]);
    pos++;
  }
}

void PpmEncoder::EncodeRun(uint32_t length) {
  length = std::min(std::max(length, kMinRun), kMaxRun);
  Symbol(EscapeByte);
  Symbol(kCommandRun);
  // A run of 4..259 bytes sends length - 4 as one byte. It repeats the last history byte, which is
  // noted as a copy at distance 1.
  Symbol(static_cast<uint8_t>(length - kMinRun));
  Stats_.RunCommands++;
  NoteCopy(length, 1);
}

void PpmEncoder::EncodeCopy(uint32_t length, uint32_t distance) {
  length = std::min(std::max(length, kMinCopy), kMaxCopy);
  // FindCopy gives distance >= 2 and length 32..287, so the field and length - 32 fit their bytes.
  uint32_t field = distance - 2;
  Symbol(EscapeByte);
  Symbol(kCommandCopy);
  Symbol(static_cast<uint8_t>(field >> 16));
  Symbol(static_cast<uint8_t>(field >> 8));
  Symbol(static_cast<uint8_t>(field));
  Symbol(static_cast<uint8_t>(length - kMinCopy));
  Stats_.MatchCommands++;
  NoteCopy(length, distance);
}

void PpmEncoder::EncodeFilterRecord(uint8_t flags, const std::vector<uint8_t>& body) {
  Symbol(EscapeByte);
  Symbol(kCommandFilterRecord);
  Symbol(flags);
  const uint32_t form = flags & 7u;
  const size_t size = body.size();
  // Forms 0-5 fix the body at form + 1 bytes. Form 6 sends a length byte for 7..262 bytes, and
  // form 7 a two-byte length.
  if (form < 6 ? size != form + 1 : form == 6 ? size < 7 || size > 7 + 255 : size > 0xFFFF) {
    Failed = true;   // the record would not say its own length
    return;
  }
  if (form == 6) Symbol(static_cast<uint8_t>(size - 7));
  if (form == 7) {
    Symbol(static_cast<uint8_t>(size >> 8));
    Symbol(static_cast<uint8_t>(size));
  }
  for (uint8_t b : body) Symbol(b);
  Stats_.FilterRecords++;
}

// Follows the decoder's copy, byte by byte so that an overlapping copy
// repeats its pattern.
void PpmEncoder::NoteCopy(uint32_t length, uint32_t distance) {
  const uint64_t end = HistoryBase + History.size();
  if (distance == 0 || distance > History.size()) {
    Failed = true;
    return;
  }
  uint64_t target = end % kWindowSize;
  uint64_t source = (end - distance) % kWindowSize;
  if (target + length > kWindowSize) Stats_.CopiesWrappingDestination++;
  if (source + length > kWindowSize) Stats_.CopiesWrappingSource++;
  // Copying one byte at a time makes an overlapping copy repeat: distance 1 with length 5 writes
  // the last byte five times.
  for (uint32_t i = 0; i < length; i++) Remember(History[History.size() - distance]);
}

void PpmEncoder::NoteHistory(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) Remember(data[i]);
}

uint32_t PpmEncoder::RunAt(const uint8_t* data, size_t size, size_t pos) const {
  if (History.empty()) return 0;
  const uint8_t previous = History.back();
  uint32_t run = 0;
  while (run < kMaxRun && pos + run < size && data[pos + run] == previous) run++;
  return run;
}

// A byte of the stream at an absolute position: history, or the data still
// to come (position end maps to data[pos]).
uint8_t PpmEncoder::ByteAt(uint64_t position, const uint8_t* upcoming) const {
  const uint64_t end = HistoryBase + History.size();
  // Positions at or past end fall into upcoming, so a match may run on into the bytes it is itself
  // producing.
  if (position < end) return History[position - HistoryBase];
  return upcoming[position - end];
}

void PpmEncoder::HashUpTo(uint64_t end) {
  // Hashed is raised to HistoryBase after a trim. HashHead stores position + 1, so 0 marks an
  // empty slot.
  if (Hashed < HistoryBase) Hashed = HistoryBase;
  for (; Hashed + 4 <= end; Hashed++) {
    const uint8_t* p = &History[Hashed - HistoryBase];
    HashHead[Hash4(p[0], p[1], p[2], p[3])] = Hashed + 1;
  }
}

bool PpmEncoder::FindCopy(const uint8_t* data, size_t size, size_t pos, uint32_t* length,
                          uint32_t* distance) {
  if (pos + Options.MinMatch > size) return false;
  const uint64_t end = HistoryBase + History.size();
  HashUpTo(end);
  // Only the latest position with the same four-byte hash is tried, and its bytes are compared
  // before use.
  uint64_t candidate = HashHead[Hash4(data[pos], data[pos + 1], data[pos + 2], data[pos + 3])];
  if (candidate == 0) return false;
  candidate--;
  if (candidate < HistoryBase) return false;
  const uint64_t back = end - candidate;
  // back is the copy distance, kept within 2..kMaxCopyDistance and the three-byte field.
  if (back < 2 || back > kMaxCopyDistance || back > kMaxCopyField) return false;
  const uint8_t* upcoming = data + pos;
  const size_t room = std::min<size_t>(kMaxCopy, size - pos);
  uint32_t n = 0;
  while (n < room && ByteAt(candidate + n, upcoming) == upcoming[n]) n++;
  if (n < Options.MinMatch) return false;
  *length = n;
  *distance = static_cast<uint32_t>(back);
  return true;
}

uint8_t PpmEncoder::PickEscape(const uint8_t* data, size_t size) const {
  uint64_t counts[256] = {};
  for (size_t i = 0; i < size; i++) counts[data[i]]++;
  // Picks the least frequent byte. Starting from the current escape keeps it when it ties with the
  // minimum; otherwise the lowest least-frequent byte wins.
  uint8_t best = EscapeByte;
  for (int b = 0; b < 256; b++) {
    if (counts[b] < counts[best]) best = static_cast<uint8_t>(b);
  }
  return best;
}
