// The file object: lifetime and deletion rules, names, positions, the open
// file table and the error policy (write retry, fatal exits).
#include "platform/disk_file.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/error_state.h"
#include "platform/sys_file.h"

#ifndef ZOR_WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace fs = std::filesystem;

namespace {

// Answers the write-retry question from a script and turns the end of the
// process into a jump back into the test, so that the state a fatal exit
// leaves behind can be examined.
class ScriptedSink : public ReportSink {
 public:
  std::vector<std::string> errorLines;
  std::vector<std::string> retryMessages;
  std::vector<bool> retryAnswers;       // one per question; Cancel when exhausted
  std::function<void()> onRetryQuestion;
  int endCode = -1;
  std::jmp_buf* exitJump = nullptr;

  void AppendLogText(bool error, const char* text) override {
    if (error) errorLines.push_back(text);
  }
  bool AskRetryWrite(const char* message) override {
    retryMessages.push_back(message);
    if (onRetryQuestion) onRetryQuestion();
    size_t n = retryMessages.size();
    return n <= retryAnswers.size() && retryAnswers[n - 1];
  }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    endCode = code;
    if (exitJump != nullptr) std::longjmp(*exitJump, 1);
    ADD_FAILURE() << "process end outside a fatal-exit test";
    std::_Exit(99);
  }
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string Bytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class DiskFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorState::ResetForTesting();
    SetReportSink(&sink);
    static int counter = 0;
    dir = fs::path(::testing::TempDir()) /
          ("zor_disk_file_" + std::to_string(counter++) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    EXPECT_EQ(OpenFileCount(), 0) << "a test left files in the open-file table";
    SetReportSink(nullptr);
    ErrorState::ResetForTesting();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(dir, ec);
  }

  // Narrow name of a file in the test's folder (plain ASCII).
  std::string PathOf(const std::string& leaf) const { return (dir / leaf).string(); }

  std::string MakeFile(const std::string& leaf, const std::string& data) {
    WriteAll(dir / leaf, data);
    return PathOf(leaf);
  }

  ScriptedSink sink;
  fs::path dir;
};

// ---- Lifetime: what destruction and CloseAllFiles leave on disk ----------

enum class Make { Create, Open };
enum class End { Destroy, CloseThenDestroy, CloseAllFiles };

struct LifetimeCase {
  const char* what;
  Make make;
  bool deleteAllowed;
  End end;
  bool fileRemains;
  bool closeAllResult;   // only for End::CloseAllFiles
};

TEST_F(DiskFileTest, LifetimeDecidesWhetherTheFileRemains) {
  const LifetimeCase cases[] = {
      {"created, destroyed while open", Make::Create, true, End::Destroy, false, true},
      {"created and closed", Make::Create, true, End::CloseThenDestroy, true, true},
      {"created, delete not allowed", Make::Create, false, End::Destroy, true, true},
      {"opened, destroyed while open", Make::Open, true, End::Destroy, true, true},
      {"created, fatal exit", Make::Create, true, End::CloseAllFiles, false, true},
      {"opened, fatal exit", Make::Open, true, End::CloseAllFiles, true, true},
      // Not deleted means not everything CloseAllFiles wanted happened.
      {"created, fatal exit, delete not allowed", Make::Create, false, End::CloseAllFiles, true,
       false},
  };
  for (const LifetimeCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = MakeFile("life.bin", "existing");
    {
      DiskFile file;
      file.DeleteAllowed = c.deleteAllowed;
      ASSERT_TRUE(c.make == Make::Create ? file.Create(name.c_str(), nullptr)
                                         : file.Open(name.c_str(), nullptr));
      EXPECT_EQ(OpenFileCount(), 1);
      if (c.end == End::CloseThenDestroy) {
        EXPECT_TRUE(file.Close());
      }
      if (c.end == End::CloseAllFiles) {
        EXPECT_EQ(CloseAllFiles(), c.closeAllResult);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_FALSE(file.ReportErrors);
      }
    }
    EXPECT_EQ(fs::exists(name), c.fileRemains);
    EXPECT_EQ(OpenFileCount(), 0);
  }
}

