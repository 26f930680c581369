// Reading the inflated payload in place: one pass that measures it, an end kept in memory,
// entries inflated again in order.
#include "packer/setup/payload_source.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "format/le_view.h"
#include "packer/base/progress.h"

namespace sfx::pack {

namespace {

constexpr std::size_t kWindow = 256 * 1024;  // kept behind the last read

// Where the central directory begins by the last end record in last, the archive's last
// bytes, when it names a place before the archive's end; else nothing. The reader judges the
// record; this only says which bytes to keep.
std::optional<std::uint64_t> DirectoryStart(const std::vector<std::uint8_t>& last,
                                            std::uint64_t size) {
  for (std::size_t i = last.size() < 22 ? 0 : last.size() - 22 + 1; i-- > 0;) {
    if (std::memcmp(last.data() + i, "PK\x05\x06", 4) != 0) continue;
    const LeView end(std::span(last.data() + i, 22));
    const std::uint64_t offset = end.U32(16);
    if (offset < size) return offset;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

PayloadScan ScanPayload(InputFile& exe, const ResourceData& zipData, std::uint64_t keep) {
  PayloadScan scan;
  Inflater inflater(exe, zipData.offset, zipData.size);
  Progress progress("inflating", keep);
  std::vector<std::uint8_t> piece(kIoPiece);
  for (std::size_t got; (got = inflater.Read(piece)) != 0;) {
    if (scan.result.inflated < keep) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(got, keep - scan.result.inflated));
      scan.last.insert(scan.last.end(), piece.begin(), piece.begin() + n);
      if (scan.last.size() > 2 * kEndSearch)
        scan.last.erase(scan.last.begin(), scan.last.end() - kEndSearch);
      progress.Advance(n);
    }
    scan.result.inflated += got;
  }
  if (scan.last.size() > kEndSearch)
    scan.last.erase(scan.last.begin(), scan.last.end() - kEndSearch);
  scan.result.trailingBytes = inflater.TrailingBytes();
  scan.archiveSize = std::min(keep, scan.result.inflated);
  progress.Done();
  return scan;
}

PayloadSource::PayloadSource(InputFile& exe, const ResourceData& zipData, PayloadScan scan)
    : m_exe(exe), m_zipData(zipData), m_size(scan.archiveSize) {
  m_passes = 1;
  m_tailStart = m_size - scan.last.size();
  m_tail = std::move(scan.last);
  const std::optional<std::uint64_t> directory = DirectoryStart(m_tail, m_size);
  if (!directory || *directory >= m_tailStart) return;
  // The directory reaches back past the bytes kept: one more pass keeps it whole.
  std::vector<std::uint8_t> end(static_cast<std::size_t>(m_size - *directory));
  if (!ReadStream(*directory, end.data(), static_cast<std::size_t>(m_tailStart - *directory)))
    return;
  std::copy(m_tail.begin(), m_tail.end(), end.begin() + (m_tailStart - *directory));
  m_tail = std::move(end);
  m_tailStart = *directory;
  // The entries lie before the directory: the next read starts the stream over.
  m_inflater.reset();
  m_position = m_windowStart = 0;
  std::vector<std::uint8_t>().swap(m_window);
}

PayloadSource::~PayloadSource() = default;

void PayloadSource::Restart() {
  m_inflater.reset();
  m_inflater = std::make_unique<Inflater>(m_exe, m_zipData.offset, m_zipData.size);
  m_position = m_windowStart = 0;
  m_window.clear();
  ++m_passes;
}

// Bytes [offset, offset + n) from the stream, inflating on from where it stands (or from the
// start, for a place behind the window) and keeping kWindow bytes behind offset.
bool PayloadSource::ReadStream(std::uint64_t offset, std::uint8_t* to, std::size_t n) {
  if (!m_inflater || offset < m_windowStart) Restart();
  const std::uint64_t keepFrom = offset > kWindow ? offset - kWindow : 0;
  const auto trim = [&] {
    if (keepFrom < m_windowStart + kWindow) return;  // trimmed in large steps, not every read
    const std::uint64_t drop = std::min(keepFrom, m_position) - m_windowStart;
    m_window.erase(m_window.begin(), m_window.begin() + static_cast<std::ptrdiff_t>(drop));
    m_windowStart += drop;
  };
  trim();
  std::vector<std::uint8_t> piece(kIoPiece);
  while (m_position < offset + n) {
    const std::size_t got = m_inflater->Read(piece);
    if (got == 0) return false;
    m_window.insert(m_window.end(), piece.begin(), piece.begin() + got);
    m_position += got;
    trim();
  }
  std::memcpy(to, m_window.data() + (offset - m_windowStart), n);
  return true;
}

bool PayloadSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset > m_size || n > m_size - offset) return false;
  auto* to = static_cast<std::uint8_t*>(buffer);
  if (offset < m_tailStart) {
    const std::size_t before =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, m_tailStart - offset));
    if (!ReadStream(offset, to, before)) return false;
    to += before;
    offset += before;
    n -= before;
  }
  if (n != 0) std::memcpy(to, m_tail.data() + (offset - m_tailStart), n);
  return true;
}

}  // namespace sfx::pack
