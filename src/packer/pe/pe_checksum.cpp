// The image checksum: 16-bit words added with end-around carry, plus the file's length.
#include "packer/pe/pe_checksum.h"

namespace sfx::pack {

void PeChecksum::Add(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  if (m_odd && !bytes.empty()) {
    m_sum += static_cast<std::uint32_t>(m_low) | (static_cast<std::uint32_t>(bytes[0]) << 8);
    m_odd = false;
    i = 1;
  }
  std::uint64_t sum = m_sum;
  for (; i + 1 < bytes.size(); i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i]) | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
    if (sum >> 32) sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
  }
  if (i < bytes.size()) {
    m_low = bytes[i];
    m_odd = true;
  }
  m_sum = sum;
}

std::uint32_t PeChecksum::Finish(std::uint64_t fileSize) const {
  std::uint64_t sum = m_sum + (m_odd ? m_low : 0);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + fileSize);
}

}  // namespace sfx::pack
