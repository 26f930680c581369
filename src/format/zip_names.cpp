// Entry-name decoding and the safety check of relative paths.
#include "format/zip_names.h"

#include <array>
#include <vector>

#include "format/utf.h"

namespace sfx {
namespace {

// IBM code page 437 as Windows maps it (MultiByteToWideChar with code page 437), bytes
// 0x80 to 0xFF; below them it is ASCII, each byte its own character. Kept in rows of eight,
// as the code page is usually printed.
// clang-format off
constexpr std::array<char16_t, 128> kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

constexpr char16_t kDelimiter = u'\\';

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsDeviceDigit(char16_t c) {
  return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// Windows treats the part before the first '.', trailing blanks dropped, as the device name.
bool IsReservedDeviceName(std::u16string_view component) {
  std::u16string_view base = component.substr(0, component.find(u'.'));
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  for (std::u16string_view name : {u"CON", u"PRN", u"AUX", u"NUL"}) {
    if (EqualAsciiNoCase(base, name)) return true;
  }
  if (base.size() != 4 || !IsDeviceDigit(base[3])) return false;
  const std::u16string_view stem = base.substr(0, 3);
  return EqualAsciiNoCase(stem, u"COM") || EqualAsciiNoCase(stem, u"LPT");
}

Text HexUnit(char16_t c) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  Text text = u"U+";
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(c >> shift) & 0xF];
  return text;
}

// The reason a character may not stand in a path, or empty.
Text CharacterProblem(char16_t c) {
  if (c < 0x20) return u"it holds the control character " + HexUnit(c);
  switch (c) {
    case u'"':
    case u'<':
    case u'>':
    case u'|':
    case u':':
    case u'*':
    case u'?': return u"it holds the character '" + Text(1, c) + u"', which no file name may hold";
    default: return {};
  }
}

Text ComponentProblem(std::u16string_view component) {
  if (component == u"..") return u"it leads out of the extraction folder";
  if (component.back() == u'.' || component.back() == u' ') {
    return u"its part " + Quoted(component) + u" ends in a dot or a blank";
  }
  if (IsReservedDeviceName(component)) {
    return u"its part " + Quoted(component) + u" is a reserved device name";
  }
  return {};
}

}  // namespace

char16_t Cp437ToUtf16(unsigned char byte) {
  return byte < 0x80 ? char16_t{byte} : kCp437Upper[byte - 0x80];
}

Text DecodeEntryName(std::string_view bytes, bool utf8) {
  if (utf8) return Utf8ToUtf16(bytes);
  Text name;
  name.reserve(bytes.size());
  for (char b : bytes) name.push_back(Cp437ToUtf16(static_cast<unsigned char>(b)));
  return name;
}

Text DisplayName(Text name) {
  for (char16_t& c : name) {
    if (c < 0x20) c = u'\uFFFD';
  }
  return name;
}

Text QuotedName(const Text& name) { return Quoted(DisplayName(name)); }

Text ToBackslashes(Text path) {
  for (char16_t& c : path) {
    if (c == u'/') c = kDelimiter;
  }
  return path;
}

EntryPathCheck CheckEntryPath(const Text& relative) {
  EntryPathCheck check;
  if (!relative.empty() && relative.front() == kDelimiter) {
    check.problem = u"it is an absolute path";
    return check;
  }
  if (relative.size() >= 2 && IsAsciiLetter(relative[0]) && relative[1] == u':') {
    check.problem = u"it is an absolute path with a drive letter";
    return check;
  }
  for (char16_t c : relative) {
    check.problem = CharacterProblem(c);
    if (!check.problem.empty()) return check;
  }
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find(kDelimiter, start);
    if (end == Text::npos) end = relative.size();
    const std::u16string_view component(relative.data() + start, end - start);
    if (!component.empty() && component != u".") {
      check.problem = ComponentProblem(component);
      if (!check.problem.empty()) {
        check.parentStep = component == u"..";
        check.path.clear();
        return check;
      }
      check.path.append(component);
      if (end < relative.size()) check.path += kDelimiter;
    }
    start = end + 1;
  }
  return check;
}

EntryPathCheck EntryLandingPath(const Text& name, const std::optional<Text>& unicodePath) {
  return CheckEntryPath(ToBackslashes(unicodePath.value_or(name)));
}

}  // namespace sfx