TEST_F(DiskFileTest, CloseCountsEveryCall) {
  DiskFile file;
  EXPECT_TRUE(file.Close());   // nothing open: still counted
  ASSERT_TRUE(file.Create(PathOf("count.bin").c_str(), nullptr));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.CloseCount, 2);
}

// A taken name is never truncated by CreateNew: the extraction relies on it
// to leave an existing file for the replace question.
TEST_F(DiskFileTest, CreateNewTakesOnlyAFreeName) {
  std::string taken = MakeFile("taken.bin", "existing");
  DiskFile file;
  EXPECT_FALSE(file.CreateNew(taken.c_str(), nullptr));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadAll(taken), "existing");

  std::string fresh = PathOf("fresh.bin");
  ASSERT_TRUE(file.CreateNew(fresh.c_str(), nullptr));
  EXPECT_TRUE(file.Created);
  file.Write("new", 3);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ReadAll(fresh), "new");
}

// ---- Names ---------------------------------------------------------------

TEST_F(DiskFileTest, FailedOpenKeepsThePreviousNamesAndClearsCreated) {
  std::string first = PathOf("first.bin");
  std::u16string firstWide = Ascii16(first);
  DiskFile file;
  ASSERT_TRUE(file.Create(first.c_str(), firstWide.c_str()));
  ASSERT_TRUE(file.Close());
  ASSERT_TRUE(file.Created);

  std::u16string missingWide = Ascii16(PathOf("missing.bin"));
  EXPECT_FALSE(file.Open(PathOf("missing.bin").c_str(), missingWide.c_str()));
  EXPECT_FALSE(file.Created);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(std::string(file.Name), first);
  EXPECT_EQ(std::u16string(file.WideName), firstWide);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DiskFileTest, FailedCreateStoresTheNamesAndStaysCreated) {
  std::string name = PathOf("no_such_folder/out.bin");
  DiskFile file;
  EXPECT_FALSE(file.Create(name.c_str(), nullptr));
  EXPECT_TRUE(file.Created);
  EXPECT_EQ(std::string(file.Name), name);
  EXPECT_EQ(file.WideName[0], 0);
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DiskFileTest, Utf16NameIsUsedWhenPresent) {
  // Non-ASCII and outside the basic plane: the UTF-16 form must reach the
  // system unchanged, since the narrow form cannot express it.
  std::u16string leaf = u"wide_\u00e4\u20ac_\U0001F600.bin";
  fs::path widePath = dir / fs::path(leaf);
  std::u16string wide = Ascii16(dir.string()) + u"/" + leaf;
#ifdef ZOR_WIN32
  wide = Ascii16(dir.string()) + u"\\" + leaf;
#endif
  std::string decoy = PathOf("narrow.bin");
  {
    DiskFile file;
    ASSERT_TRUE(file.Create(decoy.c_str(), wide.c_str()));
    EXPECT_EQ(std::string(file.Name), decoy);
    EXPECT_EQ(std::u16string(file.WideName), wide);
    file.Write("data", 4);
    ASSERT_TRUE(file.Close());
  }
  EXPECT_TRUE(fs::exists(widePath));
  EXPECT_FALSE(fs::exists(decoy));

  DiskFile reader;
  ASSERT_TRUE(reader.Open(nullptr, wide.c_str()));
  EXPECT_EQ(reader.ReadByte(), 'd');
  // Deletion goes by the same rule.
  EXPECT_TRUE(reader.CloseAndDelete());
  EXPECT_FALSE(fs::exists(widePath));
}

