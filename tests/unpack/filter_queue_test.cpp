// FilterQueue: filter records (numbers, offsets, block sizes, registers,
// code, global data and every bound check), pending runs and the flush that
// delivers them: stretches not yet complete, chained runs, stretches that
// wrap the window, runs deferred to the window's next lap, and the data
// kept between runs.
#include "unpack/filter_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "filter_test_support.h"
#include "lz_test_support.h"

namespace {

using filtertest::Bytes;
using filtertest::QueueRig;
using zorpack::FilterRecordFields;

const uint32_t kWindowSize = FilterQueue::kWindowSize;

// A new filter number with its program.
FilterRecordFields Define(uint32_t number, const std::string& program, uint32_t blockSize,
                          uint32_t offset = 0) {
  FilterRecordFields f;
  f.HasNumber = true;
  f.Number = number;
  f.HasCode = true;
  f.Code = zorpack::AssembleOrDie(program);
  f.HasSize = true;
  f.BlockSize = blockSize;
  f.Offset = offset;
  return f;
}

// Another run of a defined number.
FilterRecordFields Again(uint32_t number, uint32_t blockSize, uint32_t offset = 0) {
  FilterRecordFields f;
  f.HasNumber = true;
  f.Number = number;
  f.HasSize = true;
  f.BlockSize = blockSize;
  f.Offset = offset;
  return f;
}

Bytes Plus(Bytes b, std::initializer_list<std::pair<size_t, int>> changes) {
  for (auto& c : changes) b[c.first] = uint8_t(b[c.first] + c.second);
  return b;
}

const char kMarkFirst[] = "add.b [0], 1\n";

// ---------------------------------------------------------------------------
// Pending runs and flushing

TEST(FilterQueue, AStretchNotYetDecodedWaitsAndTheFlushStopsAtItsStart) {
  QueueRig rig;
  Bytes data = lztest::RandomBytes(160, 1);
  rig.Decode(Bytes(data.begin(), data.begin() + 100));
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 50)));   // stretch 100..150
  rig.Decode(Bytes(data.begin() + 100, data.begin() + 120));
  EXPECT_FALSE(rig.Flush());
  EXPECT_EQ(rig.FlushPos, 100u);
  EXPECT_EQ(rig.Out, Bytes(data.begin(), data.begin() + 100));

  rig.Decode(Bytes(data.begin() + 120, data.end()));
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Plus(data, {{100, 1}}));
  EXPECT_EQ(rig.Pieces, (std::vector<std::pair<char, uint32_t>>{{'w', 100}, {'r', 50}, {'w', 10}}));
  EXPECT_EQ(rig.Queue.PendingFilters.Size(), 1u);   // its slot, now empty
  EXPECT_EQ(rig.Queue.PendingFilters[0], nullptr);
}

TEST(FilterQueue, ChainedRunsTakeThePreviousResult) {
  QueueRig rig;
  Bytes data = lztest::RandomBytes(64, 2);
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 32)));
  ASSERT_TRUE(rig.Add(Define(1, "add.b [0], 2\n", 32)));   // same start, size = first result
  ASSERT_TRUE(rig.Add(Define(2, "add.b [0], 4\nmov [r3+0x1C], 16\n", 32)));
  ASSERT_TRUE(rig.Add(Define(3, "add.b [0], 8\n", 20)));   // sizes differ: not chained
  rig.Decode(data);
  EXPECT_TRUE(rig.Flush());
  // One result for the first three; the fourth started at the same place
  // but was passed over: its stretch was already delivered.
  EXPECT_EQ(rig.Pieces[0], std::make_pair('r', 16u));
  EXPECT_EQ(Bytes(rig.Out.begin(), rig.Out.begin() + 16), Plus(Bytes(data.begin(), data.begin() + 16), {{0, 7}}));
}

