// A bounds-checked view of untrusted little-endian bytes: sub-views are taken only where they
// fit (offsets checked for overflow), and a field outside the view reads as absent, never
// beyond the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sfx {

class LeView {
 public:
  LeView() = default;
  explicit LeView(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  std::size_t Size() const { return m_bytes.size(); }
  bool Has(std::size_t offset, std::size_t n) const {
    return offset <= m_bytes.size() && n <= m_bytes.size() - offset;
  }
  std::optional<LeView> Sub(std::size_t offset, std::size_t n) const {
    if (!Has(offset, n)) return std::nullopt;
    return LeView(m_bytes.subspan(offset, n));
  }
  // Fields read as 0 outside the view; callers take a sub-view of the record's fixed size
  // first, so inside it every field is there.
  std::uint16_t U16(std::size_t offset) const {
    if (!Has(offset, 2)) return 0;
    return static_cast<std::uint16_t>(m_bytes[offset] | m_bytes[offset + 1] << 8);
  }
  std::uint32_t U32(std::size_t offset) const {
    if (!Has(offset, 4)) return 0;
    return static_cast<std::uint32_t>(U16(offset)) | static_cast<std::uint32_t>(U16(offset + 2))
                                                         << 16;
  }
  std::uint8_t U8(std::size_t offset) const { return Has(offset, 1) ? m_bytes[offset] : 0; }
  std::span<const std::uint8_t> Bytes() const { return m_bytes; }
  std::string_view Chars() const {
    return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
  }

 private:
  std::span<const std::uint8_t> m_bytes;
};

}  // namespace sfx