TEST_F(DiskFileTest, OnlyAUtf16NameGivesTheNarrowNameToo) {
  // The narrow name is what reports show.
  std::string name = MakeFile("plain.bin", "x");
  std::u16string wide = Ascii16(name);
  DiskFile file;
  ASSERT_TRUE(file.Open(nullptr, wide.c_str()));
  EXPECT_EQ(std::string(file.Name), name);
  EXPECT_EQ(std::u16string(file.WideName), wide);
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  EXPECT_EQ(file.WideName[0], 0);
}

TEST_F(DiskFileTest, EmptyUtf16NameFallsBackToTheNarrowName) {
  std::string name = PathOf("narrow_only.bin");
  {
    DiskFile file;
    ASSERT_TRUE(file.Create(name.c_str(), u""));
    EXPECT_EQ(file.WideName[0], 0);
    ASSERT_TRUE(file.Close());
  }
  EXPECT_TRUE(fs::exists(name));
}

TEST_F(DiskFileTest, OverlongNameIsRefusedRatherThanCut) {
  // A cut name would name another file, which CloseAndDelete would remove.
  std::string longName = PathOf(std::string(kPathSize, 'x'));
  DiskFile file;
  EXPECT_FALSE(file.Open(longName.c_str(), nullptr));
  EXPECT_FALSE(file.Create(longName.c_str(), nullptr));
  EXPECT_EQ(file.Name[0], 0);
  EXPECT_FALSE(file.CloseAndDelete());
}

// ---- Reports for open and create failures ---------------------------------

TEST_F(DiskFileTest, OpenAndCreateFailuresAreReported) {
  std::string missing = PathOf("missing.bin");
  std::string uncreatable = PathOf("no_such_folder/out.bin");
  DiskFile file;
  EXPECT_FALSE(file.OpenOrReport(missing.c_str(), nullptr));
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
  EXPECT_FALSE(file.CreateOrReport(uncreatable.c_str(), nullptr));
  EXPECT_EQ(ErrorState::Code(), ExitCode::CreateError);
  ASSERT_EQ(sink.errorLines.size(), 2u);
  EXPECT_EQ(sink.errorLines[0], "Cannot open " + missing);
  EXPECT_EQ(sink.errorLines[1], "Cannot create " + uncreatable);
  // Open says nothing: the caller decides (another volume, say).
  EXPECT_FALSE(file.Open(missing.c_str(), nullptr));
  EXPECT_EQ(sink.errorLines.size(), 2u);
}

// ---- Positions ------------------------------------------------------------

struct SeekCase {
  int64_t start;
  int64_t offset;
  SeekOrigin origin;
  int64_t expected;
};

TEST_F(DiskFileTest, SeekMovesToTheExpectedPosition) {
  const SeekCase cases[] = {
      {100, -10, SeekCurrent, 90}, {0, -1, SeekEnd, 99},    {40, -40, SeekCurrent, 0},
      {10, 5, SeekCurrent, 15},    {70, 30, SeekBegin, 30}, {5, 0, SeekEnd, 100},
      {0, 10, SeekEnd, 110},       {50, -100, SeekEnd, 0},
  };
  std::string name = MakeFile("seek.bin", Bytes(100));
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " + " + std::to_string(c.offset) + " from " +
                 std::to_string(c.origin));
    ASSERT_TRUE(file.Seek(c.start, SeekBegin));
    EXPECT_TRUE(file.Seek(c.offset, c.origin));
    EXPECT_EQ(file.Tell(), c.expected);
    if (c.expected < 100) {
      EXPECT_EQ(file.ReadByte(), static_cast<uint8_t>(c.expected));
    }
  }
  EXPECT_EQ(file.FileSize(), 100);   // seeking past the end did not grow it
}

TEST_F(DiskFileTest, SeekWithoutReportsFailsBeforeTheStart) {
  std::string name = MakeFile("seek.bin", Bytes(10));
  DiskFile file;
  EXPECT_TRUE(file.Seek(5, SeekBegin));   // nothing open: nothing to do
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  file.ReportErrors = false;
  EXPECT_FALSE(file.Seek(-1, SeekBegin));
  EXPECT_FALSE(file.Seek(-11, SeekEnd));
  EXPECT_TRUE(sink.errorLines.empty());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(file.Tell(), -1);
}

