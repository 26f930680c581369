// Reads of the inflated archive: from the kept tail, from the window, or inflated anew.
#include "rtl/inflated_source.h"

#include <algorithm>
#include <cstring>

#include "rtl/stream_copy.h"

namespace sfx {

namespace {
constexpr std::size_t kWindowBytes = 64 * 1024;
// A read at least this long at the stream's position is inflated straight into the caller's
// buffer: entry data, which is read once, in order.
constexpr std::size_t kDirectBytes = 8 * 1024;
}  // namespace

InflatedSource::InflatedSource(InflateStream& inflater, std::uint64_t length, std::size_t tailBytes)
    : m_inflater(inflater),
      m_length(length),
      m_tailStart(length - std::min<std::uint64_t>(length, tailBytes)),
      m_tail(static_cast<std::size_t>(length - m_tailStart)) {}

std::uint32_t InflatedSource::Write(const void* buffer, std::uint32_t size) {
  const std::uint64_t end = m_written + size;
  if (end > m_tailStart) {
    const std::uint64_t from = std::max(m_written, m_tailStart);
    std::memcpy(m_tail.data() + (from - m_tailStart),
                static_cast<const std::uint8_t*>(buffer) + (from - m_written),
                static_cast<std::size_t>(end - from));
  }
  m_written = end;
  return size;
}

bool InflatedSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset > m_length || n > m_length - offset) return false;
  if (n == 0) return true;  // the reader's empty reads come with no buffer
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::uint64_t end = offset + n;
  if (end > m_tailStart) {
    const std::uint64_t from = std::max(offset, m_tailStart);
    std::memcpy(out + (from - offset), m_tail.data() + (from - m_tailStart),
                static_cast<std::size_t>(end - from));
    n = static_cast<std::size_t>(from - offset);
  }
  return n == 0 || ReadForward(offset, out, n);
}

bool InflatedSource::ReadForward(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
  if (offset < m_windowStart) {
    m_inflater.Reset();
    m_windowStart = 0;
    m_windowLength = 0;
    ++m_restarts;
  }
  m_window.Reserve(kWindowBytes);
  while (n > 0) {
    const std::uint64_t at = m_windowStart + m_windowLength;  // the stream's position
    if (offset < at) {
      const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(n, at - offset));
      std::memcpy(out, m_window.data() + (offset - m_windowStart), k);
      out += k;
      offset += k;
      n -= k;
    } else if (offset == at && n >= kDirectBytes) {
      // The bytes before the tail are there: the first pass inflated them.
      ReadBuffer(m_inflater, out, static_cast<std::uint32_t>(n));
      m_windowStart = offset + n;
      m_windowLength = 0;
      return true;
    } else {
      // The next window; the bytes up to offset are inflated and passed over.
      const std::uint32_t got = m_inflater.Read(m_window.data(), kWindowBytes);
      if (got == 0) return false;
      m_windowStart = at;
      m_windowLength = got;
    }
  }
  return true;
}

}  // namespace sfx
