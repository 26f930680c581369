// The image checksum: 16-bit words added with end-around carry, plus the file's length.
#include "packer/pe/pe_checksum.h"

namespace sfx::pack {

namespace {

std::uint64_t Word(const std::uint8_t* at) {
  return static_cast<std::uint64_t>(at[0]) | (static_cast<std::uint64_t>(at[1]) << 8);
}

}  // namespace

// The sum is kept in 64 bits, which hold 2^48 words before they could overflow, so the
// end-around carry is folded once, in Finish; four words a step keep the loop's tests few.
void PeChecksum::Add(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  if (m_odd && !bytes.empty()) {
    m_sum += static_cast<std::uint64_t>(m_low) | (static_cast<std::uint64_t>(bytes[0]) << 8);
    m_odd = false;
    i = 1;
  }
  std::uint64_t sum = m_sum;
  const std::uint8_t* data = bytes.data();
  for (; i + 8 <= bytes.size(); i += 8)
    sum += Word(data + i) + Word(data + i + 2) + Word(data + i + 4) + Word(data + i + 6);
  for (; i + 1 < bytes.size(); i += 2) sum += Word(data + i);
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
