// The extraction job end to end on arbitrary bytes: the archive is written
// to a scratch folder and extracted into a destination below it, answering
// every question with "replace". Whatever the input, the run must end
// without a crash or a fatal exit, and nothing may appear outside the
// destination.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "extract/extract_job.h"
#include "extract/extract_options.h"
#include "extract/extract_ui.h"
#include "platform/error_state.h"

namespace fs = std::filesystem;

namespace {

class QuietSink : public ReportSink {
 public:
  void AppendLogText(bool, const char*) override {}
  bool AskRetryWrite(const char*) override { return false; }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    fprintf(stderr, "the run ended the process with code %d\n", code);
    abort();
  }
};

class ReplacingUi : public ExtractUi {
 public:
  bool ReportEntry(const char*, bool) override { return true; }
  void UpdateProgress(uint64_t, uint64_t, uint64_t, uint64_t) override {}
  bool AskPassword(PasswordKind, const char*, char* password, size_t size) override {
    snprintf(password, size, "secret");
    return true;
  }
  char AskReplace(char*, uint64_t, uint32_t) override { return kReplaceYes; }
  bool AskNextVolume(char*) override { return false; }
  void ReportVolume(const char*) override {}
};

struct Scratch {
  fs::path Root;
  fs::path Destination;
  std::string Archive;
  Scratch() {
    Root = fs::temp_directory_path() / ("zor_extract_fuzz_" + std::to_string(getpid()));
    Destination = Root / "dest";
    Archive = (Root / "input.zor").string();
    fs::remove_all(Root);
    fs::create_directories(Destination);
    // The module extracts into its current folder; a fuzzer must not move
    // libFuzzer's own relative paths, so the destination is a prefix here.
    DestinationPrefix = Destination.string() + "/";
  }
  std::string DestinationPrefix;
};

Scratch& GetScratch() {
  static Scratch scratch;
  return scratch;
}

void ClearDestination(const fs::path& destination) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(destination, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  for (auto& entry : fs::directory_iterator(destination, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = GetScratch();
  static QuietSink sink;
  SetReportSink(&sink);
  ErrorState::ResetForTesting();
  ErrorState::Reset();
  SetRunState(RunState::Normal);

  FILE* f = fopen(scratch.Archive.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size != 0) fwrite(data, 1, size, f);
  fclose(f);

  {
    ReplacingUi ui;
    ExtractOptions* options = new ExtractOptions();
    options->CommandLetter = 'X';
    options->IncludeMasks.Add("*");
    options->ArchiveNames.Add(scratch.Archive.c_str());
    snprintf(options->Destination, sizeof(options->Destination), "%s",
             scratch.DestinationPrefix.c_str());
    options->ModTimeMode = options->CreateTimeMode = options->AccessTimeMode = kTimeModeRestore;
    ExtractJob* job = new ExtractJob(ui);
    job->RunJob(*options);
    delete job;
    delete options;
  }

  // Only the destination and the archive may exist in the scratch folder.
  for (auto& entry : fs::directory_iterator(scratch.Root)) {
    std::string name = entry.path().filename().string();
    if (name != "dest" && name != "input.zor") {
      fprintf(stderr, "written outside the destination: %s\n", name.c_str());
      abort();
    }
  }
  ClearDestination(scratch.Destination);
  return 0;
}
