// The archive that a zlib stream inflates to, read at offsets without ever being written out:
// its last bytes are held in memory, and the rest is inflated again from the stream, going
// forward. A read behind what the stream has passed starts it afresh from its beginning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/page_buffer.h"
#include "rtl/inflate_stream.h"
#include "rtl/stream.h"
#include "zip/byte_source.h"

namespace sfx {

class InflatedSource final : public ByteSource, public WriteStream {
 public:
  // Held in memory: the end record, the longest comment and a central directory of some
  // 40,000 entries, so that the reader meets the directory without another pass.
  static constexpr std::size_t kTailBytes = 4 << 20;

  // length is the archive's: the stream's first length bytes. inflater is not owned. Before
  // the first read, the archive is written to the source once, whole and in order (the
  // source keeps the last tailBytes), and inflater set back to its stream's start.
  InflatedSource(InflateStream& inflater, std::uint64_t length, std::size_t tailBytes = kTailBytes);

  std::uint32_t Write(const void* buffer, std::uint32_t size) override;

  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override { return m_length; }
  // How often a read went back and the stream started afresh.
  std::uint32_t Restarts() const { return m_restarts; }

 private:
  bool ReadForward(std::uint64_t offset, std::uint8_t* out, std::size_t n);

  InflateStream& m_inflater;
  std::uint64_t m_length;
  std::uint64_t m_tailStart;
  PageBuffer m_tail;
  std::uint64_t m_written = 0;
  // The stream's last window of bytes, for the small reads of local headers and entries.
  PageBuffer m_window;
  std::uint64_t m_windowStart = 0;  // where m_window begins in the archive
  std::size_t m_windowLength = 0;   // the stream stands at m_windowStart + m_windowLength
  std::uint32_t m_restarts = 0;
};

}  // namespace sfx
