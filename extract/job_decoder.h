// The decoder of compressed entries for one extraction job: the LZ decoder
// (with its PPM blocks and filters) reading and writing through the job's
// packed stream. It lives as long as the job, so that solid entries keep
// its window, tables and model from one entry to the next. A decoder whose
// buffers the heap refused ends the run with "Not enough memory" here, as
// soon as it is made.
#pragma once
#include "unpack/entry_decoder.h"
#include "unpack/lz_decoder.h"
#include "unpack/packed_stream.h"

class JobDecoder : private LzInput, private LzOutput {
 public:
  explicit JobDecoder(PackedStream& stream);
  ~JobDecoder() override;
  EntryDecoder* Get() { return Decoder; }

 private:
  JobDecoder(const JobDecoder&) = delete;
  JobDecoder& operator=(const JobDecoder&) = delete;
  int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
  void WriteUnpacked(const uint8_t* data, uint32_t count) override;
  bool Cancelled() override;

  PackedStream& Stream;
  LzDecoder* Decoder;
};