TEST(FilterQueue, RunsOnSuccessiveStretchesAndPlainBytesBetween) {
  QueueRig rig;
  Bytes data = lztest::RandomBytes(300, 3);
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 40, 10)));    // 10..50
  ASSERT_TRUE(rig.Add(Again(0, 40, 100)));                // 100..140
  ASSERT_TRUE(rig.Add(Define(1, "add.b [1], 1\n", 20, 120)));   // 120..140, inside the last
  rig.Decode(data);
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Plus(data, {{10, 1}, {100, 1}}));
  EXPECT_EQ(rig.Pieces, (std::vector<std::pair<char, uint32_t>>{
                            {'w', 10}, {'r', 40}, {'w', 50}, {'r', 40}, {'w', 160}}));
}

TEST(FilterQueue, AStretchThatWrapsTheWindowEndIsLoadedInTwoPieces) {
  QueueRig rig;
  rig.StartAt(kWindowSize - 10);
  Bytes data = lztest::RandomBytes(40, 4);
  ASSERT_TRUE(rig.Add(Define(0, "add.b [0], 1\nadd.b [29], 1\n", 30)));
  rig.Decode(data);
  EXPECT_EQ(rig.WinPos, 30u);
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Plus(data, {{0, 1}, {29, 1}}));
  EXPECT_EQ(rig.Pieces, (std::vector<std::pair<char, uint32_t>>{{'r', 30}, {'w', 10}}));

  // Ending exactly at the window's end is one piece.
  QueueRig end;
  end.StartAt(kWindowSize - 30);
  ASSERT_TRUE(end.Add(Define(0, "add.b [29], 1\n", 30)));
  end.Decode(data);
  EXPECT_TRUE(end.Flush());
  EXPECT_EQ(end.Out, Plus(data, {{29, 1}}));
}

TEST(FilterQueue, AStretchInTheWindowsNextLapIsPassedOverOnce) {
  QueueRig rig;
  // 300 bytes free before the unflushed start; the stretch begins 400 on,
  // at a window position whose current bytes are old ones.
  rig.Decode(lztest::RandomBytes(kWindowSize - 300, 5));
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 50, 400)));
  EXPECT_TRUE(rig.Queue.PendingFilters[0]->DeferOnce);
  EXPECT_EQ(rig.Queue.PendingFilters[0]->BlockPos, 100u);
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out.size(), size_t(kWindowSize - 300));
  EXPECT_EQ(rig.Pieces.size(), 1u);   // plain bytes only

  Bytes next = lztest::RandomBytes(600, 6);
  rig.Decode(next);
  rig.Out.clear();
  rig.Pieces.clear();
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Plus(next, {{400, 1}}));
}

TEST(FilterQueue, AnIncompleteStretchClearsTheDeferralOfLaterRuns) {
  QueueRig rig;
  rig.Decode(Bytes(kWindowSize - 300, 1));
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 500, 0)));     // longer than what follows
  ASSERT_TRUE(rig.Add(Define(1, kMarkFirst, 10, 400)));    // next lap
  EXPECT_TRUE(rig.Queue.PendingFilters[1]->DeferOnce);
  rig.Decode(Bytes(100, 1));
  EXPECT_FALSE(rig.Flush());
  EXPECT_EQ(rig.FlushPos, kWindowSize - 300);
  EXPECT_FALSE(rig.Queue.PendingFilters[1]->DeferOnce);
}

TEST(FilterQueue, ManyRunsBetweenTwoFlushes) {
  // 200,000 one-byte stretches announced before any flush: each record adds
  // its run in constant time, and the flush delivers all of them in order.
  QueueRig rig;
  const uint32_t kRuns = 200000;
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 1)));
  FilterRecordFields next;   // the current number, its last size
  for (uint32_t i = 1; i < kRuns; i++) {
    next.Offset = i;
    ASSERT_TRUE(rig.Add(next));
  }
  rig.Decode(Bytes(kRuns, 7));
  ASSERT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Bytes(kRuns, 8));
  EXPECT_EQ(rig.Pieces.size(), size_t(kRuns));
  // The next record closes the list up over the delivered runs.
  ASSERT_TRUE(rig.Add(next));
  EXPECT_EQ(rig.Queue.PendingFilters.Size(), 1u);
}

// ---------------------------------------------------------------------------
// Records

