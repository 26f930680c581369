// Memory and buffered byte sources.
#include "zip/byte_source.h"

#include <algorithm>
#include <cstring>

namespace sfx {

bool MemoryByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset > m_bytes.size() || n > m_bytes.size() - offset) return false;
  if (n != 0) std::memcpy(buffer, m_bytes.data() + offset, n);
  return true;
}

BufferedByteSource::BufferedByteSource(ByteSource& inner, std::size_t window)
    : m_inner(inner), m_size(inner.Size()), m_window(std::max<std::size_t>(window, 1)) {}

bool BufferedByteSource::Fill(std::uint64_t offset) {
  const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(m_window.size(), m_size - offset));
  m_windowLength = 0;
  if (!m_inner.ReadAt(offset, m_window.data(), length)) return false;
  m_windowOffset = offset;
  m_windowLength = length;
  return true;
}

bool BufferedByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset > m_size || n > m_size - offset) return false;
  if (n >= m_window.size()) return m_inner.ReadAt(offset, buffer, n);
  const bool inWindow = offset >= m_windowOffset && offset - m_windowOffset + n <= m_windowLength;
  if (!inWindow && !Fill(offset)) return false;
  if (n != 0) std::memcpy(buffer, m_window.data() + (offset - m_windowOffset), n);
  return true;
}

}  // namespace sfx
