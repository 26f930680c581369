// zlib in both directions: the deflater that makes SFXZIPDATA (zlib format) and deflated
// entries (raw deflate) on every worker, and the inflater that reads SFXZIPDATA back for
// checks. Both move bounded pieces, so no payload is ever held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/base/ordered_work.h"

namespace sfx::pack {

// Where a producer of bytes (the ZIP writer) puts them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

enum class DeflateFormat { kZlib, kRaw };

// The deflater's blocks: each is deflated on its own, with the 32 KiB before it as its
// dictionary, and ends on a byte boundary, so blocks can be deflated at the same time and
// joined. The output depends on the input and the level alone, never on the workers.
inline constexpr std::size_t kDeflateBlock = 256 << 10;
inline constexpr std::size_t kDeflateWindow = 32 << 10;

// The levels zlib offers above storing.
inline constexpr int kMinDeflateLevel = 1;
inline constexpr int kMaxDeflateLevel = 9;

// One deflate stream, made in blocks by the workers of an OrderedWork. The compressed bytes
// go to out in order, on the thread that writes, as the work is delivered; the deflater must
// stay alive until it is Done or the work is abandoned (a failure on the way out).
class Deflater : public ByteSink {
 public:
  using Out = std::function<void(std::span<const std::uint8_t>)>;
  Deflater(OrderedWork& work, int level, DeflateFormat format, Out out);
  ~Deflater() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  // Hands out the last block; nothing may be written after it.
  void Close();
  // Closes, then waits until the whole stream has gone to out.
  void Finish();
  // Closed, and every byte has gone to out.
  bool Done() const;
  std::uint64_t BytesIn() const { return m_in; }
  std::uint64_t BytesOut() const { return m_outBytes; }
  // Of the bytes written, once Done: Adler-32 for zlib (its trailer), CRC-32 for raw (ZIP's).
  std::uint32_t Check() const { return m_check; }

 private:
  struct Block;
  void Submit(bool last);
  void Deliver(const Block& block);

  OrderedWork& m_work;
  int m_level;
  DeflateFormat m_format;
  Out m_out;
  std::vector<std::uint8_t> m_pending;     // the block being filled
  std::vector<std::uint8_t> m_dictionary;  // the last 32 KiB before it
  std::uint64_t m_in = 0;
  std::uint64_t m_outBytes = 0;
  std::uint32_t m_check;
  bool m_closed = false;
  OrderedWork::Ticket m_lastTicket = 0;
};

// Inflates a zlib stream that lies at [offset, offset + length) of a file.
class Inflater {
 public:
  Inflater(InputFile& in, std::uint64_t offset, std::uint64_t length);
  ~Inflater();
  // Fills up to bytes.size() bytes; 0 once the stream has ended. A damaged stream fails
  // with zlib's text; input that ends before the stream does fails as cut short.
  std::size_t Read(std::span<std::uint8_t> bytes);
  bool Ended() const { return m_ended; }
  // Compressed bytes left unread after the end of the stream.
  std::uint64_t TrailingBytes() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
  InputFile& m_in;
  std::uint64_t m_next;
  std::uint64_t m_end;
  bool m_ended = false;
};

}  // namespace sfx::pack
