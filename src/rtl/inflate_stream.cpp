// The inflate stream over zlib.
#include "rtl/inflate_stream.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "format/utf.h"
#include "rtl/failure.h"

namespace sfx {

namespace {
constexpr int kZlibWindowBits = 15;
// zlib counts input in 32-bit units; a larger view is handed over in slices.
constexpr std::uint64_t kInputSlice = 1u << 30;

[[noreturn]] void ThrowZlib(int code) {
  const char* text = zError(code);
  throw Failure(Utf8ToUtf16(text != nullptr ? text : "zlib error"));
}
}  // namespace

struct InflateStream::State {
  z_stream stream{};
};

InflateStream::InflateStream(const std::uint8_t* data, std::uint64_t size)
    : m_state(std::make_unique<State>()), m_data(data), m_size(size) {
  const int rc = inflateInit2(&m_state->stream, kZlibWindowBits);
  if (rc != Z_OK) ThrowZlib(rc);
}

InflateStream::~InflateStream() { inflateEnd(&m_state->stream); }

void InflateStream::Refill() {
  z_stream& z = m_state->stream;
  if (z.avail_in != 0 || m_fed == m_size) return;
  const std::uint64_t slice = std::min(kInputSlice, m_size - m_fed);
  z.next_in = const_cast<Bytef*>(m_data + m_fed);
  z.avail_in = static_cast<uInt>(slice);
  m_fed += slice;
}

std::uint32_t InflateStream::Read(void* buffer, std::uint32_t size) {
  z_stream& z = m_state->stream;
  z.next_out = static_cast<Bytef*>(buffer);
  z.avail_out = size;
  while (z.avail_out > 0 && !m_ended) {
    Refill();
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      m_ended = true;
    } else if (rc == Z_NEED_DICT) {
      // There is no dictionary to give: the data cannot be inflated.
      throw Failure(u"The compressed data needs a preset dictionary");
    } else if (rc == Z_BUF_ERROR) {
      break;  // no progress with the input at hand: the input has run out
    } else if (rc < 0) {
      ThrowZlib(rc);
    }
  }
  return size - z.avail_out;
}

void InflateStream::Reset() {
  const int rc = inflateReset(&m_state->stream);
  if (rc != Z_OK) ThrowZlib(rc);
  m_state->stream.avail_in = 0;
  m_fed = 0;
  m_ended = false;
}

std::uint64_t InflateStream::SkipToEnd() {
  std::vector<std::uint8_t> scratch(64 * 1024);
  std::uint64_t total = 0;
  while (const std::uint32_t got =
             Read(scratch.data(), static_cast<std::uint32_t>(scratch.size()))) {
    total += got;
  }
  return total;
}

}  // namespace sfx
