// Faults of the file layer in the middle of an extraction, injected into the
// POSIX file calls: a write that fails once and is retried, a disk that
// fills, read and seek errors in the archive, an output that cannot be
// created, each in plain and in solid archives. Whatever fails, the run ends
// with the code the failure calls for, no unfinished output is left behind,
// and what was finished before stays.
#include <gtest/gtest.h>

#include <errno.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

#include "extract/job_decoder.h"
#include "extract_fixture.h"

#ifndef ZOR_WIN32
#include "platform/posix/file_faults.h"

namespace extract_test {
namespace {

using sys::FileCall;
using sys::FileFault;

const int kCallKinds = static_cast<int>(FileCall::kCount);

// Answers the write-retry question from a count of Retry answers (Cancel
// after them). A fatal end checks that the destination holds exactly the
// expected names and exits with the run's code when it does, with 90 when
// it does not.
class FaultSink : public ReportSink {
 public:
  std::vector<std::string> Errors;
  std::vector<std::string> Asked;
  int Retries = 0;
  std::set<std::string> ExpectedAfterFatal;
  std::function<std::set<std::string>()> TreeNow;

  void AppendLogText(bool error, const char* text) override {
    if (error) Errors.push_back(text);
  }
  bool AskRetryWrite(const char* message) override {
    Asked.push_back(message);
    if (Retries == 0) return false;
    Retries--;
    return true;
  }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    std::set<std::string> tree = TreeNow();
    for (const std::string& e : Errors) std::fprintf(stderr, "error: %s\n", e.c_str());
    for (const std::string& n : tree) std::fprintf(stderr, "left: %s\n", n.c_str());
    std::_Exit(tree == ExpectedAfterFatal ? code : 90);
  }
};

// Notes how many file calls of each kind the run had made when each entry
// was announced, so that a fault can be aimed inside a given entry.
class CountingUi : public ScriptedUi {
 public:
  std::map<std::string, std::vector<uint32_t>> CallsAtEntry;
  bool ReportEntry(const char* name, bool skipping) override {
    std::vector<uint32_t>& calls = CallsAtEntry[name];
    for (int k = 0; k < kCallKinds; k++) calls.push_back(sys::FileCallCount(FileCall(k)));
    return ScriptedUi::ReportEntry(name, skipping);
  }
};

// Three files; the middle one is large enough for several writes when it is
// stored (64 KiB each) and for several reads of packed data.
Bytes SmallText(char c) { return Text(std::string(3000, c) + "\r\nend\r\n"); }

Bytes LargeData() {
  Bytes b;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; i++) {
    x = x * 1103515245u + 12345u;
    // Compressible, but not to nothing: a few letters in runs.
    b.push_back(static_cast<uint8_t>('a' + ((x >> 16) % 4) + (i / 1000) % 3));
  }
  return b;
}

struct Layout {
  const char* what;
  bool solid;       // one LZ stream through all three files
  bool compressed;  // else stored
};

const Layout kStored = {"stored", false, false};
const Layout kSolid = {"solid", true, true};

class FileFaultTest : public ExtractTest {
 protected:
  void TearDown() override {
    sys::ClearFileFaults();
    ExtractTest::TearDown();
  }

  void Build(const Layout& layout) {
    ArchiveWriter w;
    if (layout.compressed) w.DefaultPacker = FreshLz();
    if (layout.solid) w.Main.Flags |= zorpack::kMainSolid;
    w.AddFile(Named("a.txt"), SmallText('a'));
    w.AddFile(Named("b.bin"), LargeData());
    w.AddFile(Named("c.txt"), SmallText('c'));
    w.AddEnd();
    Save(w);
  }

  // The module's run with the decoder, in this process.
  void RunJob(ExtractUi& ui) {
    std::unique_ptr<ExtractOptions> options(new ExtractOptions());
    options->CommandLetter = 'X';
    options->IncludeMasks.Add("*");
    options->ArchiveNames.Add(ArchivePath().c_str());
    std::unique_ptr<ExtractJob> job(new ExtractJob(ui));
    JobDecoder decoder(job->Stream());
    job->SetDecoder(decoder.Get());
    job->RunJob(*options);
  }

  // A clean run that counts the file calls, then an empty destination again.
  std::map<std::string, std::vector<uint32_t>> Calibrate() {
    CountingUi ui;
    sys::ClearFileFaults();
    RunJob(ui);
    EXPECT_EQ(Code(), 0) << AllErrors();
    std::error_code ec;
    for (auto& e : fs::directory_iterator(Root / "dest")) fs::remove_all(e.path(), ec);
    ErrorState::ResetForTesting();
    ErrorState::Reset();
    Sink = CollectingSink();
    return ui.CallsAtEntry;
  }

