// Control characters and malformed UTF-8 found and escaped, code point by code point.
#include "packer/base/terminal_text.h"

#include <cstdint>

namespace sfx::pack {

namespace {

// The code point at text[at] and its length in bytes; length 0 for bytes that are not a
// well-formed UTF-8 sequence (overlong forms, surrogates and values past U+10FFFF included).
struct CodePoint {
  std::uint32_t value = 0;
  std::size_t length = 0;
};

CodePoint Decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {};
  std::uint32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  return {value, length};
}

bool IsControl(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string Escape(std::uint32_t c) {
  static const char kDigits[] = "0123456789abcdef";
  return std::string("\\u00") + kDigits[c >> 4] + kDigits[c & 0xF];
}

}  // namespace

std::string EscapeForTerminal(std::string_view utf8, bool keepNewlines) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const CodePoint c = Decode(utf8, at);
    if (c.length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++at;
      continue;
    }
    if (IsControl(c.value) && !(keepNewlines && c.value == '\n'))
      out += Escape(c.value);
    else
      out.append(utf8.substr(at, c.length));
    at += c.length;
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const CodePoint c = Decode(bytes, at);
    if (c.length == 0) return false;
    at += c.length;
  }
  return true;
}

std::optional<std::string> UnshowableText(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const CodePoint c = Decode(utf8, at);
    if (c.length == 0) return "is not valid UTF-8";
    if (IsControl(c.value)) return "holds the control character " + Escape(c.value);
    at += c.length;
  }
  return std::nullopt;
}

}  // namespace sfx::pack