TEST_F(DiskFileTest, ReadAtEndOfFileGivesNothing) {
  std::string name = MakeFile("read.bin", Bytes(100));
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  char buffer[64];
  ASSERT_TRUE(file.Seek(80, SeekBegin));
  EXPECT_EQ(file.Read(buffer, 64), 20);
  EXPECT_EQ(buffer[19], 99);
  EXPECT_EQ(file.Read(buffer, 64), 0);
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_EQ(file.Tell(), 100);
}

TEST_F(DiskFileTest, FileSizeKeepsThePosition) {
  std::string name = MakeFile("size.bin", Bytes(100));
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  ASSERT_TRUE(file.Seek(37, SeekBegin));
  EXPECT_EQ(file.FileSize(), 100);
  EXPECT_EQ(file.Tell(), 37);
  EXPECT_EQ(file.ReadByte(), 37);
}

TEST_F(DiskFileTest, PositionGuardRestoresUnlessTheFileWasReopened) {
  std::string first = MakeFile("vol1.bin", Bytes(100));
  std::string second = MakeFile("vol2.bin", Bytes(100));
  DiskFile file;
  ASSERT_TRUE(file.Open(first.c_str(), nullptr));
  ASSERT_TRUE(file.Seek(50, SeekBegin));
  {
    FilePositionGuard guard(file);
    file.Seek(10, SeekBegin);
    file.ReadByte();
  }
  EXPECT_EQ(file.Tell(), 50);
  {
    // Moving on to the next volume: the guard's position belongs to the old one.
    FilePositionGuard guard(file);
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(file.Open(second.c_str(), nullptr));
    ASSERT_TRUE(file.Seek(5, SeekBegin));
  }
  EXPECT_EQ(file.Tell(), 5);
}

TEST_F(DiskFileTest, PreallocSetsTheLengthAndRewinds) {
  std::string name = PathOf("prealloc.bin");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write("xyz", 3);
  EXPECT_TRUE(file.Prealloc(5000));
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.FileSize(), 5000);
  EXPECT_TRUE(file.Prealloc(2));
  EXPECT_EQ(file.FileSize(), 2);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadAll(name), "xy");
}

TEST_F(DiskFileTest, PreallocReportsARefusedLength) {
  // A read-only handle cannot change the length: that must not look like
  // success to the extraction that relies on the space.
  std::string name = MakeFile("readonly.bin", Bytes(10));
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  EXPECT_FALSE(file.Prealloc(5000));
  EXPECT_EQ(file.FileSize(), 10);
  EXPECT_TRUE(sink.errorLines.empty());
}

TEST_F(DiskFileTest, SetEndCutsAtThePosition) {
  std::string name = MakeFile("cut.bin", Bytes(100));
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr, true));
  ASSERT_TRUE(file.Seek(-30, SeekEnd));
  EXPECT_TRUE(file.SetEnd());
  EXPECT_EQ(file.FileSize(), 70);
}

// ---- Writing --------------------------------------------------------------

TEST_F(DiskFileTest, WriteOfNothingMakesNoCall) {
  // Both files would fail any real write; nothing may be asked or reported.
  std::string name = MakeFile("readonly.bin", "abc");
  DiskFile readOnly, closed;
  ASSERT_TRUE(readOnly.Open(name.c_str(), nullptr));
  readOnly.Write("zzz", 0);
  closed.Write(nullptr, 0);
  EXPECT_TRUE(sink.retryMessages.empty());
  EXPECT_TRUE(sink.errorLines.empty());
  ASSERT_TRUE(readOnly.Close());
  EXPECT_EQ(ReadAll(name), "abc");
}

