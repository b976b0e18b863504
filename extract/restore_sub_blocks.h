// The metadata that service sub-blocks add to the entry just extracted: its
// security descriptor ("ACL") and its alternate data streams ("STM"). Both
// exist only where the system keeps them (sys::FileMetadataSupported); a
// host extraction elsewhere passes over them.
#pragma once
#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "extract/extract_ui.h"
#include "platform/types.h"

// Applies the service sub-block that the reader has just read (the file
// stands after its header) to the file or folder name / wideName (wideName
// nullptr or empty: the narrow name). password is the run's password, for
// encrypted sub-blocks; ui answers for a volume that the sub-block's data
// continues in (nullptr: a missing one is not asked for). Security
// descriptors only when the options' RestoreSecurity is set; other
// sub-blocks are ignored.
void RestoreSubBlock(const ExtractOptions& options, ArchiveReader& reader, const char* password,
                     ExtractUi* ui, const char* name, const WChar* wideName);

// Enables the privileges that setting owners and system ACLs needs, once per
// process (a failure is not retried).
void EnableSecurityPrivileges();

// The "ACL" sub-block: a self-relative descriptor whose structure is
// checked against its length (a broken one records exit code 3 and is not
// applied), then applied with owner, group and DACL, plus the system ACL
// when allowed. A refusal records exit code 1 and shows nothing.
void ApplySecurityBlock(ArchiveReader& reader, const char* password, const char* name,
                        const WChar* wideName, ExtractUi* ui = nullptr);

// The "STM" sub-block: one stream of the file, named by the sub-block's
// extra data. A malformed name records exit code 3 and writes nothing; a
// stream that cannot be created shows "Cannot create %s" (exit code 9); one
// whose data fails is deleted. The file keeps its times and attributes.
void ApplyStreamBlock(ArchiveReader& reader, const char* password, const char* name,
                      const WChar* wideName, ExtractUi* ui = nullptr);
