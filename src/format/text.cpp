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

namespace {

// 10^0 to 10^19, the powers of ten below 2^64.
struct PowersOfTen {
  std::uint64_t value[20];
  constexpr PowersOfTen() : value() {
    value[0] = 1;
    for (int i = 1; i < 20; ++i) value[i] = value[i - 1] * 10;
  }
};
constexpr PowersOfTen kPowersOfTen;

}  // namespace

// Digit by digit from the highest power of ten, by subtraction: a 64-bit division would link
// the runtime's long-division helpers into the 32-bit stub.
Text Decimal(std::uint64_t n) {
  int power = 19;
  while (power > 0 && kPowersOfTen.value[power] > n) --power;
  Text digits;
  digits.reserve(power + 1);
  for (; power >= 0; --power) {
    char16_t digit = u'0';
    while (n >= kPowersOfTen.value[power]) {
      n -= kPowersOfTen.value[power];
      ++digit;
    }
    digits += digit;
  }
  return digits;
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
