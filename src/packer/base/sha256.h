// SHA-256 (FIPS 180-4) over bytes fed in pieces: the digest a package manager's manifest
// names a published installer by.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "packer/base/file_io.h"

namespace sfx::pack {

class Sha256 {
 public:
  Sha256();
  void Add(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> m_state;
  std::array<std::uint8_t, 64> m_buffer{};
  std::size_t m_buffered = 0;
  std::uint64_t m_length = 0;
};

// The file's digest as 64 upper-case hexadecimal digits.
std::string FileSha256(InputFile& file);

}  // namespace sfx::pack
