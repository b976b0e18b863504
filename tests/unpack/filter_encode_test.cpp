// The archive writer's side of filters against the module's: forged byte
// code, the assembler's number and text forms, records and the planner that
// splits entries into filtered stretches, decoded by the module's filter
// queue the way the LZ decoder drives it (also across solid entries), and
// whole entries through the LZ and PPM encoders and the module's LZ decoder.
#include "tools/zorpack/filter_encode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filter_test_support.h"
#include "lz_test_support.h"
#include "platform/byte_order.h"
#include "platform/crc32.h"
#include "tools/zorpack/lz_encoder.h"
#include "tools/zorpack/ppm_encoder.h"
#include "unpack/bit_reader.h"

namespace {

using filtertest::Bytes;
using filtertest::MachineRig;
using filtertest::QueueRig;
using zorpack::FilterPlanner;
using zorpack::FilterRecord;
using zorpack::FilterSpec;

TEST(FilterEncode, ForgedCodeHasTheLengthCrcAndChecksumAndStillRuns) {
  struct Case {
    const char* program;
    uint32_t length, crc;
  } cases[] = {
      {"mov r0, 42", 30, 0x12345678},
      {"mov r0, 42", 31, 0x00000000},
      {"mov r0, 42", 300, 0xFFFFFFFF},
      {"mov r0, 42\nadd r0, r0\nadd r0, r0", 64, 0xDEADBEEF},
  };
  MachineRig rig;
  for (const Case& c : cases) {
    Bytes code = zorpack::ForgeProgram(c.program, c.length, c.crc);
    ASSERT_EQ(code.size(), c.length) << c.program;
    EXPECT_EQ(~Crc32Update(0xFFFFFFFF, code.data(), code.size()), c.crc);
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    EXPECT_EQ(code[0], x);
    rig.Prepare(code);
    EXPECT_GT(rig.Program.ConstData.Size(), 8u);
    rig.Run(Bytes(4, 0));
    EXPECT_EQ(rig.Machine.R[0], std::string(c.program).size() > 10 ? 168u : 42u) << c.program;
  }
}

TEST(FilterEncode, BuiltinCodeDoesNothingWhereItIsNotRecognised) {
  // Parsed as a plain program (as a decoder without the routine would), the
  // byte code returns at once and the stretch comes back unchanged.
  for (uint32_t routine = 1; routine <= 7; routine++) {
    Bytes code = zorpack::BuiltinProgram(routine);
    code.push_back(0);   // another length: no longer recognised
    code[0] ^= 0;        // (a zero byte leaves the checksum right)
    MachineRig rig;
    rig.Prepare(code);
    EXPECT_NE(rig.Program.Commands[0].Op, FilterOp::Builtin) << routine;
    Bytes stretch = lztest::RandomBytes(100, routine);
    EXPECT_EQ(rig.Run(stretch), stretch) << routine;
  }
}

TEST(FilterEncode, NumbersRoundTripThroughTheModulesReader) {
  const uint32_t values[] = {0,      1,      15,         16,         255,        256,       0xFFFF,
                             0x10000, 0x12345678, 0xFFFFFEFF, 0xFFFFFF00, 0xFFFFFF05, 0xFFFFFFFF};
  zorpack::BitWriter w;
  w.Put(5, 3);   // start off the byte boundary
  for (uint32_t v : values) w.PutNumber(v);
  BitReader in;
  Bytes bytes = w.Data();
  std::memcpy(in.InBuffer, bytes.data(), bytes.size());
  in.Skip(3);
  for (uint32_t v : values) EXPECT_EQ(in.ReadNumber(), v);
  EXPECT_EQ(size_t(in.BytePos) * 8 + size_t(in.BitPos), w.BitCount());
}

TEST(FilterEncode, AssemblerTextErrors) {
  struct Case {
    const char* text;
    const char* message;   // part of the error
  } cases[] = {
      {"mov r0", "operand count"},
      {"frob r0, r1", "unknown instruction"},
      {"push.b r0", "no byte form"},
      {"jmp nowhere", "never defined"},
      {"mov r0, [r9]", "bad"},
      {"mov r0, banana", "bad operand"},
      {".const 1G", "bad byte"},
  };
  for (const Case& c : cases) {
    zorpack::VmAssembler assembler;
    std::string error;
    EXPECT_FALSE(assembler.AssembleText(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << ": " << error;
  }
}

TEST(FilterEncode, RecordLengthForms) {
  struct Case {
    size_t codeSize;
    uint8_t form;
  } cases[] = {{0, 0}, {200, 6}, {300, 7}};
  for (const Case& c : cases) {
    zorpack::FilterRecordFields f;
    if (c.codeSize != 0) {
      f.HasCode = true;
      f.Code = Bytes(c.codeSize, 0);
    }
    FilterRecord r = zorpack::EncodeRecord(f);
    EXPECT_EQ(r.Flags & 7, c.form) << c.codeSize;
    if (c.form < 6) {
      EXPECT_EQ(r.Body.size(), size_t(c.form) + 1);
    }
  }
}

TEST(FilterEncode, ChoosingAndParsingFilters) {
  Bytes mz(4096, 0);
  mz[0] = 'M';
  mz[1] = 'Z';
  EXPECT_EQ(zorpack::ChooseFilterFor("setup.EXE", Bytes(4096, 1)).Routine, 2u);
  EXPECT_EQ(zorpack::ChooseFilterFor("lib/helper.dll", Bytes(4096, 1)).Routine, 2u);
  EXPECT_EQ(zorpack::ChooseFilterFor("program.bin", mz).Routine, 2u);
  EXPECT_EQ(zorpack::ChooseFilterFor("readme.txt", Bytes(4096, 'a')).Routine, 0u);
  EXPECT_EQ(zorpack::ChooseFilterFor("tiny.exe", Bytes(20, 1)).Routine, 0u);

  struct Case {
    const char* text;
    bool ok;
    uint32_t routine, channels, rowBytes, red;
  } cases[] = {
      {"x86", true, 2, 1, 0, 0},       {"x86-calls", true, 1, 1, 0, 0}, {"ia64", true, 3, 1, 0, 0},
      {"delta:4", true, 6, 4, 0, 0},   {"audio:2", true, 5, 2, 0, 0},   {"rgb:300", true, 4, 1, 300, 0},
      {"rgb:300:2", true, 4, 1, 300, 2}, {"text", true, 7, 1, 0, 0},    {"none", true, 0, 1, 0, 0},
      {"delta", false, 0, 0, 0, 0},                {"delta:0", false, 0, 0, 0, 0},              {"rgb:301", false, 0, 0, 0, 0},
      {"rgb:300:3", false, 0, 0, 0, 0},            {"mp3", false, 0, 0, 0, 0},                  {"x86:1", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FilterSpec spec;
    EXPECT_EQ(zorpack::ParseFilterSpec(c.text, &spec), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(spec.Routine, c.routine) << c.text;
    EXPECT_EQ(spec.Channels, c.channels) << c.text;
    EXPECT_EQ(spec.RowBytes, c.rowBytes) << c.text;
    EXPECT_EQ(spec.RedPos, c.red) << c.text;
  }
}

// ---------------------------------------------------------------------------
// Planned entries through the module's filter queue

Bytes ExecutableLike(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out = lztest::RecordBytes(n, seed);
  for (size_t i = 0; i + 5 < n; i += 7 + rng() % 40) {
    out[i] = rng() % 2 ? 0xE8 : 0xE9;
    uint32_t target = rng() % 64 * 0x1000;
    uint32_t rel = target - uint32_t(i + 5);
    StoreLE32(&out[i + 1], rel);
  }
  return out;
}

Bytes Capitalised(size_t n, uint32_t seed) {
  Bytes text = lztest::TextBytes(n, seed);
  for (size_t i = 0; i < n; i += 9) {
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = uint8_t(text[i] - 32);
  }
  return text;
}

struct PlanCase {
  std::string name;
  FilterSpec spec;
  Bytes data;
  size_t minRecords;
};

FilterSpec Spec(uint32_t routine, uint32_t channels = 1, uint32_t rowBytes = 0, uint32_t red = 0,
                uint32_t maxStretch = 0) {
  FilterSpec s;
  s.Routine = routine;
  s.Channels = channels;
  s.RowBytes = rowBytes;
  s.RedPos = red;
  s.MaxStretch = maxStretch;
  return s;
}

std::vector<PlanCase> PlanCases() {
  return {
      {"x86 calls and jumps, several stretches", Spec(2), ExecutableLike(1000000, 1), 5},
      {"x86 calls", Spec(1), ExecutableLike(300000, 2), 2},
      {"x86 tail too short for a record", Spec(2, 1, 0, 0, 1000), ExecutableLike(2003, 3), 2},
      {"ia64", Spec(3), lztest::RandomBytes(500000, 4), 3},
      {"delta 3 channels", Spec(6, 3), lztest::RecordBytes(400000, 5), 4},
      {"rgb", Spec(4, 1, 3 * 640, 2), lztest::RandomBytes(3 * 640 * 200, 6), 4},
      {"audio stereo", Spec(5, 2), lztest::RecordBytes(300000, 7), 3},
      {"text", Spec(7), Capitalised(500000, 8), 5},
      {"text in tiny stretches", Spec(7, 1, 0, 0, 2), Capitalised(3000, 9), 1000},
      {"empty", Spec(2), Bytes(), 0},
  };
}

TEST(FilterEncode, PlannedEntriesDecodeToTheirData) {
  for (const PlanCase& c : PlanCases()) {
    FilterPlanner planner;
    Bytes transformed;
    std::vector<FilterRecord> records;
    ASSERT_TRUE(planner.Plan(c.data, c.spec, &transformed, &records)) << c.name;
    EXPECT_GE(records.size(), c.minRecords) << c.name;
    QueueRig rig;
    EXPECT_TRUE(rig.DecodeEntry(transformed, records) == c.data) << c.name;
    // Only the first record carries the program.
    for (size_t i = 1; i < records.size(); i++) {
      EXPECT_LT(records[i].Body.size(), 16u) << c.name << " record " << i;
    }
  }
}

TEST(FilterEncode, SolidEntriesKeepTheirFilterNumbers) {
  // Three entries of one solid stream: the second and third use the numbers
  // (and programs) the first defined, and the decoder's queue carries them.
  FilterPlanner planner;
  QueueRig rig;
  const FilterSpec specs[] = {Spec(2), Spec(6, 4), Spec(2)};
  for (int entry = 0; entry < 3; entry++) {
    Bytes data = entry == 1 ? lztest::RecordBytes(200000, 11) : ExecutableLike(300000, 12 + entry);
    Bytes transformed;
    std::vector<FilterRecord> records;
    ASSERT_TRUE(planner.Plan(data, specs[entry], &transformed, &records));
    if (entry == 2) {
      for (const FilterRecord& r : records) EXPECT_LT(r.Body.size(), 16u);   // no code sent again
    }
    EXPECT_TRUE(rig.DecodeEntry(transformed, records) == data) << entry;
  }
  EXPECT_EQ(rig.Queue.FilterDefs.Size(), 2u);

  // A non-solid entry starts afresh on both sides.
  planner.Reset();
  rig.Queue.DiscardAll();
  Bytes data = ExecutableLike(100000, 20);
  Bytes transformed;
  std::vector<FilterRecord> records;
  ASSERT_TRUE(planner.Plan(data, Spec(1), &transformed, &records));
  EXPECT_GT(records[0].Body.size(), 50u);
  EXPECT_TRUE(rig.DecodeEntry(transformed, records) == data);
}

TEST(FilterEncode, SpecsThatCannotApplyLeaveTheEntryAlone) {
  FilterPlanner planner;
  Bytes data = lztest::RandomBytes(1000, 1);
  Bytes transformed;
  std::vector<FilterRecord> records;
  EXPECT_FALSE(planner.Plan(data, Spec(4, 1, 100), &transformed, &records));   // rows of 100 bytes
  EXPECT_EQ(transformed, data);
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(planner.Plan(data, Spec(0), &transformed, &records));
  EXPECT_EQ(transformed, data);
}

// Records that define filters 0..count-1 one after another, each with its
// own number and a program that does nothing.
std::vector<FilterRecord> NumberedDefinitions(uint32_t count) {
  const Bytes nop = zorpack::AssembleOrDie("nop\n");
  std::vector<FilterRecord> records;
  for (uint32_t n = 0; n < count; n++) {
    zorpack::FilterRecordFields f;
    f.HasNumber = true;
    f.Number = n;
    f.HasCode = true;
    f.Code = nop;
    records.push_back(zorpack::EncodeRecord(f));
  }
  return records;
}

// ---------------------------------------------------------------------------
// Through the LZ encoder and the module's LZ decoder

namespace lzfilters {

using lztest::DecoderRig;

TEST(FilterEncode, EveryRoutineRoundTripsThroughTheLzDecoder) {
  for (const PlanCase& c : PlanCases()) {
    zorpack::FilteringCompressor compressor;
    Bytes packed = compressor.Compress(c.data, false, c.spec);
    EXPECT_GE(compressor.LastRecordCount(), c.minRecords) << c.name;
    DecoderRig rig;
    EXPECT_TRUE(rig.Decode(packed, int64_t(c.data.size()), false) == c.data) << c.name;
  }
}

TEST(FilterEncode, TheX86FilterMakesCodeSmaller) {
  Bytes code = ExecutableLike(1 << 20, 31);
  zorpack::FilteringCompressor plain, filtered;
  size_t without = plain.Compress(code, false, Spec(0)).size();
  size_t with = filtered.Compress(code, false, Spec(2)).size();
  EXPECT_LT(with, without);
}

TEST(FilterEncode, SolidEntriesWithFiltersAcrossTheWindowsEnd) {
  // Entries of a solid stream: plain text, then filtered entries whose
  // stretches cross the 4 MiB window's end and whose filters were defined by
  // earlier entries.
  struct Entry {
    FilterSpec spec;
    Bytes data;
  };
  std::vector<Entry> entries = {
      {Spec(0), lztest::TextBytes(4000000, 1)},
      {Spec(2), ExecutableLike(600000, 2)},     // crosses 4 MiB
      {Spec(6, 2), lztest::RecordBytes(300000, 3)},
      {Spec(7), Capitalised(200000, 4)},
      {Spec(2), ExecutableLike(3900000, 5)},    // crosses again, no program sent
      {Spec(5, 1), lztest::RecordBytes(100000, 6)},
  };
  zorpack::FilteringCompressor compressor;
  DecoderRig rig;
  for (size_t i = 0; i < entries.size(); i++) {
    Bytes packed = compressor.Compress(entries[i].data, i > 0, entries[i].spec);
    Bytes out = rig.Decode(packed, int64_t(entries[i].data.size()), i > 0);
    EXPECT_TRUE(out == entries[i].data) << "entry " << i;
  }
}

TEST(FilterEncode, FilterResultsStopAtTheEntrySize) {
  // A filtered entry whose stated size is smaller than its data: exactly
  // that many bytes reach the output, results included.
  Bytes text = Capitalised(150000, 7);
  zorpack::FilteringCompressor compressor;
  Bytes packed = compressor.Compress(text, false, Spec(7));
  DecoderRig rig;
  for (int64_t size : {int64_t(50000), int64_t(0x1DFFF - 1000), int64_t(1)}) {
    Bytes out = rig.Decode(packed, size, false);
    EXPECT_TRUE(out == Bytes(text.begin(), text.begin() + size)) << size;
  }
}

// Hand-made token streams: records of any form between literals.
std::vector<LzToken> Literals(const char* text) {
  std::vector<LzToken> tokens;
  for (const char* p = text; *p; p++) tokens.push_back(LzToken::Literal(uint8_t(*p)));
  return tokens;
}

TEST(FilterEncode, TheDecoderStopsAtARejectedRecord) {
  // Filters 0..1024 defined, each record between two literals; then filter
  // 1025, which must be rejected, and the entry ends there.
  const std::vector<FilterRecord> records = NumberedDefinitions(1026);
  auto stream = [&](size_t count) {
    std::vector<LzToken> tokens = Literals("ab");
    for (size_t i = 0; i < count; i++) tokens.push_back(LzToken::Filter(records[i].Flags, &records[i].Body));
    std::vector<LzToken> tail = Literals("cd");
    tokens.insert(tokens.end(), tail.begin(), tail.end());
    return tokens;
  };
  LzStreamWriter writer;
  DecoderRig rig;
  EXPECT_TRUE(rig.Decode(writer.WriteEntry(stream(1025), false), 4, false) == Bytes({'a', 'b', 'c', 'd'}));
  EXPECT_TRUE(rig.Decode(writer.WriteEntry(stream(1026), false), 4, false) == Bytes({'a', 'b'}));
}

}  // namespace lzfilters

// ---------------------------------------------------------------------------
// Through the PPM encoder: records inside PPM blocks (escape, command 3,
// then flags, length and body as model symbols)

namespace ppmfilters {

using lztest::DecoderRig;

PpmEncoderOptions PpmOptions() {
  PpmEncoderOptions o;
  o.Order = 6;
  o.MemoryMiB = 4;
  o.MinRun = 4;
  o.MinMatch = 32;
  return o;
}

// An entry planned for filters: the data to code and its records in place.
struct PlannedEntry {
  Bytes Transformed;
  std::vector<FilterRecord> Records;
  std::vector<PlacedFilterRecord> Placed;
};

std::unique_ptr<PlannedEntry> Plan(FilterPlanner& planner, const Bytes& data, const FilterSpec& spec) {
  std::unique_ptr<PlannedEntry> e(new PlannedEntry);
  planner.Plan(data, spec, &e->Transformed, &e->Records);
  e->Placed = zorpack::PlaceRecords(e->Records);
  return e;
}

TEST(FilterEncodePpm, EveryRoutineRoundTripsThroughPpmBlocks) {
  for (const PlanCase& c : PlanCases()) {
    zorpack::FilteringCompressor compressor(PpmOptions());
    Bytes packed = compressor.Compress(c.data, false, c.spec);
    EXPECT_GE(compressor.LastRecordCount(), c.minRecords) << c.name;
    DecoderRig rig;
    EXPECT_TRUE(rig.Decode(packed, int64_t(c.data.size()), false) == c.data) << c.name;
  }
}

TEST(FilterEncodePpm, RunsAndCopiesStopAtEachRecord) {
  // Runs and repeats everywhere, cut into 100-byte delta stretches: every
  // record falls where a run or copy would otherwise go on.
  Bytes data;
  const Bytes pattern = lztest::TextBytes(300, 51);
  for (int i = 0; i < 400; i++) {
    data.insert(data.end(), pattern.begin(), pattern.end());
    data.insert(data.end(), size_t(40 + i % 200), uint8_t('a' + i % 3));
  }
  FilterPlanner planner;
  PpmEncoder encoder(PpmOptions());
  std::unique_ptr<PlannedEntry> e = Plan(planner, data, Spec(6, 1, 0, 0, 100));
  Bytes packed = encoder.Compress(e->Transformed.data(), e->Transformed.size(), false, e->Placed);
  ASSERT_TRUE(encoder.Ok());
  PpmEncoderStats stats = encoder.Stats();
  EXPECT_EQ(stats.FilterRecords, e->Records.size());
  EXPECT_GT(e->Records.size(), 1000u);
  EXPECT_GT(stats.RunCommands, 100u);
  EXPECT_GT(stats.MatchCommands, 100u);
  DecoderRig rig;
  EXPECT_TRUE(rig.Decode(packed, int64_t(data.size()), false) == data);
}

TEST(FilterEncodePpm, RecordBytesThatEqualTheEscapeByteAreNoCommands) {
  // The decoder reads a record's bytes as they are: an escape byte among
  // them (here the flags byte, body bytes, 0 and the call opcode) must not
  // be taken for a command, nor sent twice by the encoder.
  Bytes data = ExecutableLike(200000, 41);
  FilterPlanner probe;
  Bytes transformed;
  std::vector<FilterRecord> records;
  ASSERT_TRUE(probe.Plan(data, Spec(2), &transformed, &records));
  ASSERT_FALSE(records.empty());
  const uint8_t escapes[] = {records[0].Flags, records[0].Body[0], records[0].Body.back(),
                             records.back().Body.back(), 0x00, 0xE8};
  for (uint8_t escape : escapes) {
    PpmEncoderOptions o = PpmOptions();
    o.ForceEscape = escape;
    zorpack::FilteringCompressor compressor(o);
    Bytes packed = compressor.Compress(data, false, Spec(2));
    DecoderRig rig;
    EXPECT_TRUE(rig.Decode(packed, int64_t(data.size()), false) == data) << int(escape);
  }
}

TEST(FilterEncodePpm, SolidEntriesShareFiltersAcrossBlockKinds) {
  // One solid stream: LZ and PPM entries alternate, and the filters the
  // first entries define (numbers, programs, block sizes) serve the later
  // ones whichever block kind carries their records.
  struct Entry {
    bool ppm;
    FilterSpec spec;
    Bytes data;
  };
  const std::vector<Entry> entries = {
      {false, Spec(2), ExecutableLike(300000, 61)},
      {true, Spec(6, 3), lztest::RecordBytes(200000, 62)},
      {true, Spec(2), ExecutableLike(250000, 63)},          // defined by the LZ entry
      {false, Spec(6, 3), lztest::RecordBytes(100000, 64)}, // defined by a PPM entry
      {true, Spec(7), Capitalised(150000, 65)},
  };
  FilterPlanner planner;
  LzEncoder lz;
  PpmEncoderOptions o = PpmOptions();
  o.MinMatch = 0;   // PPM copies would need the LZ entries' bytes as history
  o.MinRun = 0;
  PpmEncoder ppm(o);
  DecoderRig rig;
  for (size_t i = 0; i < entries.size(); i++) {
    const Entry& entry = entries[i];
    const bool solid = i > 0;
    std::unique_ptr<PlannedEntry> e = Plan(planner, entry.data, entry.spec);
    const Bytes& t = e->Transformed;
    Bytes packed;
    if (entry.ppm) {
      // A PPM block starts where the decoder reads a table block header.
      packed = lz.LeaveTables(solid);
      Bytes block = ppm.Compress(t.data(), t.size(), solid, e->Placed);
      packed.insert(packed.end(), block.begin(), block.end());
      lz.NoteHistory(t.data(), t.size());
    } else {
      packed = lz.Compress(t.data(), t.size(), solid, e->Placed);
    }
    EXPECT_FALSE(e->Records.empty()) << "entry " << i;
    EXPECT_TRUE(rig.Decode(packed, int64_t(entry.data.size()), solid) == entry.data) << "entry " << i;
  }
}

TEST(FilterEncodePpm, TheDecoderStopsAtARejectedRecord) {
  // As in LZ blocks: filters 0..1024 defined, then 1025, which ends the entry.
  const std::vector<FilterRecord> records = NumberedDefinitions(1026);
  auto stream = [&](size_t count) {
    PpmEncoder encoder(PpmOptions());
    Bytes out;
    encoder.StartEntry(false);
    encoder.BeginBlock(&out);
    const uint8_t ab[] = {'a', 'b'}, cd[] = {'c', 'd'};
    encoder.EncodeData(ab, 2);
    for (size_t i = 0; i < count; i++) encoder.EncodeFilterRecord(records[i].Flags, records[i].Body);
    encoder.EncodeData(cd, 2);
    encoder.EndBlock(true);
    return out;
  };
  DecoderRig rig;
  EXPECT_TRUE(rig.Decode(stream(1025), 4, false) == Bytes({'a', 'b', 'c', 'd'}));
  EXPECT_TRUE(rig.Decode(stream(1026), 4, false) == Bytes({'a', 'b'}));
}

}  // namespace ppmfilters

}  // namespace
