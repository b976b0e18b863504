// The decoder of compressed entries as the extraction job sees it. It pulls
// packed bytes with PackedStream::ReadPacked and pushes decoded bytes with
// PackedStream::WriteUnpacked; its output is observed only through the
// stream (bytes written, UnpackedCrc).
#pragma once
#include "platform/types.h"
#include "unpack/unpack_hook.h"

class EntryDecoder {
 public:
  virtual ~EntryDecoder() {}
  // Unpacked size of the next entry; bytes decoded beyond it are not written.
  virtual void SetEntrySize(int64_t size) = 0;
  // Decodes one entry. version: the entry's unpack version (only the ones
  // the decoder knows decode; others return at once having written nothing).
  // solid: keep the state left by the previous entry. Damaged data still
  // finishes; a refused allocation or a stop from the stream's hook comes
  // back as the result, and decoding went no further.
  virtual UnpackResult DecodeEntry(uint8_t version, bool solid) = 0;
};
