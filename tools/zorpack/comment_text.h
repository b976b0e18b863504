// The comment as installer writers keep it, a UTF-8 text file, turned into
// the form the module reads: the ANSI code page (Windows-1252), or UTF-16
// for texts that code page cannot hold.
#pragma once
#include <string>

#include "tools/zorpack/name_encoding.h"

namespace zorpack {

// False with *error naming the line and the character when a character has
// no form in the ANSI code page. A leading byte-order mark is dropped.
bool CommentToAnsi(const Bytes& utf8, Bytes* ansi, std::string* error);
// UTF-16 little-endian, without a byte-order mark.
Bytes CommentToUtf16(const Bytes& utf8);

}  // namespace zorpack
