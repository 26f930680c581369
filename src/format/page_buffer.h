// A heap buffer that starts on a page boundary, for the bulk copies of a run.
//
// Copies with `rep movsb`, which zlib's window update compiles to and which kernels use
// between a caller's buffer and the file cache, slow down about twentyfold on some
// processors (AMD Zen among them) when the target lies 1 to 31 bytes past the source
// modulo 4 KiB. Two heap blocks land at such offsets by chance; page-aligned buffers (and
// page-aligned file offsets) keep the distance at a whole number of pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace sfx {

inline constexpr std::size_t kPageSize = 4096;

// The first page boundary at or after address.
inline std::uint8_t* PageAligned(std::uint8_t* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  return reinterpret_cast<std::uint8_t*>((at + kPageSize - 1) & ~(kPageSize - 1));
}

class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(std::size_t size) { Reserve(size); }

  // At least size bytes; a smaller buffer is replaced (its bytes are not kept).
  void Reserve(std::size_t size) {
    if (size <= m_size) return;
    m_storage.reset(new std::uint8_t[size + kPageSize - 1]);
    m_data = PageAligned(m_storage.get());
    m_size = size;
  }

  std::uint8_t* data() { return m_data; }
  std::size_t size() const { return m_size; }

 private:
  std::unique_ptr<std::uint8_t[]> m_storage;
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

}  // namespace sfx
