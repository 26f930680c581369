// Moving a counted run of bytes from one stream to another in pieces of at most 61,440
// bytes, so that neither side is ever held whole in memory.
#pragma once

#include <cstdint>

#include "rtl/stream.h"

namespace sfx {

inline constexpr std::uint32_t kCopyPieceSize = 61440;

// All size bytes, with as many calls as it takes; a call that moves nothing throws Failure
// "Stream read error" / "Stream write error".
void ReadBuffer(ReadStream& source, void* buffer, std::uint32_t size);
void WriteBuffer(WriteStream& target, const void* buffer, std::uint32_t size);

// Exactly count bytes, each piece (of at most piece bytes) read completely and then written
// completely.
void CopyStream(ReadStream& source, WriteStream& target, std::uint64_t count,
                std::uint32_t piece = kCopyPieceSize);

}  // namespace sfx
