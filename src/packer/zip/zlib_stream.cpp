// The deflater's blocks, deflated by the workers and joined in order with one checksum made of
// the blocks' own, and the shared inflate loop over a file.
#include "packer/zip/zlib_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "packer/base/error.h"
#include "zip/crc32.h"
#include "zip/zlib_inflater.h"

namespace sfx::pack {

namespace {

// zlib's own header for a stream of this level: CMF 0x78 (deflate, 32 KiB window), FLEVEL as
// deflate sets it, no preset dictionary, and the check bits.
std::array<std::uint8_t, 2> ZlibHeader(int level) {
  const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (0x78u << 8) | (flevel << 6);
  header += 31 - header % 31;
  return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

}  // namespace

struct Deflater::Block {
  std::vector<std::uint8_t> input;
  std::vector<std::uint8_t> dictionary;  // empty for the first block
  std::vector<std::uint8_t> output;
  std::uint32_t check = 0;
  int level = 9;
  DeflateFormat format = DeflateFormat::kZlib;
  bool last = false;

  // Runs on a worker: raw deflate of the input, ended by a sync flush (an empty stored block
  // that brings the stream to a byte boundary), or for the last block by the end marker.
  void Deflate() {
    z_stream s{};
    const int rc =
        deflateInit2(&s, level, Z_DEFLATED, kRawDeflateWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) Fail(std::string("cannot set up deflate: ") + zError(rc));
    struct End {
      z_stream& s;
      ~End() { deflateEnd(&s); }
    } end{s};
    if (!dictionary.empty())
      deflateSetDictionary(&s, dictionary.data(), static_cast<uInt>(dictionary.size()));
    output.resize(deflateBound(&s, input.size()) + 16);
    s.next_in = input.data();
    s.avail_in = static_cast<uInt>(input.size());
    std::size_t produced = 0;
    for (;;) {
      s.next_out = output.data() + produced;
      s.avail_out = static_cast<uInt>(output.size() - produced);
      const int step = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
      if (step == Z_STREAM_ERROR) Fail("deflate failed");
      produced = output.size() - s.avail_out;
      if (last ? step == Z_STREAM_END : s.avail_in == 0 && s.avail_out != 0) break;
      output.resize(output.size() * 2);
    }
    output.resize(produced);
    check =
        format == DeflateFormat::kZlib
            ? static_cast<std::uint32_t>(adler32(1, input.data(), static_cast<uInt>(input.size())))
            : Crc32(0, input.data(), input.size());
    dictionary = {};
  }
};

Deflater::Deflater(OrderedWork& work, int level, DeflateFormat format, Out out)
    : m_work(work),
      m_level(level),
      m_format(format),
      m_out(std::move(out)),
      m_check(format == DeflateFormat::kZlib ? 1 : 0) {
  if (level < kMinDeflateLevel || level > kMaxDeflateLevel)
    Fail("deflate level " + std::to_string(level) + ": give a level from " +
         std::to_string(kMinDeflateLevel) + " to " + std::to_string(kMaxDeflateLevel));
  if (format == DeflateFormat::kZlib) {
    const auto header = ZlibHeader(level);
    m_out(header);
    m_outBytes += header.size();
  }
}

Deflater::~Deflater() = default;

void Deflater::Write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // A full block goes out only once more input follows it: the stream's last block always
    // carries the end marker, so an input of exactly one block is one block.
    if (m_pending.size() == kDeflateBlock) Submit(false);
    const std::size_t take = std::min(bytes.size(), kDeflateBlock - m_pending.size());
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.begin() + take);
    m_in += take;
    bytes = bytes.subspan(take);
  }
}

void Deflater::Submit(bool last) {
  auto block = std::make_shared<Block>();
  block->input = std::move(m_pending);
  block->dictionary = std::move(m_dictionary);
  block->level = m_level;
  block->format = m_format;
  block->last = last;
  m_pending = {};
  m_dictionary = {};
  if (!last) m_dictionary.assign(block->input.end() - kDeflateWindow, block->input.end());
  m_lastTicket = m_work.Submit([block] { block->Deflate(); }, [this, block] { Deliver(*block); });
}

void Deflater::Deliver(const Block& block) {
  m_out(block.output);
  m_outBytes += block.output.size();
  const auto length = static_cast<z_off_t>(block.input.size());
  m_check = m_format == DeflateFormat::kZlib
                ? static_cast<std::uint32_t>(adler32_combine(m_check, block.check, length))
                : static_cast<std::uint32_t>(crc32_combine(m_check, block.check, length));
  if (block.last && m_format == DeflateFormat::kZlib) {
    const std::uint8_t trailer[4] = {
        static_cast<std::uint8_t>(m_check >> 24), static_cast<std::uint8_t>(m_check >> 16),
        static_cast<std::uint8_t>(m_check >> 8), static_cast<std::uint8_t>(m_check)};
    m_out(trailer);
    m_outBytes += sizeof trailer;
  }
}

void Deflater::Close() {
  if (m_closed) return;
  Submit(true);
  m_closed = true;
}

void Deflater::Finish() {
  Close();
  m_work.DeliverThrough(m_lastTicket);
}

bool Deflater::Done() const { return m_closed && m_work.Delivered(m_lastTicket); }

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
