// Hostile archives that ask the module for memory: filter records by the
// hundred thousand, filter programs that make the queue hold more than any
// compressor's, a PPM model beyond what the heap gives. Each ends the entry
// or the run with the message and code of damaged data or of exhausted
// memory, never a crash, and leaves no unfinished output.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "extract/job_decoder.h"
#include "extract_fixture.h"
#include "platform/memory.h"
#include "tools/zorpack/filter_encode.h"
#include "tools/zorpack/vm_assembler.h"
#include "unpack/filter_queue.h"

namespace extract_test {
namespace {

using zorpack::FilterRecord;
using zorpack::FilterRecordFields;

const Bytes kData = Text("sixteen bytes!!\n");

// An entry whose packed data is given as it is; the header's CRC is that of
// the data the entry should have given.
zorpack::Packer Verbatim(const Bytes& packed) {
  zorpack::Packer p;
  p.MethodCode = 0x33;
  p.NeededVersion = kVersionDecoded;
  p.Pack = [packed](const Bytes&, bool) { return packed; };
  return p;
}

// An LZ entry: the records, then the data as literals.
Bytes LzWithRecords(const std::vector<FilterRecord>& records, const Bytes& data) {
  std::vector<LzToken> tokens;
  tokens.reserve(records.size() + data.size());
  for (const FilterRecord& r : records) tokens.push_back(LzToken::Filter(r.Flags, &r.Body));
  for (uint8_t b : data) tokens.push_back(LzToken::Literal(b));
  LzStreamWriter writer;
  return writer.WriteEntry(tokens, false);
}

FilterRecord NewFilter(uint32_t number, const Bytes& code, uint32_t offset, uint32_t size) {
  FilterRecordFields f;
  f.HasNumber = true;
  f.Number = number;
  f.HasCode = true;
  f.Code = code;
  f.HasSize = true;
  f.BlockSize = size;
  f.Offset = offset;
  return zorpack::EncodeRecord(f);
}

// One run more than the queue keeps pending, each on a one-byte stretch of
// its own ahead of the data.
Bytes TooManyPendingRuns() {
  std::vector<FilterRecord> records;
  records.push_back(NewFilter(0, zorpack::AssembleOrDie("add.b [0], 1\n"), 0, 1));
  for (uint32_t i = 1; i <= FilterQueue::kMaxPendingRuns; i++) {
    FilterRecordFields next;   // the current number and its last size
    next.Offset = i;
    records.push_back(zorpack::EncodeRecord(next));
  }
  return LzWithRecords(records, kData);
}

class BoundedMemoryTest : public ExtractTest {
 protected:
  void SaveEntry(const Bytes& packed) {
    ArchiveWriter w;
    EntryOptions o = Named("a.bin");
    o.Packing = Verbatim(packed);
    w.AddFile(o, kData);
    w.AddEnd();
    Save(w);
  }
  // The module's run with the decoder, in this process.
  void RunWithDecoder() {
    std::unique_ptr<ExtractOptions> options(new ExtractOptions());
    options->CommandLetter = 'X';
    options->IncludeMasks.Add("*");
    options->ArchiveNames.Add(ArchivePath().c_str());
    std::unique_ptr<ExtractJob> job(new ExtractJob(Ui));
    JobDecoder decoder(job->Stream());
    job->SetDecoder(decoder.Get());
    job->RunJob(*options);
  }
};

// Past the pending-run cap the record is damaged data: the entry stops
// there, and its CRC fails.
TEST_F(BoundedMemoryTest, TooManyPendingFilterRunsAreDamagedData) {
  SaveEntry(TooManyPendingRuns());
  RunWithDecoder();
  EXPECT_EQ(Code(), 3);
  EXPECT_EQ(DistinctErrors(), std::vector<std::string>{"CRC failed in a.bin"});
  EXPECT_TRUE(Tree().empty());
}

#ifndef ZOR_WIN32
// New filter numbers, each with the longest program a record can carry,
// until the queue would hold far more than its cap.
Bytes TooMuchFilterMemory() {
  std::string nops;
  for (int i = 0; i < 40000; i++) nops += "nop\n";
  const Bytes code = zorpack::AssembleOrDie(nops);
  std::vector<FilterRecord> records;
  for (uint32_t n = 0; n < 48; n++) records.push_back(NewFilter(n, code, 0, 0));
  return LzWithRecords(records, kData);
}

// A PPM block that asks for a fresh model of 256 MiB (size byte 255), order 6.
Bytes LargestPpmModel() { return Bytes{0xA5, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}; }

// Ends the process with the run's code when the error lines and the
// destination are as expected, with 90 otherwise.
class CheckingSink : public ReportSink {
 public:
  std::vector<std::string> Errors;
  std::vector<std::string> Expected;
  std::function<std::set<std::string>()> TreeNow;
  void AppendLogText(bool error, const char* text) override {
    if (error) Errors.push_back(text);
  }
  bool AskRetryWrite(const char*) override { return false; }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    std::set<std::string> tree = TreeNow();
    for (const std::string& e : Errors) std::fprintf(stderr, "error: %s\n", e.c_str());
    for (const std::string& n : tree) std::fprintf(stderr, "left: %s\n", n.c_str());
    std::_Exit(Errors == Expected && tree.empty() ? code : 90);
  }
};

// Memory the module will not or cannot give ends the run as exhausted
// memory: "Not enough memory", code 8, the unfinished output removed.
TEST_F(BoundedMemoryTest, MemoryBeyondTheBoundsEndsTheRunAsExhaustedMemory) {
  struct Case {
    const char* what;
    Bytes packed;
    size_t heap;   // a heap that refuses blocks above this (0: no limit)
  } cases[] = {
      {"filter programs past the queue's cap", TooMuchFilterMemory(), 0},
      {"a PPM model beyond the heap", LargestPpmModel(), 255u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SaveEntry(c.packed);
    EXPECT_EXIT(
        {
          static CheckingSink sink;
          sink.Expected = {"Not enough memory"};
          sink.TreeNow = [this] { return Tree(); };
          SetReportSink(&sink);
          SetAllocationLimitForTesting(c.heap);
          RunWithDecoder();
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(8), "");
  }
}
#endif

}  // namespace
}  // namespace extract_test
