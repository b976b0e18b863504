// Exit-code combining, the fatal path and the reporting operations.
#include "platform/error_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/texts.h"

namespace {

// One call as the sink saw it: whether it came through the error path, and the text after
// formatting.
struct Line {
  bool error;
  std::string text;
};

// Records every logged line and retry question instead of showing them, so tests can read back
// what ErrorState sent. EndProcess really exits, so EXPECT_EXIT death tests see the exit status of
// the child process.
class RecordingSink : public ReportSink {
 public:
  std::vector<Line> lines;
  // Counts FinishAfterFatal calls; the user-break test expects none.
  int finished = 0;
  // The answer AskRetryWrite gives. Each test sets it before asking.
  bool retryAnswer = false;
  std::string retryMessage;
  void AppendLogText(bool error, const char* text) override { lines.push_back({error, text}); }
  bool AskRetryWrite(const char* message) override {
    retryMessage = message;
    return retryAnswer;
  }
  void FinishAfterFatal() override { finished++; }
  // _Exit skips atexit handlers and stream flushing, so the child ends with exactly this code.
  void EndProcess(int code) override { _Exit(code); }
};

class ErrorStateTest : public ::testing::Test {
 protected:
  // Global state is reset before the sink is installed, so each test starts with a fresh exit code
  // and a zero error count.
  void SetUp() override {
    ErrorState::ResetForTesting();
    SetReportSink(&sink);
  }
  void TearDown() override {
    // The sink is a fixture member, so it is detached before the fixture, and the sink with it,
    // goes away.
    SetReportSink(nullptr);
    ErrorState::ResetForTesting();
  }
  RecordingSink sink;
};

struct CombineCase {
  int first, second, result;
};

// Each pair runs on a freshly reset state. The expected code is what Code() reports after both
// calls. For example, 9 then 3 gives 3, but 9 then 2 gives 9, so the result is neither simply the
// last code nor the largest.
TEST_F(ErrorStateTest, CombiningTable) {
  const CombineCase cases[] = {
      {9, 3, 3}, {3, 9, 9}, {2, 1, 2}, {1, 2, 2}, {9, 2, 9}, {0, 255, 255}, {3, 255, 3},
      {1, 255, 1}, {255, 1, 255}, {255, 2, 255}, {1, 1, 1}, {0, 0, 0}, {2, 3, 3},
      {8, 5, 5}, {5, 6, 6}, {255, 9, 9}, {0, 1, 1}, {2, 2, 2},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    // Without this, the previous case's result would become the starting code.
    ErrorState::Reset();
    ErrorState::SetCode(static_cast<ExitCode>(c.first));
    ErrorState::SetCode(static_cast<ExitCode>(c.second));
    EXPECT_EQ(static_cast<int>(ErrorState::Code()), c.result);
  }
}

// After ResetForTesting, a user break does not end the process even with a code set. Reset both
// returns the code to Success and makes a user break end it.
TEST_F(ErrorStateTest, ResetClearsCodeAndArmsUserBreak) {
  ErrorState::SetCode(ExitCode::CrcError);
  EXPECT_FALSE(ErrorState::BreakEndsProcess());
  ErrorState::Reset();
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
  EXPECT_TRUE(ErrorState::BreakEndsProcess());
}

TEST_F(ErrorStateTest, UserBreakBeforeResetReturns) {
  // Only ResetForTesting has run, so Fatal returns, leaves the code at Success and never calls
  // FinishAfterFatal.
  ErrorState::Fatal(ExitCode::UserBreak);   // must come back
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
  EXPECT_EQ(sink.finished, 0);
}

TEST_F(ErrorStateTest, FatalEndsWithItsOwnCode) {
  // A fatal 2 after an earlier 9: the process ends with 2, not the combined 9.
  EXPECT_EXIT(
      {
        ErrorState::Reset();
        ErrorState::SetCode(ExitCode::CreateError);
        ErrorState::Fatal(ExitCode::FatalError);
      },
      ::testing::ExitedWithCode(2), "");
  // After Reset, a user break ends the process, with 255.
  EXPECT_EXIT(
      {
        ErrorState::Reset();
        ErrorState::Fatal(ExitCode::UserBreak);
      },
      ::testing::ExitedWithCode(255), "");
  // Memory and seek errors end the process directly, with 8 and 2.
  EXPECT_EXIT(ErrorState::ReportMemoryError(), ::testing::ExitedWithCode(8), "");
  EXPECT_EXIT(ErrorState::ReportSeekError("f"), ::testing::ExitedWithCode(2), "");
}

TEST_F(ErrorStateTest, ErrorLinesAndCounting) {
  // A null line raises the error count but sends nothing to the sink.
  LogErrorLine(nullptr);          // counts only
  EXPECT_EQ(ErrorLineCount(), 1);
  EXPECT_TRUE(sink.lines.empty());
  // An empty line neither counts nor reaches the sink.
  LogErrorLine("");               // nothing at all
  EXPECT_EQ(ErrorLineCount(), 1);
  LogErrorLine("bad %s %d", "thing", 7);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_TRUE(sink.lines[0].error);
  EXPECT_EQ(sink.lines[0].text, "bad thing 7");
  EXPECT_EQ(ErrorLineCount(), 2);
  // LogLine reaches the sink with error false and leaves the count alone.
  LogLine("plain %s", "line");
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_FALSE(sink.lines[1].error);
  EXPECT_EQ(ErrorLineCount(), 2);
}

TEST_F(ErrorStateTest, ReportsUseTheStringTable) {
  ErrorState::ReportOpenFailure("a.txt");
  ErrorState::ReportCreateFailure("b.txt");
  ASSERT_EQ(sink.lines.size(), 2u);
  EXPECT_EQ(sink.lines[0].text, "Cannot open a.txt");
  EXPECT_EQ(sink.lines[1].text, "Cannot create b.txt");
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);   // callers set codes themselves
}