TEST(FilterQueue, FilterNumbersUpTo1024AreAccepted) {
  QueueRig rig;
  for (uint32_t n = 0; n <= 1024; n++) ASSERT_TRUE(rig.Add(Define(n, "nop\n", 0))) << n;
  EXPECT_EQ(rig.Queue.FilterDefs.Size(), 1025u);
  size_t pending = rig.Queue.PendingFilters.Size();
  EXPECT_FALSE(rig.Add(Define(1025, "nop\n", 0)));   // announced as 1026
  EXPECT_EQ(rig.Queue.FilterDefs.Size(), 1025u);
  EXPECT_EQ(rig.Queue.PendingFilters.Size(), pending);
  EXPECT_TRUE(rig.Add(Again(1024, 0)));
}

TEST(FilterQueue, RejectedRecordsLeaveNoRunBehind) {
  struct Case {
    const char* name;
    uint8_t flags;
    Bytes body;
  };
  auto body = [](std::function<void(zorpack::BitWriter&)> write) {
    zorpack::BitWriter w;
    write(w);
    Bytes b = w.Data();
    b.resize(b.size() + 4, 0);
    return b;
  };
  std::vector<Case> cases = {
      {"number beyond the next new one", 0x80, body([](zorpack::BitWriter& w) { w.PutNumber(3); })},
      {"code size 0", 0x80, body([](zorpack::BitWriter& w) {
         w.PutNumber(2);   // filter 1, new
         w.PutNumber(0);   // offset
         w.PutNumber(0);   // code size
       })},
      {"code size above 65,535", 0x80, body([](zorpack::BitWriter& w) {
         w.PutNumber(2);
         w.PutNumber(0);
         w.PutNumber(65536);
       })},
      {"code past the record's 32 KiB", 0x80, [&] {
         Bytes b = body([](zorpack::BitWriter& w) {
           w.PutNumber(2);
           w.PutNumber(0);
           w.PutNumber(40000);
         });
         b.resize(40000, 0x55);
         return b;
       }()},
      {"global data above 8,128 bytes", 0x88, body([](zorpack::BitWriter& w) {
         w.PutNumber(1);   // filter 0, defined
         w.PutNumber(0);
         w.PutNumber(8129);
       })},
  };
  // Global data after a new filter's long code: its bytes, or its size,
  // would lie beyond the 32 KiB the record's reader holds.
  auto afterCode = [](uint32_t codeSize) {
    zorpack::BitWriter w;
    w.PutNumber(2);   // filter 1, new
    w.PutNumber(0);
    w.PutNumber(codeSize);
    for (uint32_t i = 0; i < codeSize; i++) w.Put(0, 8);
    w.PutNumber(8000);
    Bytes b = w.Data();
    b.resize(40000, 0x11);
    return b;
  };
  cases.push_back({"global data past the record's 32 KiB", 0x88, afterCode(28000)});
  cases.push_back({"global data size at the reader's end", 0x88, afterCode(32762)});
  for (const Case& c : cases) {
    QueueRig rig;
    ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 8)));
    EXPECT_FALSE(rig.AddRaw(uint8_t(c.flags | 7), c.body)) << c.name;
    size_t live = 0;
    for (size_t i = 0; i < rig.Queue.PendingFilters.Size(); i++) live += rig.Queue.PendingFilters[i] != nullptr;
    EXPECT_EQ(live, 1u) << c.name;
    // What was pending still runs.
    rig.Decode(Bytes(8, 5));
    EXPECT_TRUE(rig.Flush()) << c.name;
    EXPECT_EQ(rig.Out, Bytes({6, 5, 5, 5, 5, 5, 5, 5})) << c.name;
  }
}

TEST(FilterQueue, ADefinitionWhoseCodeWasRejectedRunsAsNothing) {
  QueueRig rig;
  zorpack::BitWriter w;
  w.PutNumber(1);   // filter 0, new
  w.PutNumber(0);
  w.PutNumber(0);   // code size 0: rejected, but the number now exists
  Bytes body = w.Data();
  body.resize(8, 0);
  EXPECT_FALSE(rig.AddRaw(0x87, body));
  EXPECT_EQ(rig.Queue.FilterDefs.Size(), 1u);
  ASSERT_TRUE(rig.Add(Again(0, 6)));
  rig.Decode({1, 2, 3, 4, 5, 6});
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Bytes({1, 2, 3, 4, 5, 6}));
}

