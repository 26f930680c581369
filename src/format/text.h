// The text helpers every layer shares: the text type, quoting for messages, decimal digits
// and ASCII-only letter-case folding. Nothing here touches the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sfx {

using Text = std::u16string;  // UTF-16, as Windows takes it

// text between double quotes, as messages show a path or a name.
Text Quoted(std::u16string_view text);

// n in decimal digits, without sign or leading zeros.
Text Decimal(std::uint64_t n);

// A-Z folded to a-z; every other unit stays as it is.
constexpr char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}
Text FoldAsciiCase(Text text);
// Equal once A-Z are folded.
bool EqualAsciiNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace sfx
