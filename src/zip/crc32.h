// CRC-32 as ZIP, zlib and PNG define it (reflected, polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sfx {

// The CRC of the bytes so far extended by size more bytes; 0 begins, as with zlib's crc32.
// On processors with carry-less multiplication, runs of 64 bytes and more are folded 64
// bytes a step (about ten times as fast as a table); the rest goes by the table.
std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

// The same, a byte a step by the table alone: the path of processors without carry-less
// multiplication, and the reference the folding is checked against.
std::uint32_t Crc32ByTable(std::uint32_t crc, const void* data, std::size_t size);

// Whether Crc32 folds on this processor.
bool Crc32Folds();

}  // namespace sfx
