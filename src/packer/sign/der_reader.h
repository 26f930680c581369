// DER values (ITU-T X.690) read out of untrusted bytes, each value's tag and length checked
// against what holds it before its contents are touched. What Authenticode signatures use:
// tags of one byte and definite lengths of at most four bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::pack::der {

inline constexpr std::uint8_t kTagInteger = 0x02;
inline constexpr std::uint8_t kTagOctetString = 0x04;
inline constexpr std::uint8_t kTagObjectId = 0x06;
inline constexpr std::uint8_t kTagSequence = 0x30;
inline constexpr std::uint8_t kTagSet = 0x31;
inline constexpr std::uint8_t kTagExplicit0 = 0xA0;  // [0], constructed

inline constexpr std::uint8_t kTagNumberMask = 0x1F;  // all ones: the number follows
inline constexpr std::uint8_t kLengthLongForm = 0x80;
inline constexpr std::uint8_t kMaxLengthBytes = 4;

struct Value {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> contents;
};

// Reads the values that follow one another in bytes (the contents of a constructed value).
// A value that is cut short, of an indefinite length or with a tag of several bytes fails,
// naming what was read.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

  bool AtEnd() const { return m_at == m_bytes.size(); }
  Value Next(const std::string& what);
  // The next value, which must carry tag.
  Value Expect(std::uint8_t tag, const std::string& what);
  // The next value when it carries tag; nothing read otherwise.
  bool NextIs(std::uint8_t tag) const { return !AtEnd() && m_bytes[m_at] == tag; }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// An object identifier's contents in dotted form ("2.16.840.1.101.3.4.2.1"), for messages;
// one with an arc of more than 56 bits is shown as its bytes in hexadecimal. An empty one, or
// one cut short inside an arc, fails, naming what was read.
std::string ObjectIdText(std::span<const std::uint8_t> contents, const std::string& what);

// The contents of the object identifier dotted names; identifiers are compared by these.
std::vector<std::uint8_t> ObjectIdBytes(std::string_view dotted);

}  // namespace sfx::pack::der
