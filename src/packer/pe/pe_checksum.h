// The PE image checksum (the optional header's CheckSum field), as the packer's writer
// computes it while the packed image is written.
#pragma once

#include <cstdint>
#include <span>

namespace sfx::pack {

// Computed incrementally over the bytes of the file as they are written; the checksum field
// itself must be written as zeros.
class PeChecksum {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  std::uint32_t Finish(std::uint64_t fileSize) const;

 private:
  std::uint64_t m_sum = 0;
  bool m_odd = false;
  std::uint8_t m_low = 0;
};

}  // namespace sfx::pack
