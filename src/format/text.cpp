// The shared text helpers.
#include "format/text.h"

namespace sfx {

Text Quoted(std::u16string_view text) {
  Text quoted;
  quoted.reserve(text.size() + 2);
  quoted += u'"';
  quoted += text;
  quoted += u'"';
  return quoted;
}

Text Decimal(std::uint64_t n) {
  char16_t digits[20];  // 2^64 has 20 digits
  std::size_t first = sizeof digits / sizeof digits[0];
  do {
    digits[--first] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  return Text(digits + first, digits + sizeof digits / sizeof digits[0]);
}

Text FoldAsciiCase(Text text) {
  for (char16_t& c : text) c = FoldAscii(c);
  return text;
}

bool EqualAsciiNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace sfx
