// Little-endian fields of untrusted bytes (a stub's headers, a record), read with every
// offset checked against the buffer, and written into buffers the packer builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "packer/base/error.h"

namespace sfx::pack {

// Reads fields at offsets inside one buffer; any field that would reach past the end fails
// with a message naming what was read, so a truncated structure never reads garbage.
class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> bytes, std::string what)
      : m_bytes(bytes), m_what(std::move(what)) {}

  std::size_t Size() const { return m_bytes.size(); }
  bool Holds(std::uint64_t offset, std::uint64_t length) const {
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
  }
  void Require(std::uint64_t offset, std::uint64_t length) const {
    if (!Holds(offset, length)) Fail(m_what + " is cut short");
  }
  std::uint8_t U8(std::uint64_t offset) const {
    Require(offset, 1);
    return m_bytes[offset];
  }
  std::uint16_t U16(std::uint64_t offset) const {
    Require(offset, 2);
    return static_cast<std::uint16_t>(m_bytes[offset] | (m_bytes[offset + 1] << 8));
  }
  std::uint32_t U32(std::uint64_t offset) const {
    Require(offset, 4);
    return static_cast<std::uint32_t>(U16(offset)) |
           (static_cast<std::uint32_t>(U16(offset + 2)) << 16);
  }
  std::uint64_t U64(std::uint64_t offset) const {
    return U32(offset) | (static_cast<std::uint64_t>(U32(offset + 4)) << 32);
  }
  std::span<const std::uint8_t> Bytes(std::uint64_t offset, std::uint64_t length) const {
    Require(offset, length);
    return m_bytes.subspan(offset, length);
  }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::string m_what;
};

// Builds a little-endian structure by appending fields, or patches fields already placed.
class ByteWriter {
 public:
  std::vector<std::uint8_t>& Data() { return m_data; }
  const std::vector<std::uint8_t>& Data() const { return m_data; }
  std::size_t Size() const { return m_data.size(); }

  void U8(std::uint8_t v) { m_data.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void Append(std::span<const std::uint8_t> bytes) {
    m_data.insert(m_data.end(), bytes.begin(), bytes.end());
  }
  void Append(std::string_view bytes) { m_data.insert(m_data.end(), bytes.begin(), bytes.end()); }
  void Zeros(std::size_t count) { m_data.resize(m_data.size() + count, 0); }
  void PadTo(std::size_t alignment) {
    while (m_data.size() % alignment != 0) U8(0);
  }
  void PutU16(std::size_t at, std::uint16_t v) {
    m_data.at(at) = static_cast<std::uint8_t>(v);
    m_data.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
  }
  void PutU32(std::size_t at, std::uint32_t v) {
    PutU16(at, static_cast<std::uint16_t>(v));
    PutU16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }

 private:
  std::vector<std::uint8_t> m_data;
};

// Patches fields of a buffer the packer owns (a copy of the stub's headers).
inline void PutU16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t v) {
  if (at + 2 > bytes.size()) Fail("internal: field outside its buffer");
  bytes[at] = static_cast<std::uint8_t>(v);
  bytes[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t v) {
  PutU16(bytes, at, static_cast<std::uint16_t>(v));
  PutU16(bytes, at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace sfx::pack
