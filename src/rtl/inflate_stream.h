// A zlib (RFC 1950, or raw RFC 1951) decompression stream over bytes held in memory, such as a
// resource view, which it reads but does not own. Read yields what inflates; zlib's errors become
// failures worded by zError.
#pragma once

#include <cstdint>
#include <span>

#include "rtl/stream_copy.h"
#include "zip/zlib_inflater.h"

namespace sfx {

class InflateStream : public ReadStream {
 public:
  // inflateInit2 with windowBits (a raw stream with kRawDeflateWindowBits); a failure to
  // set up throws Failure.
  InflateStream(const std::uint8_t* data, std::uint64_t size, int windowBits = kZlibWindowBits);
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;

  // Inflates up to size bytes into buffer and says how many it placed: fewer than asked
  // only at the stream's end or where the input runs out, 0 when nothing more comes.
  std::uint32_t Read(void* buffer, std::uint32_t size) override;
  // Back to the start of the input, with a fresh inflater state (inflateReset).
  void Reset();
  // Inflates from the current position to the end and says how many bytes that gave. Where
  // the input runs out before the stream's end it stops there, and Ended() says so.
  std::uint64_t SkipToEnd();
  // Whether the stream's end marker has been inflated: a stream without it is cut short.
  bool Ended() const { return m_ended; }

 private:
  std::span<const std::uint8_t> NextSlice();

  ZlibInflater m_inflater;
  const std::uint8_t* m_data;
  std::uint64_t m_size;
  std::uint64_t m_fed = 0;  // input bytes handed to zlib so far
  bool m_ended = false;     // Z_STREAM_END seen
};

}  // namespace sfx
