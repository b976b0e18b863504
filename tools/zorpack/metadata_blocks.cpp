/*
 * Collects command-line requests to attach a security descriptor or a named stream to an entry,
 * keyed by the entry's name with '\' separators. The writer calls AddAfter once it has stored an
 * entry. The matching requests then have their data files read and written as service blocks, and
 * are marked used so that Unmatched can report requests whose entry never came.
 */
#include "tools/zorpack/metadata_blocks.h"

#include <algorithm>
#include <cstdio>

#include "tools/zorpack/file_bytes.h"
#include "tools/zorpack/name_encoding.h"

namespace zorpack {
namespace {

// Requests are matched to stored names by plain string equality, so the option's '/' separators
// are turned into '\' first.
std::string WithBackslashes(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace

bool MetadataBlocks::AddAclOption(const std::string& argument) {
  size_t equals = argument.find('=');
  // Rejects a missing '=', an empty entry and an empty file name: "a/b=d.bin" gives entry "a\b"
  // and file "d.bin".
  if (equals == std::string::npos || equals == 0 || equals + 1 == argument.size()) return false;
  Request r;
  r.Entry = WithBackslashes(argument.substr(0, equals));
  r.File = argument.substr(equals + 1);
  Requests.push_back(r);
  return true;
}

bool MetadataBlocks::AddStreamOption(const std::string& argument) {
  // Entry names hold no ':'; the stream name may (to store names that the
  // extractor must refuse), but no '='.
  size_t colon = argument.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  // The first '=' after the colon ends the stream name, so "x:s=f" gives stream ":s", while "x:=f"
  // is accepted with the name ":" alone.
  size_t equals = argument.find('=', colon);
  if (equals == std::string::npos || equals + 1 == argument.size()) return false;
  Request r;
  r.Entry = WithBackslashes(argument.substr(0, colon));
  r.Stream = true;
  r.StreamName = u":" + DecodeUtf8(argument.substr(colon + 1, equals - colon - 1));
  r.File = argument.substr(equals + 1);
  Requests.push_back(r);
  return true;
}

bool MetadataBlocks::AddAfter(ArchiveWriter& writer, const std::string& name, const SubBlockStyle& style,
                              std::string* error) {
  // Streams before the descriptor: a descriptor may take away the write
  // access that the extractor needs for the streams.
  std::vector<Request*> order;
  // Two passes keep each kind in the order given. Used is not checked, so a name passed to a later
  // call gets its blocks written again.
  for (Request& r : Requests)
    if (r.Entry == name && r.Stream) order.push_back(&r);
  for (Request& r : Requests)
    if (r.Entry == name && !r.Stream) order.push_back(&r);
  for (Request* request : order) {
    Request& r = *request;
    Bytes data;
    if (!ReadWholeFile(r.File, &data)) {
      *error = "cannot read " + r.File;
      return false;
    }
    EntryOptions o;
    o.Name = r.Stream ? "STM" : "ACL";
    o.Attributes = 0;
    if (r.Stream) o.ServiceData = ArchiveWriter::StreamNameData(r.StreamName);
    if (style.NewPacker) o.Packing = style.NewPacker();
    if (style.Encrypted) {
      o.Encrypted = true;
      o.NeededVersion = style.NeededVersion;
    }
    writer.AddService(o, data);
    r.Used = true;
  }
  return true;
}

std::vector<std::string> MetadataBlocks::Unmatched() const {
  std::vector<std::string> names;
  for (const Request& r : Requests)
    if (!r.Used) names.push_back(r.Entry);
  return names;
}

}  // namespace zorpack
