// Tag, length, contents: the length's long form gives the number of length bytes in its low
// seven bits. Every count is checked against the bytes left before it is used.
#include "packer/sign/der_reader.h"

#include <cstdio>

#include "packer/base/error.h"

namespace sfx::pack::der {

Value Reader::Next(const std::string& what) {
  const std::size_t left = m_bytes.size() - m_at;
  if (left < 2) Fail(what + " is cut short");
  const std::uint8_t tag = m_bytes[m_at];
  if ((tag & kTagNumberMask) == kTagNumberMask) Fail(what + " has a tag of several bytes");
  std::size_t at = m_at + 2;
  std::uint64_t length = m_bytes[m_at + 1];
  if (length & kLengthLongForm) {
    const std::size_t count = length & ~kLengthLongForm;
    if (count == 0) Fail(what + " has an indefinite length");
    if (count > kMaxLengthBytes) Fail(what + " has a length of more than four bytes");
    if (m_bytes.size() - at < count) Fail(what + " is cut short");
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | m_bytes[at + i];
    at += count;
  }
  if (length > m_bytes.size() - at)
    Fail(what + " claims " + std::to_string(length) + " bytes, but " +
         std::to_string(m_bytes.size() - at) + " remain");
  m_at = at + static_cast<std::size_t>(length);
  return Value{tag, m_bytes.subspan(at, static_cast<std::size_t>(length))};
}

Value Reader::Expect(std::uint8_t tag, const std::string& what) {
  const Value value = Next(what);
  if (value.tag != tag) {
    char text[64];
    std::snprintf(text, sizeof text, " has the tag 0x%02x, not 0x%02x", value.tag, tag);
    Fail(what + text);
  }
  return value;
}

std::string ObjectIdText(std::span<const std::uint8_t> contents, const std::string& what) {
  if (contents.empty()) Fail(what + " is an empty object identifier");
  if (contents.back() & 0x80) Fail(what + " is an object identifier cut short");
  std::string text;
  std::uint64_t arc = 0;
  bool first = true;
  for (const std::uint8_t byte : contents) {
    if (arc >> 56) {
      static constexpr char kDigits[] = "0123456789abcdef";
      text = "0x";
      for (const std::uint8_t b : contents) text += {kDigits[b >> 4], kDigits[b & 15]};
      return text;
    }
    arc = (arc << 7) | (byte & 0x7F);
    if (byte & 0x80) continue;
    if (first) {
      // The first number holds two arcs: 40 * first + second, the first at most 2.
      const std::uint64_t top = arc < 80 ? arc / 40 : 2;
      text = std::to_string(top) + "." + std::to_string(arc - top * 40);
      first = false;
    } else {
      text += "." + std::to_string(arc);
    }
    arc = 0;
  }
  return text;
}

std::vector<std::uint8_t> ObjectIdBytes(std::string_view dotted) {
  std::vector<std::uint64_t> arcs{0};
  for (const char c : dotted) {
    if (c == '.')
      arcs.push_back(0);
    else
      arcs.back() = arcs.back() * 10 + static_cast<std::uint64_t>(c - '0');
  }
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 1; i < arcs.size(); ++i) {
    const std::uint64_t arc = i == 1 ? arcs[0] * 40 + arcs[1] : arcs[i];
    std::uint8_t groups[10];
    int count = 0;
    std::uint64_t rest = arc;
    do {
      groups[count++] = static_cast<std::uint8_t>(rest & 0x7F);
      rest >>= 7;
    } while (rest != 0);
    while (count > 1) bytes.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    bytes.push_back(groups[0]);
  }
  return bytes;
}

}  // namespace sfx::pack::der