// Once a cancel is requested, ReportError and ReportOpenFailure neither log nor count.
// LogErrorLine still reaches the sink.
TEST_F(ErrorStateTest, NothingIsReportedAfterCancel) {
  SetRunState(RunState::CancelRequested);
  ReportError("Cannot open %s", "x");
  ErrorState::ReportOpenFailure("x");
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(ErrorLineCount(), 0);
  // Memory errors are logged directly and still show.
  LogErrorLine("%s", "direct");
  EXPECT_EQ(sink.lines.size(), 1u);
}

TEST_F(ErrorStateTest, EmptyTextsShowNothing) {
  // For each of these ids, ReportError with "name" as the argument produces no line and no count.
  for (TextId id : {516u, 523u, 835u, 996u, 1030u, 1110u, 1135u, 1136u, 1137u}) {
    ReportError(LoadText(id), "name");
  }
  EXPECT_TRUE(sink.lines.empty());
  EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(ErrorStateTest, LongReportsAreCutNotOverflowed) {
  // The 5000-character name makes the line far longer than the formatter's limit. The line keeps
  // its start and is cut to at most 1023 characters.
  std::string name(5000, 'n');
  ReportError(LoadText(113), name.c_str());
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_LE(sink.lines[0].text.size(), 1023u);
  EXPECT_EQ(sink.lines[0].text.substr(0, 14), "CRC failed in ");
}

TEST_F(ErrorStateTest, AskRetryWriteFormatsTheNameAndReturnsTheAnswer) {
  sink.retryAnswer = true;
  EXPECT_TRUE(ErrorState::AskRetryWrite("out.bin"));
  EXPECT_EQ(sink.retryMessage, "Write error in the file out.bin. Probably the disk is full");
  sink.retryAnswer = false;
  EXPECT_FALSE(ErrorState::AskRetryWrite("out.bin"));
  // With no sink, AskRetryWrite has no one to ask and returns false.
  SetReportSink(nullptr);
  EXPECT_FALSE(ErrorState::AskRetryWrite("out.bin"));   // no one to ask: Cancel
}

}  // namespace
