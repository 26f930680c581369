// zlib's deflate driven in pieces of kIoPiece bytes, and the shared inflate loop over a file.
#include "packer/zip/zlib_stream.h"

#include <zlib.h>

#include <vector>

#include "packer/base/error.h"
#include "zip/zlib_inflater.h"

namespace sfx::pack {

struct Deflater::State {
  z_stream stream{};
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kIoPiece);
  bool finished = false;
};

Deflater::Deflater(OutputFile& out, int level, DeflateFormat format)
    : m_state(std::make_unique<State>()), m_out(out) {
  const int windowBits = format == DeflateFormat::kZlib ? 15 : -15;
  const int rc =
      deflateInit2(&m_state->stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) Fail(std::string("cannot set up deflate: ") + zError(rc));
}

Deflater::~Deflater() { deflateEnd(&m_state->stream); }

void Deflater::Pump(int flush) {
  z_stream& s = m_state->stream;
  for (;;) {
    s.next_out = m_state->out.data();
    s.avail_out = static_cast<uInt>(m_state->out.size());
    const int rc = deflate(&s, flush);
    if (rc == Z_STREAM_ERROR) Fail("deflate failed");
    m_out.Write(std::span(m_state->out.data(), m_state->out.size() - s.avail_out));
    if (flush == Z_FINISH ? rc == Z_STREAM_END : s.avail_out != 0) return;
  }
}

void Deflater::Write(std::span<const std::uint8_t> bytes) {
  z_stream& s = m_state->stream;
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < kIoPiece ? bytes.size() : kIoPiece;
    s.next_in = const_cast<Bytef*>(bytes.data());
    s.avail_in = static_cast<uInt>(piece);
    Pump(Z_NO_FLUSH);
    m_in += piece;
    bytes = bytes.subspan(piece);
  }
}

void Deflater::Finish() {
  if (m_state->finished) return;
  m_state->stream.avail_in = 0;
  Pump(Z_FINISH);
  m_state->finished = true;
}

struct Inflater::State {
  ZlibInflater inflater{kZlibWindowBits};
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(kIoPiece);
};

Inflater::Inflater(InputFile& in, std::uint64_t offset, std::uint64_t length)
    : m_state(std::make_unique<State>()), m_in(in), m_next(offset), m_end(offset + length) {
  const ZlibInflater& inflater = m_state->inflater;
  if (!inflater.Ready()) {
    Fail(std::string("cannot set up inflate: ") + ZlibInflater::CodeText(inflater.Code()));
  }
}

Inflater::~Inflater() = default;

std::uint64_t Inflater::TrailingBytes() const {
  return m_state->inflater.PendingInput() + (m_end - m_next);
}

std::size_t Inflater::Read(std::span<std::uint8_t> bytes) {
  if (m_ended) return 0;
  ZlibInflater& inflater = m_state->inflater;
  std::size_t produced = 0;
  const auto outcome = inflater.Inflate(bytes, produced, [&]() -> std::span<const std::uint8_t> {
    const std::uint64_t left = m_end - m_next;
    if (left == 0) Fail("the compressed archive ends before its zlib stream does");
    const std::size_t piece = left < kIoPiece ? static_cast<std::size_t>(left) : kIoPiece;
    m_in.ReadAt(m_next, std::span(m_state->in.data(), piece));
    m_next += piece;
    return {m_state->in.data(), piece};
  });
  switch (outcome) {
    case ZlibInflater::Outcome::kEnded: m_ended = true; break;
    case ZlibInflater::Outcome::kNeedsDictionary:
      Fail("the compressed archive asks for a preset dictionary");
    case ZlibInflater::Outcome::kDamaged: {
      const char* message = inflater.Message();
      Fail(std::string("the compressed archive does not inflate: ") +
           (message ? message : ZlibInflater::CodeText(inflater.Code())));
    }
    case ZlibInflater::Outcome::kFull:
    case ZlibInflater::Outcome::kInputEnded: break;
  }
  return produced;
}

}  // namespace sfx::pack
