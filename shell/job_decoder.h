// The decoder of compressed entries for one extraction job.
#pragma once
#include "extract/extract_job.h"
#include "unpack/entry_decoder.h"

class JobDecoder {
 public:
  explicit JobDecoder(ExtractJob& job) {}
  // nullptr until the decoders are attached: compressed entries then report
  // an unknown method.
  EntryDecoder* Get() { return nullptr; }
};
