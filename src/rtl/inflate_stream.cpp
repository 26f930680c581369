// The inflate stream over the shared inflate loop.
#include "rtl/inflate_stream.h"

#include <algorithm>
#include <vector>

#include "format/failure.h"
#include "format/utf.h"

namespace sfx {

namespace {
// zlib counts input in 32-bit units; a larger view is handed over in slices.
constexpr std::uint64_t kInputSlice = 1u << 30;

[[noreturn]] void ThrowZlib(int code) {
  // CodeText can give null, hence the fixed fallback wording.
  const char* text = ZlibInflater::CodeText(code);
  throw Failure(Utf8ToUtf16(text != nullptr ? text : "zlib error"));
}
}  // namespace

InflateStream::InflateStream(const std::uint8_t* data, std::uint64_t size, int windowBits)
    : m_inflater(windowBits), m_data(data), m_size(size) {
  if (!m_inflater.Ready()) ThrowZlib(m_inflater.Code());
}

std::span<const std::uint8_t> InflateStream::NextSlice() {
  // A 2.5 GiB view goes out as 1, 1 and 0.5 GiB; after that the span is empty, which marks the end
  // of the input.
  const std::uint64_t slice = std::min(kInputSlice, m_size - m_fed);
  const std::span<const std::uint8_t> input(m_data + m_fed, static_cast<std::size_t>(slice));
  // Counts what was handed over, not what has been inflated, so it is no measure of progress
  // within a slice.
  m_fed += slice;
  return input;
}

std::uint32_t InflateStream::Read(void* buffer, std::uint32_t size) {
  if (m_ended) return 0;
  std::size_t produced = 0;
  const auto outcome = m_inflater.Inflate({static_cast<std::uint8_t*>(buffer), size}, produced,
                                          [this] { return NextSlice(); });
  switch (outcome) {
    // Bytes produced by this last call are still returned below; only the next Read gives 0.
    case ZlibInflater::Outcome::kEnded: m_ended = true; break;
    // There is no dictionary to give: the data cannot be inflated.
    case ZlibInflater::Outcome::kNeedsDictionary:
      throw Failure(u"The compressed data needs a preset dictionary");
    case ZlibInflater::Outcome::kDamaged: ThrowZlib(m_inflater.Code());
    case ZlibInflater::Outcome::kFull:
    // Input that runs out is no failure here: m_ended stays false, and callers must check Ended()
    // to tell a cut stream from a complete one.
    case ZlibInflater::Outcome::kInputEnded: break;
  }
  return static_cast<std::uint32_t>(produced);
}

void InflateStream::Reset() {
  if (!m_inflater.Reset()) ThrowZlib(m_inflater.Code());
  // Makes NextSlice start again from the first input byte, in step with the fresh inflater state.
  m_fed = 0;
  m_ended = false;
}

std::uint64_t InflateStream::SkipToEnd() {
  // Each Read overwrites this buffer, so memory use stays at 64 KiB however much the stream
  // inflates to.
  std::vector<std::uint8_t> scratch(64 * 1024);
  std::uint64_t total = 0;
  while (const std::uint32_t got =
             Read(scratch.data(), static_cast<std::uint32_t>(scratch.size()))) {
    total += got;
  }
  return total;
}

}  // namespace sfx