TEST_F(DiskFileTest, WriteRetryWritesTheWholeBufferAgain) {
  // The first attempt fails (read-only handle); before the user presses
  // Retry the cause goes away (here: the handle becomes writable).
  std::string name = MakeFile("retry.bin", "0123456789");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  ASSERT_TRUE(file.Seek(4, SeekBegin));
  sink.retryAnswers = {true};
  sink.onRetryQuestion = [&] {
    sys::CloseFile(file.Handle);
    FileHandle writable = sys::CreateFileNarrow(name.c_str(), sys::kAccessRead | sys::kAccessWrite,
                                                sys::kShareRead | sys::kShareWrite,
                                                sys::Disposition::OpenExisting, 0);
    ASSERT_NE(writable, kInvalidFileHandle);
    int64_t position;
    ASSERT_TRUE(sys::SeekFile(writable, 4, SeekBegin, &position));
    file.Handle = writable;
  };
  file.Write("abc", 3);
  ASSERT_EQ(sink.retryMessages.size(), 1u);
  EXPECT_EQ(sink.retryMessages[0],
            "Write error in the file " + name + ". Probably the disk is full");
  EXPECT_EQ(file.Tell(), 7);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadAll(name), "0123abc789");
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
}

TEST_F(DiskFileTest, WriteFailureWithoutReportsReturnsQuietly) {
  std::string name = MakeFile("quiet.bin", "abc");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  file.ReportErrors = false;
  file.Write("zzz", 3);
  EXPECT_TRUE(sink.retryMessages.empty());
  EXPECT_EQ(ErrorState::Code(), ExitCode::Success);
}

#ifndef ZOR_WIN32
// A write that gets part of the buffer out before failing: Retry must go
// back to where the call began, or the file gets the part twice. A file size
// limit makes the system stop half-way, like a disk that fills up.
TEST_F(DiskFileTest, WriteRetryAfterAPartialWriteDoesNotDuplicateData) {
  std::string name = PathOf("partial.bin");
  DiskFile file;
  ASSERT_TRUE(file.Create(name.c_str(), nullptr));
  file.Write("head-", 5);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore = {}, oldAction;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &oldAction), 0);
  struct rlimit small = saved;
  small.rlim_cur = 12;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  sink.retryAnswers = {true};
  sink.onRetryQuestion = [&] { setrlimit(RLIMIT_FSIZE, &saved); };   // space freed
  file.Write("0123456789abcdefghij", 20);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &oldAction, nullptr);

  EXPECT_EQ(sink.retryMessages.size(), 1u);
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadAll(name), "head-0123456789abcdefghij");
}
#endif

// ---- Fatal exits ------------------------------------------------------------

enum class Failure { WriteCancelled, Read, Close, Seek };

struct FatalCase {
  const char* what;
  Failure failure;
  int exitCode;
  const char* errorLine;   // "%s": the file name; empty: nothing shown
};

// Pulls the handle away under the file, so that the next call on it fails.
void BreakHandle(DiskFile& file) { sys::CloseFile(file.Handle); }

// Runs action, which must end the run through ErrorState::Fatal; the sink
// jumps back here instead of ending the process. Kept apart from the test
// body so that no local of the caller lives across the jump.
void RunUntilFatal(ScriptedSink& sink, const std::function<void()>& action) {
  std::jmp_buf exitJump;
  sink.exitJump = &exitJump;
  if (setjmp(exitJump) == 0) {
    action();
    ADD_FAILURE() << "the failure did not end the run";
  }
  sink.exitJump = nullptr;
}

