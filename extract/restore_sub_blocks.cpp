#include "extract/restore_sub_blocks.h"

#include "extract/file_attributes.h"
#include "extract/output_files.h"
#include "extract/security_descriptor.h"
#include "extract/service_blocks.h"
#include "extract/stream_path.h"
#include "platform/charset.h"
#include "platform/disk_file.h"
#include "platform/error_state.h"
#include "platform/grow_array.h"
#include "platform/strings.h"
#include "platform/sys_file.h"
#include "platform/sys_security.h"
#include "platform/texts.h"

namespace {

bool g_PrivilegesTried = false;
bool g_SaclAllowed = false;

// The largest descriptor there can be: the header, two SIDs of 15
// sub-authorities and two ACLs of 65,535 bytes. A header that claims more is
// damaged; its size is never allocated.
const uint32_t kMaxDescriptorSize = 20 + 2 * 68 + 2 * 65535;

const WChar* WideOrNull(const WChar* wideName) {
  return wideName != nullptr && wideName[0] != 0 ? wideName : nullptr;
}

// The descriptor applied to the file by the name the job wrote it under.
bool ApplyDescriptor(const char* name, const WChar* wideName, const uint8_t* descriptor) {
  uint32_t parts = sys::kSecurityOwner | sys::kSecurityGroup | sys::kSecurityDacl;
  if (g_SaclAllowed) parts |= sys::kSecuritySacl;
  if (UseWideName(wideName)) return sys::SetFileSecurityWide(wideName, parts, descriptor);
  return sys::SetFileSecurityNarrow(name, parts, descriptor);
}

// The file's UTF-16 name: as extracted, or converted from the narrow one.
bool FileNameW(const char* name, const WChar* wideName, WChar* out) {
  if (wideName != nullptr) {
    WStrCopy(out, wideName);
    return true;
  }
  return AnsiToWide(name, out, kPathSize) && out[0] != 0;
}

// Writes the stream's data; a stream that fails is deleted again (the file
// object deletes what it created when it is destroyed open).
void WriteStream(ArchiveReader& reader, const char* password, const WChar* streamPath, ExtractUi* ui) {
  DiskFile stream;
  if (!stream.CreateOrReport(nullptr, streamPath)) return;
  if (UnpackServiceBlock(reader, nullptr, &stream, password, ui)) stream.Close();
}

// Writing a stream changes the file's own times: they go back to what they
// were, then its attributes (read-only was cleared for the write).
void PutBackTimesAndAttributes(const char* name, const WChar* wideName, const FindData& before) {
  DiskFile file;
  if (file.Open(name, wideName, true, true)) {
    sys::SetFileTimes(file.Handle, &before.FileCreateTime, &before.FileAccessTime, &before.FileModTime);
    file.Close();
  }
  SetFileAttr(name, wideName, before.Attributes);
}

}  // namespace

void EnableSecurityPrivileges() {
  if (g_PrivilegesTried) return;
  g_PrivilegesTried = true;
  sys::TokenHandle token = sys::OpenTokenForPrivileges();
  if (token == nullptr) return;
  g_SaclAllowed = sys::EnablePrivilege(token, "SeSecurityPrivilege");
  // Owners other than the user need this one; whether it came is not asked.
  sys::EnablePrivilege(token, "SeRestorePrivilege");
  sys::CloseToken(token);
}

void RestoreSubBlock(const ExtractOptions& options, ArchiveReader& reader, const char* password,
                     ExtractUi* ui, const char* name, const WChar* wideName) {
  const char* kind = reader.Service.Name;
  if (StrEqual(kind, "ACL")) {
    if (options.RestoreSecurity) ApplySecurityBlock(reader, password, name, wideName, ui);
  } else if (StrEqual(kind, "STM")) {
    ApplyStreamBlock(reader, password, name, wideName, ui);
  }
}

void ApplySecurityBlock(ArchiveReader& reader, const char* password, const char* name,
                        const WChar* wideName, ExtractUi* ui) {
  if (!sys::FileMetadataSupported()) return;
  if (reader.Service.UnpackedSizeLow > kMaxDescriptorSize) {
    ReportError(LoadText(kTextSubBlockCrcFailed), "ACL");
    ErrorState::SetCode(ExitCode::CrcError);
    return;
  }
  GrowArray<uint8_t> descriptor;
  if (!UnpackServiceBlock(reader, &descriptor, nullptr, password, ui)) return;
  // The system follows the descriptor's offsets without knowing its length.
  if (!IsValidSelfRelativeDescriptor(descriptor.Begin(), descriptor.Size())) {
    ReportError(LoadText(kTextSubBlockCrcFailed), "ACL");
    ErrorState::SetCode(ExitCode::CrcError);
    return;
  }
  EnableSecurityPrivileges();
  if (!ApplyDescriptor(name, WideOrNull(wideName), descriptor.Begin())) {
    ReportError(LoadText(kTextSecurityFailed));
    ErrorState::SetCode(ExitCode::Warning);
  }
}

void ApplyStreamBlock(ArchiveReader& reader, const char* password, const char* name,
                      const WChar* wideName, ExtractUi* ui) {
  if (!sys::FileMetadataSupported()) return;
  wideName = WideOrNull(wideName);
  WChar fileW[kPathSize];
  WChar streamPath[kPathSize];
  // The whole way in UTF-16: a stream name outside the ANSI code page must
  // not turn into another name.
  if (!FileNameW(name, wideName, fileW) ||
      BuildStreamPath(fileW, reader.Service.ServiceData, reader.Service.ServiceDataSize, streamPath) !=
          StreamPathResult::Built) {
    ErrorState::SetCode(ExitCode::CrcError);
    return;
  }
  FindData before;
  bool found = FindFile(name, wideName, &before);
  if (found && (before.Attributes & kAttributeReadOnly) != 0) {
    SetFileAttr(name, wideName, before.Attributes & ~kAttributeReadOnly);
  }
  WriteStream(reader, password, streamPath, ui);
  if (found) PutBackTimesAndAttributes(name, wideName, before);
}
