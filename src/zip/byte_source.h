// Read-at access to a sequence of bytes: what the ZIP reader reads an archive through, so the
// launcher can give it a file of the host and the packer a plain file or a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace sfx {

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Fills buffer with the n bytes at offset; false when they are not all there.
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
  virtual std::uint64_t Size() = 0;
};

// Bytes held by the caller, for tests and for an archive already in memory.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override { return m_bytes.size(); }

 private:
  std::span<const std::uint8_t> m_bytes;
};

// A window over another source, so the many small reads of headers cost one read of the
// source per window; reads larger than the window go straight through.
class BufferedByteSource final : public ByteSource {
 public:
  static constexpr std::size_t kDefaultWindow = 64 * 1024;

  explicit BufferedByteSource(ByteSource& inner, std::size_t window = kDefaultWindow);
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override { return m_size; }

 private:
  bool Fill(std::uint64_t offset);

  ByteSource& m_inner;
  std::uint64_t m_size;
  std::vector<std::uint8_t> m_window;
  std::uint64_t m_windowOffset = 0;
  std::size_t m_windowLength = 0;
};

}  // namespace sfx