TEST_F(DiskFileTest, FatalErrorsEndTheRunAndRemoveUnfinishedOutput) {
  const FatalCase cases[] = {
      {"write, Retry then Cancel", Failure::WriteCancelled, 5,
       "Write error in the file %s. Probably the disk is full"},
      {"read", Failure::Read, 2, "Read error in the file %s"},
      {"close", Failure::Close, 2, "File close error"},
      {"seek", Failure::Seek, 2, ""},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.what);
    ErrorState::ResetForTesting();
    sink = ScriptedSink();
    std::string input = MakeFile("input.bin", "input data");
    std::string output = PathOf("output.bin");
    std::unique_ptr<DiskFile> in(new DiskFile), out(new DiskFile);
    ASSERT_TRUE(in->Open(input.c_str(), nullptr));
    ASSERT_TRUE(out->Create(output.c_str(), nullptr));
    out->Write("partial", 7);

    RunUntilFatal(sink, [&] {
      char buffer[16];
      switch (c.failure) {
        case Failure::WriteCancelled:
          sink.retryAnswers = {true, false};
          in->Write("x", 1);   // opened for reading only
          break;
        case Failure::Read:
          BreakHandle(*in);
          in->Read(buffer, sizeof(buffer));
          break;
        case Failure::Close:
          BreakHandle(*in);
          in->Close();
          break;
        case Failure::Seek:
          in->Seek(-1, SeekBegin);
          break;
      }
    });

    EXPECT_EQ(sink.endCode, c.exitCode);
    EXPECT_EQ(static_cast<int>(ErrorState::Code()), c.exitCode);
    std::string expected = c.errorLine;
    size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, input);
    if (expected.empty()) {
      EXPECT_TRUE(sink.errorLines.empty());
    } else {
      EXPECT_EQ(sink.errorLines, std::vector<std::string>{expected});
    }
    EXPECT_EQ(sink.retryMessages.size(), c.failure == Failure::WriteCancelled ? 2u : 0u);
    // The fatal exit closed everything: the output it had not finished is
    // gone, the input it had only read stays.
    EXPECT_FALSE(in->IsOpen());
    EXPECT_FALSE(out->IsOpen());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::exists(input));
    in.reset();
    out.reset();
    EXPECT_EQ(OpenFileCount(), 0);
  }
}

// ---- The open-file table ----------------------------------------------------

TEST_F(DiskFileTest, FilesBeyondTheTableAreNotClosedByAFatalExit) {
  std::string name = MakeFile("shared.bin", "data");
  std::vector<std::unique_ptr<DiskFile>> files;
  for (int i = 0; i < 256; ++i) {
    files.emplace_back(new DiskFile);
    ASSERT_TRUE(files.back()->Open(name.c_str(), nullptr)) << i;
  }
  EXPECT_EQ(OpenFileCount(), 256);
  std::string extra = PathOf("extra.bin");
  DiskFile last;
  EXPECT_TRUE(last.Create(extra.c_str(), nullptr));
  EXPECT_EQ(OpenFileCount(), 256);

  EXPECT_TRUE(CloseAllFiles());
  EXPECT_EQ(OpenFileCount(), 0);
  for (const auto& file : files) EXPECT_FALSE(file->IsOpen());
  EXPECT_TRUE(last.IsOpen());
  EXPECT_TRUE(fs::exists(extra));
  EXPECT_TRUE(last.Close());

  // Closing one frees a slot for the next file.
  files.clear();
  DiskFile again;
  ASSERT_TRUE(again.Open(name.c_str(), nullptr));
  EXPECT_EQ(OpenFileCount(), 1);
}

TEST_F(DiskFileTest, FailedCloseDuringCloseAllKeepsItsSlotUntilDestroyed) {
  std::string name = MakeFile("close.bin", "data");
  {
    DiskFile file;
    ASSERT_TRUE(file.Open(name.c_str(), nullptr));
    BreakHandle(file);
    EXPECT_FALSE(CloseAllFiles());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(OpenFileCount(), 1);
    EXPECT_TRUE(sink.errorLines.empty());   // the fatal exit asks for no reports
  }
  // The slot must not outlive the object, or the next fatal exit would use it.
  EXPECT_EQ(OpenFileCount(), 0);
}

