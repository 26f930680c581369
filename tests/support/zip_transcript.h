// What the ZIP reader makes of an archive, as one text: its refusal, or every entry's name,
// fields, local header and data (or the failure of each). Two byte sources of one archive
// that give the same transcript are read alike by everything above the reader.
#pragma once

#include <string>

#include "zip/byte_source.h"

namespace sfx::test {

std::string ZipTranscript(ByteSource& source);

}  // namespace sfx::test
