// Runs the extraction job over the module's own archive.
#include "shell/extraction_driver.h"

#include <new>

#include "extract/extract_job.h"
#include "extract/extract_options.h"
#include "extract/job_crypt.h"
#include "extract/job_decoder.h"
#include "extract/output_files.h"
#include "extract/service_blocks.h"
#include "platform/error_state.h"
#include "platform/memory.h"
#include "platform/sys_process.h"
#include "shell/sfx_settings.h"

namespace {

// Job and options are large (stream buffers, name lists): they live on the
// heap for the length of one run.
template <typename T, typename... Args>
T* NewObject(Args&... args) {
  void* memory = MemAlloc(sizeof(T));
  if (memory == nullptr) ErrorState::ReportMemoryError();
  return new (memory) T(args...);
}

template <typename T>
void DeleteObject(T* object) {
  object->~T();
  MemFree(object);
}

}  // namespace

// The comment is read once, before anything else touches the archive, on a
// reader of its own: it carries the script that decides how the rest of the
// run goes. No comment (or an unreadable one) simply leaves the text empty.
void ReadComment(const char* moduleName, ExtractUi& ui) {
  ErrorState::Reset();
  HeaderCipher headerCipher(ui);
  ArchiveReader* reader = NewObject<ArchiveReader>();
  reader->Decryptor = &headerCipher;
  if (reader->OpenNamedArchive(moduleName, nullptr)) {
    GrowArray<uint8_t> text;
    if (ReadArchiveComment(*reader, text)) {
      MemFree(Settings.CommentText);
      Settings.CommentText = static_cast<char*>(MemAlloc(text.Size() + 1));
      if (Settings.CommentText != nullptr) {
        MemCopy(Settings.CommentText, text.Begin(), text.Size());
        Settings.CommentText[text.Size()] = 0;
      }
      // Recorded even when the copy could not be made: readers of the text
      // test CommentText before they use it.
      Settings.CommentLength = static_cast<uint32_t>(text.Size());
    }
    reader->Close();
  }
  DeleteObject(reader);
}

void StartExtraction(const char* moduleName, ExtractUi& ui) {
  ErrorState::Reset();
  ExtractOptions* options = NewObject<ExtractOptions>();
  options->CommandLetter = 'X';
  options->IncludeMasks.Add("*", nullptr);
  options->ArchiveNames.Add(moduleName, nullptr);
  options->RestoreSecurity = true;
  options->ModTimeMode = kTimeModeRestore;
  options->CreateTimeMode = kTimeModeRestore;
  options->AccessTimeMode = kTimeModeRestore;
  ExtractJob* job = NewObject<ExtractJob>(ui);
  JobDecoder decoder(job->Stream());
  job->SetDecoder(decoder.Get());
  job->RunJob(*options);
  DeleteObject(job);
  DeleteObject(options);
}

bool CreateFolderTree(const char* path, uint32_t* error) {
  sys::SetLastError(0);
  if (CreateParentFolders(path, nullptr, false)) return true;
  uint32_t reason = sys::GetLastError();
  const uint32_t kAlreadyExists = 183;
  if (reason == kAlreadyExists || reason == 0) return true;
  *error = reason;
  return false;
}