TEST_F(DiskFileTest, ReopeningAnOpenObjectClosesTheOldHandle) {
  std::string first = MakeFile("a.bin", "a");
  std::string second = MakeFile("b.bin", "b");
  DiskFile file;
  ASSERT_TRUE(file.Open(first.c_str(), nullptr));
  ASSERT_TRUE(file.Open(second.c_str(), nullptr));
  EXPECT_EQ(file.CloseCount, 1);
  EXPECT_EQ(OpenFileCount(), 1);
  EXPECT_EQ(file.ReadByte(), 'b');
}

// ---- Attributes, times, devices ----------------------------------------------

TEST_F(DiskFileTest, SetAttributesReadOnlyTogglesWriteAccess) {
  std::string name = MakeFile("attr.bin", "data");
  DiskFile file;
  ASSERT_TRUE(file.Open(name.c_str(), nullptr));
  ASSERT_TRUE(file.Close());
  auto writable = [&] {
    return (fs::status(name).permissions() & fs::perms::owner_write) != fs::perms::none;
  };
  EXPECT_TRUE(file.SetAttributes(sys::kAttributeReadOnly));
  EXPECT_FALSE(writable());
  EXPECT_TRUE(file.SetAttributes(0x20));   // archive only
  EXPECT_TRUE(writable());

  fs::remove(name);
  EXPECT_FALSE(file.SetAttributes(0x20));
}

uint64_t ModifiedTime(DiskFile& file) {
  uint64_t modified = 0;
  EXPECT_TRUE(sys::GetFileTimes(file.Handle, nullptr, nullptr, &modified));
  return modified;
}

TEST_F(DiskFileTest, SetTimesSetsOnlyTheGivenTimes) {
  DiskFile file;
  ASSERT_TRUE(file.Create(PathOf("times.bin").c_str(), nullptr));
  FileStamp modified = {2021, 6, 15, 12, 34, 56, 1234500, 0, 0};
  EXPECT_TRUE(file.SetTimes(&modified, nullptr, nullptr));
  EXPECT_EQ(ModifiedTime(file), modified.ToFileTime());

  // Absent (Year 0) and impossible stamps leave the time as it was.
  FileStamp absent = {};
  FileStamp impossible = {2021, 2, 30, 0, 0, 0, 0, 0, 0};
  FileStamp accessed = {2020, 1, 2, 3, 4, 5, 0, 0, 0};
  EXPECT_TRUE(file.SetTimes(&absent, nullptr, &accessed));
  EXPECT_TRUE(file.SetTimes(&impossible, nullptr, nullptr));
  EXPECT_EQ(ModifiedTime(file), modified.ToFileTime());
  uint64_t accessTime = 0;
  ASSERT_TRUE(sys::GetFileTimes(file.Handle, nullptr, &accessTime, nullptr));
  EXPECT_EQ(accessTime, accessed.ToFileTime());
  ASSERT_TRUE(file.Close());
}

TEST_F(DiskFileTest, IsDeviceTellsCharacterDevicesFromFiles) {
#ifdef ZOR_WIN32
  const char* device = "NUL";
#else
  const char* device = "/dev/null";
#endif
  DiskFile file, null;
  EXPECT_FALSE(file.IsDevice());
  ASSERT_TRUE(file.Open(MakeFile("plain.bin", "x").c_str(), nullptr));
  EXPECT_FALSE(file.IsDevice());
  ASSERT_TRUE(null.Open(device, nullptr));
  EXPECT_TRUE(null.IsDevice());
  char buffer[30000];
  EXPECT_EQ(null.Read(buffer, sizeof(buffer)), 0);
}

TEST_F(DiskFileTest, FolderIsNotAFile) {
  DiskFile file;
  EXPECT_FALSE(file.Open(dir.string().c_str(), nullptr));
}

TEST(OsVersionTest, ReportsTheNtFamily) {
  // Both builds run as an NT-family system, so UTF-16 names are in use.
  EXPECT_GE(OsVersion(), 5u);
  EXPECT_EQ(OsVersion(), OsVersion());
}

}  // namespace
