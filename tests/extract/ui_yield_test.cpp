// The user-interface hook of the packed stream and the archive reader: the
// quiet moment, one message per call after it, and a Cancel noticed only
// then. And what the job makes of a decoder that did not finish: a refused
// allocation ends the run with "Not enough memory" (exit code 8), a Cancel
// with exit code 255, with nothing reported in between.
#include "extract/ui_yield.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extract/extract_fixture.h"
#include "extract/job_decoder.h"
#include "extract/service_blocks.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "tools/zorpack/lz_encoder.h"
#include "unpack/lz_format.h"

namespace extract_test {
namespace {

int g_pumped = 0;
void CountingPump() { ++g_pumped; }

void WaitOutTheQuietMoment() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

TEST(UiYield, PumpsOnlyAfterTheQuietMoment) {
  SetRunState(RunState::Normal);
  ResetYieldForTesting();
  SetMessagePump(CountingPump);
  g_pumped = 0;
  UiYield yield;
  EXPECT_TRUE(yield.KeepGoing());
  EXPECT_TRUE(yield.KeepGoing());
  EXPECT_EQ(g_pumped, 0);
  WaitOutTheQuietMoment();
  EXPECT_TRUE(yield.KeepGoing());
  EXPECT_TRUE(UiYield().KeepGoing()) << "every instance shares the start";
  EXPECT_EQ(g_pumped, 2) << "the start is never advanced: every later call pumps";
  SetMessagePump(nullptr);
}

TEST(UiYield, CancelIsAnsweredAfterTheQuietMomentWithoutPumping) {
  ResetYieldForTesting();
  SetMessagePump(CountingPump);
  g_pumped = 0;
  UiYield yield;
  EXPECT_TRUE(yield.KeepGoing());
  SetRunState(RunState::CancelRequested);
  EXPECT_TRUE(yield.KeepGoing()) << "within the quiet moment: nothing yet";
  WaitOutTheQuietMoment();
  EXPECT_FALSE(yield.KeepGoing());
  EXPECT_FALSE(yield.KeepGoing());
  EXPECT_EQ(g_pumped, 0);
  SetMessagePump(nullptr);
  SetRunState(RunState::Normal);
}

#ifndef ZOR_WIN32
// Ends the process with the run's code when the error lines were exactly the
// expected ones, else with 90.
class ExitingSink : public ReportSink {
 public:
  std::vector<std::string> Expected, Errors;
  void AppendLogText(bool error, const char* text) override {
    if (error) Errors.push_back(text);
  }
  bool AskRetryWrite(const char*) override { return false; }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    for (const std::string& e : Errors) std::fprintf(stderr, "error: %s\n", e.c_str());
    std::_Exit(Errors == Expected ? code : 90);
  }
};

TEST(UiYield, CancelDuringABlockScanEndsTheRunWithUserBreak) {
  EXPECT_EXIT(
      {
        static ExitingSink sink;
        SetReportSink(&sink);
        ErrorState::Reset();
        ResetYieldForTesting();
        YieldDuringBlockScan();
        SetRunState(RunState::CancelRequested);
        YieldDuringBlockScan();   // within the quiet moment: nothing yet
        WaitOutTheQuietMoment();
        YieldDuringBlockScan();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(255), "");
}

// Presses Cancel as the first progress of the entry's data arrives.
class CancellingUi : public ScriptedUi {
 public:
  void UpdateProgress(uint64_t, uint64_t, uint64_t, uint64_t) override {
    SetRunState(RunState::CancelRequested);
  }
};

class DecoderEndsRunTest : public ExtractTest {
 protected:
  // The module's run over test.zor with the decoder, in this process.
  void RunWithDecoder(ExtractUi& ui) {
    std::unique_ptr<ExtractOptions> options(new ExtractOptions());
    options->CommandLetter = 'X';
    options->IncludeMasks.Add("*");
    options->ArchiveNames.Add(ArchivePath().c_str());
    std::unique_ptr<ExtractJob> job(new ExtractJob(ui));
    JobDecoder decoder(job->Stream());
    job->SetDecoder(decoder.Get());
    job->RunJob(*options);
  }
};

TEST_F(DecoderEndsRunTest, RefusedWindowOrCancelEndTheRunFromTheJob) {
  const Bytes data = Text(std::string(300000, 'z') + "end");
  struct Case {
    const char* what;
    bool compressed;
    bool cancel;        // else the heap refuses the LZ window
    bool comment;       // the archive comment instead of an entry
    int code;
  } cases[] = {
      {"window refused for an entry", true, false, false, 8},
      {"window refused for the comment", true, false, true, 8},
      {"cancel during a compressed entry", true, true, false, 255},
      {"cancel during a stored entry", false, true, false, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveWriter w;
    if (c.compressed) w.DefaultPacker = FreshLz();
    if (c.comment) w.AddComment(data, FreshLz());
    w.AddFile(Named("a.bin"), data);
    w.AddEnd();
    Save(w);
    EXPECT_EXIT(
        {
          static ExitingSink sink;
          if (!c.cancel) sink.Expected = {"Not enough memory"};
          SetReportSink(&sink);
          ErrorState::Reset();
          ResetYieldForTesting();
          UiYield().KeepGoing();
          WaitOutTheQuietMoment();
          CancellingUi cancelling;
          if (!c.cancel) SetAllocationLimitForTesting(LzFormat::kWindowSize - 1);
          if (c.comment) {
            ArchiveReader reader;
            GrowArray<uint8_t> text;
            if (reader.OpenNamedArchive(ArchivePath().c_str(), nullptr)) ReadArchiveComment(reader, text);
          } else {
            RunWithDecoder(c.cancel ? static_cast<ExtractUi&>(cancelling) : Ui);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.code), "");
  }
}
#endif

}  // namespace
}  // namespace extract_test
