// Shared by the extraction tests: a scratch folder that is the current
// folder while a test runs (the module extracts relative to it), a user
// interface that answers from a script and records what it was shown, and a
// report sink that collects the log.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/extract_job.h"
#include "extract/extract_options.h"
#include "extract/extract_ui.h"
#include "platform/error_state.h"
#include "platform/strings.h"
#include "platform/format_versions.h"
#include "tools/zorpack/lz_encoder.h"
#include "tools/zorpack/writer.h"

namespace extract_test {

namespace fs = std::filesystem;
using zorpack::ArchiveWriter;
using zorpack::Bytes;
using zorpack::EntryOptions;

class CollectingSink : public ReportSink {
 public:
  std::vector<std::string> Lines;
  std::vector<std::string> Errors;
  void AppendLogText(bool error, const char* text) override {
    (error ? Errors : Lines).push_back(text);
  }
  bool AskRetryWrite(const char*) override { return false; }
  void FinishAfterFatal() override {}
  void EndProcess(int code) override {
    ADD_FAILURE() << "the process would end with " << code;
    std::_Exit(99);
  }
};

class ScriptedUi : public ExtractUi {
 public:
  std::vector<std::string> Entries;        // "Extracting x" / "Skipping x"
  std::deque<char> ReplaceAnswers;         // used in order; 'N' when none are left
  std::deque<std::string> RenameTo;        // the names given with 'R'
  std::vector<std::string> ReplaceAsked;
  std::string Password;                    // empty: the prompt is cancelled
  int PasswordAsked = 0;
  bool StopAtEntry = false;

  bool ReportEntry(const char* name, bool skipping) override {
    Entries.push_back(std::string(skipping ? "Skipping " : "Extracting ") + name);
    LogEntryLine(name, skipping);
    return !StopAtEntry;
  }
  void UpdateProgress(uint64_t, uint64_t, uint64_t, uint64_t) override {}
  bool AskPassword(PasswordKind, const char*, char* password, size_t size) override {
    ++PasswordAsked;
    StrCopyBounded(password, Password.c_str(), size);
    if (Password.empty()) SetRunState(RunState::CancelRequested);
    return !Password.empty();
  }
  char AskReplace(char* name, uint64_t, uint32_t) override {
    ReplaceAsked.push_back(name);
    char answer = 'N';
    if (!ReplaceAnswers.empty()) {
      answer = ReplaceAnswers.front();
      ReplaceAnswers.pop_front();
    }
    if (answer == kReplaceRenamed) {
      StrCopyBounded(name, RenameTo.front().c_str(), kPathSize);
      RenameTo.pop_front();
    }
    return answer;
  }
  // Names given when a volume is missing, in order; cancelled when none are left.
  std::deque<std::string> NextVolumeAnswers;
  std::vector<std::string> NextVolumeAsked;
  bool AskNextVolume(char* name) override {
    NextVolumeAsked.push_back(name);
    if (NextVolumeAnswers.empty()) return false;
    StrCopyBounded(name, NextVolumeAnswers.front().c_str(), kPathSize);
    NextVolumeAnswers.pop_front();
    return true;
  }
  void ReportVolume(const char* name) override { LogVolumeLine(name); }
};

// LZ packing with an encoder of its own: each packer starts a fresh solid
// stream.
inline zorpack::Packer FreshLz() {
  auto encoder = std::make_shared<LzEncoder>();
  zorpack::Packer p;
  p.MethodCode = 0x33;
  p.NeededVersion = kVersionDecoded;
  p.Pack = [encoder](const Bytes& data, bool solid) { return encoder->Compress(data.data(), data.size(), solid); };
  return p;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline EntryOptions Named(const std::string& name) {
  EntryOptions o;
  o.Name = name;
  return o;
}

const uint32_t kFolder = 0x10;

inline EntryOptions Folder(const std::string& name) {
  EntryOptions o = Named(name);
  o.Attributes = kFolder;
  return o;
}

// Each test runs in <temp>/zor_extract_<test>/dest, which is the current
// folder; the folder above it must stay untouched.
class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorState::ResetForTesting();
    ErrorState::Reset();
    SetRunState(RunState::Normal);
    Sink = CollectingSink();
    Ui = ScriptedUi();
    FilesExtracted = 0;
    SetReportSink(&Sink);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Root = fs::temp_directory_path() /
           (std::string("zor_extract_") + info->test_suite_name() + "_" + info->name());
    std::error_code ec;
    fs::remove_all(Root, ec);
    fs::create_directories(Root / "dest");
    Previous = fs::current_path();
    fs::current_path(Root / "dest");
  }
  void TearDown() override {
    fs::current_path(Previous);
    SetReportSink(nullptr);
    SetRunState(RunState::Normal);
    std::error_code ec;
    fs::permissions(Root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(Root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
    fs::remove_all(Root, ec);
  }

  std::string ArchivePath(const std::string& name = "test.zor") const {
    return (Root / name).string();
  }
  void Save(const ArchiveWriter& writer, const std::string& name = "test.zor") {
    Bytes bytes = writer.Build();
    std::ofstream out(ArchivePath(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void SaveBytes(const Bytes& bytes, const std::string& name = "test.zor") {
    std::ofstream out(ArchivePath(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The module's run: command X, mask "*", all times, the archive by name.
  void Run(const std::string& name = "test.zor", const char* mask = "*") {
    ExtractOptions* options = new ExtractOptions();
    options->CommandLetter = 'X';
    if (mask != nullptr) options->IncludeMasks.Add(mask);
    options->ArchiveNames.Add(ArchivePath(name).c_str());
    options->RestoreSecurity = true;
    options->ModTimeMode = options->CreateTimeMode = options->AccessTimeMode = kTimeModeRestore;
    RunWith(*options);
    delete options;
  }
  void RunWith(ExtractOptions& options) {
    ExtractJob* job = new ExtractJob(Ui);
    job->RunJob(options);
    FilesExtracted = job->FilesExtracted;
    delete job;
  }
  int Code() const { return static_cast<int>(ErrorState::Code()); }

  // Every file and folder below the destination, relative, with '/'.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    fs::path dest = Root / "dest";
    for (auto& e : fs::recursive_directory_iterator(dest)) {
      names.insert(fs::relative(e.path(), dest).generic_u8string());
    }
    return names;
  }
  // Everything in the scratch root besides the destination and the archives.
  std::set<std::string> Escaped() const {
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(Root)) {
      std::string n = e.path().filename().u8string();
      if (n != "dest" && e.path().extension() != ".zor") names.insert(n);
    }
    return names;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Root / "dest" / fs::u8path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool HasError(const std::string& text) const {
    for (const std::string& e : Sink.Errors)
      if (e == text) return true;
    return false;
  }
  // The error lines with repeats of the same line shown once (opening an
  // archive reads its first header ahead, so a damaged first header is
  // reported by that look-ahead as well).
  std::vector<std::string> DistinctErrors() const {
    std::vector<std::string> errors;
    for (const std::string& e : Sink.Errors)
      if (errors.empty() || errors.back() != e) errors.push_back(e);
    return errors;
  }
  std::string AllErrors() const {
    std::string all;
    for (const std::string& e : Sink.Errors) all += "[" + e + "] ";
    return all;
  }

  CollectingSink Sink;
  ScriptedUi Ui;
  fs::path Root;
  fs::path Previous;
  uint32_t FilesExtracted = 0;
};

}  // namespace extract_test