TEST(FilterQueue, NumberZeroDiscardsEveryFilter) {
  QueueRig rig;
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 8)));
  ASSERT_TRUE(rig.Add(Define(1, kMarkFirst, 8, 8)));
  FilterRecordFields discard = Define(0, "add.b [0], 2\n", 4);
  discard.Discard = true;
  ASSERT_TRUE(rig.Add(discard));
  EXPECT_EQ(rig.Queue.FilterDefs.Size(), 1u);   // the new filter 0 only
  EXPECT_EQ(rig.Queue.PendingFilters.Size(), 1u);
  EXPECT_EQ(rig.Queue.CurrentFilter, 0u);
  rig.Decode(Bytes(16, 0));
  EXPECT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Plus(Bytes(16, 0), {{0, 2}}));
}

TEST(FilterQueue, RecordFieldsSetTheRunsRegistersAndGlobals) {
  // The program stores R0..R6 and fixed global fields at the stretch's start.
  const char* dump =
      "mov [0], r0\nmov [4], r1\nmov [8], r2\nmov [12], r3\nmov [16], r4\nmov [20], r5\n"
      "mov [24], r6\nmov r0, [0x3C024]\nmov [28], r0\nmov r0, [0x3C02C]\nmov [32], r0\n"
      "mov r0, [0x3C018]\nmov [36], r0\n";
  struct Case {
    const char* name;
    uint32_t mask;
    std::vector<uint32_t> regs;
    std::vector<uint32_t> want;   // R0..R6, delivered, run count, global copy of R6
  };
  const std::vector<Case> cases = {
      {"defaults", 0, {}, {0, 0, 0, 0x3C000, 40, 0, 100, 100, 0, 0}},
      {"R0 and R6", 0x41, {7, 0, 0, 0, 0, 0, 0x99}, {7, 0, 0, 0x3C000, 40, 0, 100, 100, 0, 0x99}},
      {"all", 0x7F, {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 100, 100, 0, 7}},
  };
  for (const Case& c : cases) {
    QueueRig rig;
    rig.Decode(Bytes(100, 0));
    rig.Delivered = 100;
    rig.FlushPos = 100;   // as if the first 100 bytes had gone out
    FilterRecordFields f = Define(0, dump, 40);
    f.RegisterMask = c.mask;
    for (size_t r = 0; r < c.regs.size(); r++) f.Registers[r] = c.regs[r];
    ASSERT_TRUE(rig.Add(f));
    rig.Decode(Bytes(40, 0));
    ASSERT_TRUE(rig.Flush());
    ASSERT_EQ(rig.Out.size(), 40u);
    for (size_t i = 0; i < c.want.size(); i++) {
      EXPECT_EQ(LoadLE32(rig.Out.data() + 4 * i), c.want[i]) << c.name << " field " << i;
    }
  }
}

TEST(FilterQueue, BlockSizesAndRunCountsCarryPerNumber) {
  QueueRig rig;
  const char* program = "mov [0], r4\nmov [4], r5\n";
  ASSERT_TRUE(rig.Add(Define(0, program, 16)));
  ASSERT_TRUE(rig.Add(Define(1, program, 24, 16)));
  FilterRecordFields f;   // number 0, no size: its last one (16)
  f.HasNumber = true;
  f.Number = 0;
  f.Offset = 40;
  ASSERT_TRUE(rig.Add(f));
  FilterRecordFields g;   // no number: the current one, 0 again
  g.Offset = 56;
  ASSERT_TRUE(rig.Add(g));
  rig.Decode(Bytes(72, 0));
  ASSERT_TRUE(rig.Flush());
  ASSERT_EQ(rig.Out.size(), 72u);
  struct Want {
    size_t at;
    uint32_t size, runCount;
  } wants[] = {{0, 16, 0}, {16, 24, 0}, {40, 16, 1}, {56, 16, 2}};
  for (const Want& w : wants) {
    EXPECT_EQ(LoadLE32(rig.Out.data() + w.at), w.size) << w.at;
    EXPECT_EQ(LoadLE32(rig.Out.data() + w.at + 4), w.runCount) << w.at;
  }
}