  // A fault on the `after`-th call of its kind once b.bin has been announced.
  FileFault InsideB(FileCall call, uint32_t after, uint32_t times, int error,
                    uint32_t partial = 0) {
    std::map<std::string, std::vector<uint32_t>> calls = Calibrate();
    return FileFault{call, calls["b.bin"][static_cast<int>(call)] + after, times, error, partial};
  }

  bool Complete(const std::string& name, const Bytes& data) const {
    std::string got = Read(name);
    return got.size() == data.size() && std::equal(got.begin(), got.end(), data.begin());
  }
};

// A write that fails (after writing part of its buffer) is answered with
// Retry: the write is made again from where it began, and the file comes
// out whole. In the solid stream the decoder's single write of b.bin fails.
TEST_F(FileFaultTest, AWriteThatFailsOnceIsRetriedAndTheFileIsComplete) {
  struct Case {
    Layout layout;
    uint32_t after;     // which write of b.bin fails
    uint32_t partial;   // bytes it writes before failing
  } cases[] = {
      {kStored, 2, 5000},
      {kStored, 1, 0},
      {kSolid, 1, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.what);
    Build(c.layout);
    FileFault fault = InsideB(FileCall::Write, c.after, 1, ENOSPC, c.partial);
    FaultSink sink;
    sink.Retries = 1;
    SetReportSink(&sink);
    sys::SetFileFault(fault);
    RunJob(Ui);
    EXPECT_EQ(sys::FailedFileCalls(), 1u);
    EXPECT_EQ(sink.Asked, std::vector<std::string>{
                              "Write error in the file b.bin. Probably the disk is full"});
    EXPECT_EQ(Code(), 0) << AllErrors();
    EXPECT_TRUE(sink.Errors.empty());
    EXPECT_TRUE(Complete("a.txt", SmallText('a')));
    EXPECT_TRUE(Complete("b.bin", LargeData()));
    EXPECT_TRUE(Complete("c.txt", SmallText('c')));
    SetReportSink(&Sink);
    sys::ClearFileFaults();
    TearDown();
    SetUp();
  }
}

// Failures that end the run: the code is the failure's, b.bin (created and
// partly written) is gone, a.txt (finished before) stays, c.txt never comes.
TEST_F(FileFaultTest, FatalFaultsRemoveTheUnfinishedFile) {
  struct Case {
    const char* what;
    Layout layout;
    FileCall call;
    uint32_t after, times;
    int error;
    int code;
    const char* shown;   // the error line, "" for none
  } cases[] = {
      {"disk fills, Cancel", kStored, FileCall::Write, 3, 0, ENOSPC, 5,
       "Write error in the file b.bin. Probably the disk is full"},
      {"disk fills in a solid stream, Cancel", kSolid, FileCall::Write, 1, 0, ENOSPC, 5,
       "Write error in the file b.bin. Probably the disk is full"},
      {"read error in the archive", kStored, FileCall::Read, 2, 1, EIO, 2, "Read error in the file "},
      {"read error in a solid stream", kSolid, FileCall::Read, 1, 1, EIO, 2, "Read error in the file "},
      {"seek errors", kStored, FileCall::Seek, 1, 0, EIO, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build(c.layout);
    FileFault fault = InsideB(c.call, c.after, c.times, c.error);
    std::string shown = c.shown;
    if (c.call == FileCall::Read) shown += ArchivePath();
    EXPECT_EXIT(
        {
          static FaultSink sink;
          sink.ExpectedAfterFatal = {"a.txt"};
          sink.TreeNow = [this] { return Tree(); };
          SetReportSink(&sink);
          sys::SetFileFault(fault);
          RunJob(Ui);
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(c.code), shown.empty() ? "" : "error: " + shown);
    EXPECT_TRUE(Complete("a.txt", SmallText('a')));
    TearDown();
    SetUp();
  }
}

// An output that cannot be created (neither at once nor after its folders
// were made) is reported and passed over; the run goes on. In the solid
// stream b.bin is still decoded, so c.txt comes out right.
TEST_F(FileFaultTest, AnOutputThatCannotBeCreatedIsPassedOver) {
  for (const Layout& layout : {kStored, kSolid}) {
    SCOPED_TRACE(layout.what);
    Build(layout);
    sys::SetFileFault(InsideB(FileCall::Create, 1, 2, EACCES));
    RunJob(Ui);
    EXPECT_EQ(sys::FailedFileCalls(), 2u);
    EXPECT_EQ(Code(), 9);
    EXPECT_EQ(DistinctErrors(), std::vector<std::string>{"Cannot create b.bin"});
    EXPECT_EQ(Tree(), (std::set<std::string>{"a.txt", "c.txt"}));
    EXPECT_TRUE(Complete("c.txt", SmallText('c')));
    sys::ClearFileFaults();
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace extract_test
#endif
