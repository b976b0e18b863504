// Moving an archive reader on to the next volume of its set: the next
// volume's name is derived from the current one (both naming schemes), the
// user is asked for the file when it cannot be found, and the reader is
// placed on the block where reading goes on.
#pragma once
#include "archive/archive_reader.h"
#include "extract/extract_ui.h"
#include "platform/types.h"
#include "unpack/packed_stream.h"

// Closes the reader's volume and opens the next one. stream: the packed
// stream whose entry (or service sub-block) continues there, or nullptr
// between entries. ui asks for a missing volume and hears of the switch;
// nullptr: nothing is asked, a missing volume fails.
//
// With a split entry the reader ends on the continuing header, positioned
// at its data, and the stream's per-volume counters describe the new part;
// otherwise on the first block of the new volume. A file that is not the
// continuation (another set's volume, a first volume, an entry of another
// name, size, time or method) counts as missing. On failure, after "The
// required volume is absent", the reader is back on the previous volume
// exactly where it was.
bool SwitchVolume(ArchiveReader& reader, PackedStream* stream, ExtractUi* ui);
