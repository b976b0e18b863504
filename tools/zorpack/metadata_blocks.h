// The security descriptors ("ACL") and alternate data streams ("STM") that
// zorpack stores as service sub-blocks right after the entry they belong to,
// where the extractor applies them to the file it has just written.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/zorpack/writer.h"

namespace zorpack {

// How the sub-blocks are stored: packed by a packer of their own (they never
// continue the entries' solid stream), encrypted like the entries.
struct SubBlockStyle {
  std::function<std::optional<Packer>()> NewPacker;   // empty or nullopt: stored
  bool Encrypted = false;
  uint8_t NeededVersion = kUnpackVersion;             // with Encrypted: the crypt version
};

class MetadataBlocks {
 public:
  // "ENTRY=FILE": FILE holds a binary self-relative security descriptor.
  bool AddAclOption(const std::string& argument);
  // "ENTRY:NAME=FILE": FILE holds the data of ENTRY's stream NAME (UTF-8;
  // stored with its leading ':').
  bool AddStreamOption(const std::string& argument);

  // Adds the sub-blocks requested for the entry stored as name ('\'
  // separators): its streams, then its descriptor, each kind in the order
  // given. False, with the reason in
  // *error, when a data file cannot be read.
  bool AddAfter(ArchiveWriter& writer, const std::string& name, const SubBlockStyle& style,
                std::string* error);
  // The entries named by requests that no stored entry took.
  std::vector<std::string> Unmatched() const;

 private:
  struct Request {
    std::string Entry;            // '\' separators
    bool Stream = false;
    std::u16string StreamName;    // ':' and the name
    std::string File;
    bool Used = false;
  };
  std::vector<Request> Requests;
};

}  // namespace zorpack
