// Service sub-blocks: the archive comment ("CMT") that carries the module's
// script and dialog text, and the data of the other sub-blocks the module
// uses ("ACL", "STM"). Their data is packed like an entry's, so unpacking
// needs the packed stream and a decoder; that is why this lives above the
// archive reader rather than in it.
#pragma once
#include "archive/archive_reader.h"
#include "extract/extract_ui.h"
#include "platform/disk_file.h"
#include "platform/grow_array.h"
#include "platform/types.h"

// Reads the archive comment of a reader opened with OpenNamedArchive into
// text (bytes in the code page they were stored in; a UTF-16 comment comes
// back in the ANSI code page, cut at its first zero). The reader's file
// position is kept. True when the comment has at least one byte. A missing,
// damaged or encrypted comment is not an error: the result is then false.
// A comment that continues in further volumes is read from them; ui asks
// for a missing one (nullptr: nobody to ask, the comment is then lost).
bool ReadArchiveComment(ArchiveReader& reader, GrowArray<uint8_t>& text, ExtractUi* ui = nullptr);

// Unpacks the data of the service sub-block that the reader has just read
// (reader.Service; the file stands just after its header) into data, or,
// when output is given, into that file instead. True when the data was
// unpacked and its CRC matched. An encrypted sub-block is decrypted with
// password (nullptr: reader.OptionsPassword) and passed over silently when
// that is empty. Afterwards the file stands where the data ended; the caller
// goes on with SeekToNextBlock. Data that continues in the next volume is
// followed there, the reader then stands in that volume; ui as for
// ReadArchiveComment.
bool UnpackServiceBlock(ArchiveReader& reader, GrowArray<uint8_t>* data, DiskFile* output,
                        const char* password = nullptr, ExtractUi* ui = nullptr);
