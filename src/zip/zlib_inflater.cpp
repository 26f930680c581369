// zlib behind the inflate loop.
#include "zip/zlib_inflater.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "format/page_buffer.h"

namespace sfx {
namespace {

// zlib's state and window on page boundaries: every inflate call copies its output into
// the window, from a caller's page-aligned buffer (see format/page_buffer.h). The block's own
// address is kept just before the aligned bytes.
voidpf PageAlignedAlloc(voidpf, uInt items, uInt size) {
  if (size != 0 && items > (std::numeric_limits<std::size_t>::max() - 2 * kPageSize) / size) {
    return Z_NULL;
  }
  void* block = std::malloc(std::size_t{items} * size + kPageSize - 1 + sizeof(void*));
  if (block == nullptr) return Z_NULL;
  std::uint8_t* aligned = PageAligned(static_cast<std::uint8_t*>(block) + sizeof(void*));
  std::memcpy(aligned - sizeof(void*), &block, sizeof block);
  return aligned;
}

void PageAlignedFree(voidpf, voidpf address) {
  if (address == Z_NULL) return;
  void* block = nullptr;
  std::memcpy(&block, static_cast<std::uint8_t*>(address) - sizeof(void*), sizeof block);
  std::free(block);
}

}  // namespace

struct ZlibInflater::State {
  z_stream stream{};
  bool ready = false;
};

ZlibInflater::ZlibInflater(int windowBits) : m_state(std::make_unique<State>()) {
  m_state->stream.zalloc = PageAlignedAlloc;
  m_state->stream.zfree = PageAlignedFree;
  m_code = inflateInit2(&m_state->stream, windowBits);
  m_state->ready = m_code == Z_OK;
}

ZlibInflater::~ZlibInflater() {
  if (m_state->ready) inflateEnd(&m_state->stream);
}

bool ZlibInflater::Ready() const { return m_state->ready; }

const char* ZlibInflater::Message() const { return m_state->stream.msg; }

const char* ZlibInflater::CodeText(int code) { return zError(code); }

std::size_t ZlibInflater::PendingInput() const { return m_state->stream.avail_in; }

bool ZlibInflater::Reset() {
  m_code = inflateReset(&m_state->stream);
  m_state->stream.avail_in = 0;
  return m_code == Z_OK;
}

void ZlibInflater::Feed(std::span<const std::uint8_t> input) {
  // zlib takes the bytes as non-const but only reads them.
  m_state->stream.next_in = const_cast<Bytef*>(input.data());
  m_state->stream.avail_in = static_cast<uInt>(input.size());
}

ZlibInflater::Outcome ZlibInflater::Step(std::span<std::uint8_t> out, std::size_t& produced) {
  z_stream& z = m_state->stream;
  // zlib counts in 32-bit units; a larger output takes more than one step.
  const auto room =
      static_cast<uInt>(std::min<std::size_t>(out.size(), std::numeric_limits<uInt>::max()));
  z.next_out = out.data();
  z.avail_out = room;
  const int rc = inflate(&z, Z_NO_FLUSH);
  produced += room - z.avail_out;
  switch (rc) {
    case Z_OK: return Outcome::kFull;
    case Z_STREAM_END: return Outcome::kEnded;
    // No progress was possible: with room left in out, that means the input has run out.
    case Z_BUF_ERROR: return Outcome::kInputEnded;
    case Z_NEED_DICT: m_code = rc; return Outcome::kNeedsDictionary;
    default: m_code = rc; return Outcome::kDamaged;
  }
}

}  // namespace sfx
