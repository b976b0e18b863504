#include "tools/zorpack/mixed_encoder.h"

#include <algorithm>

#include "platform/format_versions.h"
#include <memory>

MixedEncoder::MixedEncoder(const MixedEncoderOptions& options)
    : Options(options), Lz(options.Lz), Ppm(options.Ppm) {
  if (Options.SegmentSize == 0) Options.SegmentSize = 1;
}

bool MixedEncoder::LooksLikeText(const uint8_t* data, size_t size) const {
  size_t printable = 0;
  for (size_t i = 0; i < size; i++) {
    uint8_t c = data[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r') printable++;
  }
  return printable * 100 >= uint64_t(size) * Options.TextPercent;
}

std::vector<MixedSegment> MixedEncoder::Split(const uint8_t* data, size_t size) const {
  std::vector<MixedSegment> segments;
  for (size_t at = 0; at < size; at += Options.SegmentSize) {
    size_t n = std::min<size_t>(Options.SegmentSize, size - at);
    bool ppm = LooksLikeText(data + at, n);
    if (!segments.empty() && segments.back().Ppm == ppm) {
      segments.back().Size += n;
    } else {
      segments.push_back({at, n, ppm});
    }
  }
  return segments;
}

std::vector<uint8_t> MixedEncoder::Compress(const uint8_t* data, size_t size, bool solid) {
  return Compress(data, size, solid, Split(data, size));
}

std::vector<uint8_t> MixedEncoder::Compress(const uint8_t* data, size_t size, bool solid,
                                            const std::vector<MixedSegment>& segments) {
  Ppm.StartEntry(solid);
  // An empty entry is an LZ entry without items.
  if (segments.empty() || size == 0) {
    Stats_.LzPieces++;
    return Lz.CompressPiece(data, 0, solid, false);
  }
  std::vector<uint8_t> out;
  for (size_t i = 0; i < segments.size(); i++) {
    const MixedSegment& s = segments[i];
    const uint8_t* piece = data + s.Begin;
    const bool last = i + 1 == segments.size();
    if (i > 0 && s.Ppm != segments[i - 1].Ppm) Stats_.Switches++;
    if (s.Ppm) {
      // The decoder must be reading a table block header when the PPM block
      // starts: at the entry's start that takes the old tables' block end.
      if (i == 0) {
        std::vector<uint8_t> seam = Lz.LeaveTables(solid);
        out.insert(out.end(), seam.begin(), seam.end());
      }
      Ppm.BeginBlock(&out, data, size);
      Ppm.EncodeData(piece, s.Size);
      Ppm.EndBlock(last);
      Lz.NoteHistory(piece, s.Size);
      Stats_.PpmPieces++;
    } else {
      // Only the first piece of a non-solid entry starts the LZ side afresh;
      // later pieces continue its window, distances and table history.
      std::vector<uint8_t> packed = Lz.CompressPiece(piece, s.Size, solid || i > 0, !last);
      out.insert(out.end(), packed.begin(), packed.end());
      Ppm.NoteHistory(piece, s.Size);
      Stats_.LzPieces++;
    }
  }
  return out;
}

zorpack::Packer MakeMixedPacker(const MixedEncoderOptions& options) {
  std::shared_ptr<MixedEncoder> encoder = std::make_shared<MixedEncoder>(options);
  zorpack::Packer packer;
  packer.MethodCode = 0x33;
  packer.NeededVersion = kVersionDecoded;
  packer.Pack = [encoder](const zorpack::Bytes& data, bool solid) {
    return encoder->Compress(data.data(), data.size(), solid);
  };
  return packer;
}
