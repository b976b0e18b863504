// Multi-volume sets: the blocks of one ArchiveWriter laid out over volumes
// of a given size. Each volume is a complete archive (marker, main header
// marked as a volume, blocks, an end block that says whether another volume
// follows); an entry's or a sub-block's data that does not fit is split, the
// parts marked as continuing, each part but the last checked by the CRC of
// its own packed bytes.
#pragma once
#include <string>
#include <vector>

#include "tools/zorpack/writer.h"

namespace zorpack {

struct VolumeOptions {
  uint64_t VolumeSize = 0;    // bytes per volume file, the module included in the first
  bool OldNaming = false;     // numbers in the extension (setup.z00) instead of
                              // before it (setup.part2.zor)
  long BadPartCrc = -1;       // damage the check of this part (counted over the set
                              // from 0, parts that continue only), for tests
};

// The volumes of the writer's blocks (its end block is replaced by each
// volume's own). The first volume carries the writer's module prefix.
std::vector<Bytes> BuildVolumes(const ArchiveWriter& writer, const VolumeOptions& options);

// The file names of count volumes, the first being first. False (with a
// reason) when the scheme cannot number the name.
bool VolumeFileNames(const std::string& first, bool oldNaming, size_t count,
                     std::vector<std::string>* names, std::string* error);

// BuildVolumes and VolumeFileNames, then every volume written.
bool SaveVolumes(const ArchiveWriter& writer, const std::string& first, const VolumeOptions& options,
                 std::string* error);

}  // namespace zorpack