TEST(FilterQueue, GlobalDataIsKeptBetweenRuns) {
  // Keeps 4 bytes: a counter that each run increments and writes out.
  const char* counter = "mov [r3+0x30], 4\ninc [r3+0x40]\nmov r0, [r3+0x40]\nmov [0], r0\n";
  QueueRig rig;
  FilterRecordFields first = Define(0, counter, 8);
  first.HasGlobals = true;
  first.Globals = {0x10, 0, 0, 0};   // the record's start value
  ASSERT_TRUE(rig.Add(first));
  ASSERT_TRUE(rig.Add(Again(0, 8, 8)));
  FilterRecordFields third = Again(0, 8, 16);
  third.HasGlobals = true;
  third.Globals = {0x70, 0, 0, 0};   // replaced by what the definition kept
  ASSERT_TRUE(rig.Add(third));
  rig.Decode(Bytes(24, 0));
  ASSERT_TRUE(rig.Flush());
  EXPECT_EQ(LoadLE32(rig.Out.data()), 0x11u);
  EXPECT_EQ(LoadLE32(rig.Out.data() + 8), 0x12u);
  EXPECT_EQ(LoadLE32(rig.Out.data() + 16), 0x13u);

  EXPECT_EQ(rig.Queue.FilterDefs[0]->Program.Globals.Size(), 68u);

  // A run that keeps nothing empties the definition's data.
  FilterRecordFields keep = Define(1, "mov [r3+0x30], r0\n", 8, 0);
  keep.RegisterMask = 1;
  keep.Registers[0] = 12;
  ASSERT_TRUE(rig.Add(keep));
  rig.Decode(Bytes(8, 0));
  ASSERT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Queue.FilterDefs[1]->Program.Globals.Size(), 76u);
  FilterRecordFields drop = Again(1, 8, 0);
  drop.RegisterMask = 1;   // R0 = 0
  ASSERT_TRUE(rig.Add(drop));
  rig.Decode(Bytes(8, 0));
  ASSERT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Queue.FilterDefs[1]->Program.Globals.Size(), 0u);
}

TEST(FilterQueue, AProgramStoppedByTheBudgetStaysDisabled) {
  QueueRig rig;
  rig.Queue.Machine.CommandBudget = 1000;
  ASSERT_TRUE(rig.Add(Define(0, "add.b [0], 1\nloop:\njmp loop\n", 4)));
  ASSERT_TRUE(rig.Add(Again(0, 4, 4)));
  rig.Decode({1, 1, 1, 1, 1, 1, 1, 1});
  ASSERT_TRUE(rig.Flush());
  // The first run marked its stretch before looping; the second ended at
  // once and gives its stretch back unchanged.
  EXPECT_EQ(rig.Out, Bytes({2, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(rig.Queue.FilterDefs[0]->Program.Commands[0].Op, FilterOp::Ret);
}

TEST(FilterQueue, ABadChecksumDeliversTheStretchUnchanged) {
  QueueRig rig;
  FilterRecordFields f = Define(0, "mov [0], 0\nmov [r3+0x1C], 1\n", 6);
  f.Code[0] ^= 0xFF;
  ASSERT_TRUE(rig.Add(f));
  rig.Decode({9, 8, 7, 6, 5, 4});
  ASSERT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Bytes({9, 8, 7, 6, 5, 4}));
}

TEST(FilterQueue, OffsetsAdd258AndWrapTheWindow) {
  QueueRig rig;
  FilterRecordFields f = Define(0, kMarkFirst, 4, 2);
  f.Add258 = true;
  ASSERT_TRUE(rig.Add(f));
  EXPECT_EQ(rig.Queue.PendingFilters[0]->BlockPos, 260u);
  rig.StartAt(kWindowSize - 1);
  ASSERT_TRUE(rig.Add(Again(0, 4, 5)));
  EXPECT_EQ(rig.Queue.PendingFilters[1]->BlockPos, 4u);
}


// ---------------------------------------------------------------------------
// Bounds on what a stream can make the queue hold

TEST(FilterQueue, PendingRunsStopAtTheirCapUntilAFlushDeliversThem) {
  const uint32_t kCap = FilterQueue::kMaxPendingRuns;
  QueueRig rig;
  ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 1)));
  FilterRecordFields next;   // the current number, its last size
  for (uint32_t i = 1; i < kCap; i++) {
    next.Offset = i;
    ASSERT_TRUE(rig.Add(next)) << i;
  }
  EXPECT_EQ(rig.Queue.PendingRuns(), size_t(kCap));
  next.Offset = kCap;
  EXPECT_FALSE(rig.Add(next));
  EXPECT_FALSE(rig.Queue.MemoryRefused()) << "a record out of bounds, not a refused heap";
  // A new number would bring a run as well.
  EXPECT_FALSE(rig.Add(Define(1, kMarkFirst, 1)));
  EXPECT_EQ(rig.Queue.FilterDefs.Size(), 1u);
  EXPECT_EQ(rig.Queue.PendingRuns(), size_t(kCap));

  rig.Decode(Bytes(kCap, 7));
  ASSERT_TRUE(rig.Flush());
  EXPECT_EQ(rig.Out, Bytes(kCap, 8));
  EXPECT_EQ(rig.Queue.PendingRuns(), 0u);
  next.Offset = 0;
  EXPECT_TRUE(rig.Add(next));
}

