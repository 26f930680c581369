// zlib in both directions over files: the deflater that makes SFXZIPDATA (zlib format) and
// deflated entries (raw deflate), and the inflater that reads SFXZIPDATA back for checks.
// Both move bounded pieces, so no payload is ever held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "packer/base/file_io.h"

namespace sfx::pack {

// Where a producer of bytes (the ZIP writer) puts them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

enum class DeflateFormat { kZlib, kRaw };

class Deflater : public ByteSink {
 public:
  Deflater(OutputFile& out, int level, DeflateFormat format);
  ~Deflater() override;
  void Write(std::span<const std::uint8_t> bytes) override;
  // Ends the stream; nothing may be written after it.
  void Finish();
  std::uint64_t BytesIn() const { return m_in; }

 private:
  void Pump(int flush);
  struct State;
  std::unique_ptr<State> m_state;
  OutputFile& m_out;
  std::uint64_t m_in = 0;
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
