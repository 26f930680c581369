// Entry-name decoding and the safety check of relative paths.
#include "format/zip_names.h"

#include <array>
#include <vector>

#include "format/utf.h"

namespace sfx {
namespace {

// IBM code page 437 as Windows maps it (MultiByteToWideChar with code page 437).
// Kept in rows of eight, as the code page is usually printed.
// clang-format off
constexpr std::array<char16_t, 256> kCp437 = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007,
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F,
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017,
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F,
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

char16_t Cp437ToUtf16(unsigned char byte) { return kCp437[byte]; }

Text DecodeEntryName(std::string_view bytes, bool utf8) {
  if (utf8) return Utf8ToUtf16(bytes);
  Text name;
  name.reserve(bytes.size());
  for (char b : bytes) name.push_back(kCp437[static_cast<unsigned char>(b)]);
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