// Records that each make the queue hold a lot: new numbers with the longest
// program a record can carry, and runs with the most global data. Once the
// queue would hold more than its cap, the record is refused as a refused
// heap would refuse it, and nothing of it stays; what was pending still
// runs, and the count goes back down as runs are delivered and filters
// discarded.
TEST(FilterQueue, HeldMemoryStopsAtItsCapAsARefusedHeap) {
  std::string nops;
  for (int i = 0; i < 40000; i++) nops += "nop\n";
  const Bytes longCode = zorpack::AssembleOrDie(nops);
  ASSERT_LT(longCode.size(), 32000u);
  struct Case {
    const char* what;
    std::function<FilterRecordFields(uint32_t)> record;
  } cases[] = {
      {"programs", [&](uint32_t i) {
         FilterRecordFields f;
         f.HasNumber = true;
         f.Number = i;
         f.HasCode = true;
         f.Code = longCode;
         f.HasSize = true;
         f.Offset = 8;
         return f;
       }},
      {"global data", [](uint32_t) {
         FilterRecordFields f = Again(0, 0, 8);
         f.HasGlobals = true;
         f.Globals = Bytes(FilterLayout::kMaxKeptGlobals, 0x5A);
         return f;
       }},
  };
  // A lower cap than the module's 64 MiB (the extraction tests meet that
  // one) keeps the records few.
  const size_t kCap = 8u << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QueueRig rig;
    rig.Queue.HeldBytesCap = kCap;
    ASSERT_TRUE(rig.Add(Define(0, kMarkFirst, 8)));
    uint32_t i = 1;
    for (; i < FilterQueue::kMaxPendingRuns; i++) {
      if (!rig.Add(c.record(i))) break;
      ASSERT_LE(rig.Queue.HeldBytes(), kCap);
    }
    EXPECT_TRUE(rig.Queue.MemoryRefused()) << "refused after " << i << " records";
    EXPECT_LE(rig.Queue.HeldBytes(), kCap);
    EXPECT_GT(rig.Queue.HeldBytes(), kCap / 2);
    EXPECT_EQ(rig.Queue.PendingRuns(), size_t(i)) << "the refused record left no run";

    rig.Decode(Bytes(16, 5));
    ASSERT_TRUE(rig.Flush());
    EXPECT_EQ(rig.Out, Plus(Bytes(16, 5), {{0, 1}}));
    EXPECT_EQ(rig.Queue.PendingRuns(), 0u);
    rig.Queue.DiscardAll();
    EXPECT_EQ(rig.Queue.HeldBytes(), 0u);
  }
}

}  // namespace
