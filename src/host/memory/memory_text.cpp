// Texts of the in-memory host: letter case for names and LCMapString, the system's English
// error texts, wildcards, device names and the names of operations for logs.
#include <cstdio>

#include "format/utf.h"
#include "host/memory/memory_state.h"

namespace sfx {
namespace {

// Ranges where capitals and small letters differ by a fixed offset.
struct CaseRange {
  char16_t first, last;  // capitals
  int offset;            // small = capital + offset
  bool alternating;      // pairs: even capital, odd small (or odd capital when first is odd)
};

// The gaps are deliberate limits: 0x00D7 is the multiplication sign, and 0x03A2 is unassigned, so
// the small final sigma 0x03C2 has no capital here and folds to itself. An alternating range must
// end on the small letter of its last pair, as 0x012F does for 0x0100.
constexpr CaseRange kRanges[] = {
    {u'A', u'Z', 32, false},     {0x00C0, 0x00D6, 32, false}, {0x00D8, 0x00DE, 32, false},
    {0x0100, 0x012F, 1, true},   {0x0132, 0x0137, 1, true},   {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},   {0x0179, 0x017E, 1, true},   {0x0386, 0x0386, 38, false},
    {0x0388, 0x038A, 37, false}, {0x038C, 0x038C, 64, false}, {0x038E, 0x038F, 63, false},
    {0x0391, 0x03A1, 32, false}, {0x03A3, 0x03AB, 32, false}, {0x0400, 0x040F, 80, false},
    {0x0410, 0x042F, 32, false}, {0x0460, 0x0481, 1, true},   {0x048A, 0x04BF, 1, true},
    {0x04C0, 0x04C0, 15, false}, {0x04C1, 0x04CE, 1, true},   {0x04D0, 0x052F, 1, true},
    {0x0531, 0x0556, 48, false}, {0xFF21, 0xFF3A, 32, false},
};

// The caller has already checked that c lies in the range. For the range from 0x0139, 0x0139 is a
// capital (distance 0) and 0x013A a small letter (distance 1).
bool InPair(const CaseRange& r, char16_t c, bool capital) {
  // In alternating ranges the capital has the parity of the range's first unit.
  return ((c - r.first) % 2 == 0) == capital;
}

}  // namespace

char16_t LowerChar(char16_t c, bool turkic) {
  if (turkic && c == u'I') return 0x0131;
  if (c == 0x0130) return u'i';
  // The small letter lies below its capital here, which the table's positive offsets cannot
  // express; UpperChar holds the reverse case.
  if (c == 0x0178) return 0x00FF;
  for (const auto& r : kRanges) {
    if (c < r.first || c > r.last) continue;
    // An alternating range also holds small letters. Without this test 0x0101 would move on to
    // 0x0102, the next capital.
    if (r.alternating && !InPair(r, c, true)) return c;
    return static_cast<char16_t>(c + r.offset);
  }
  return c;
}

// Searches the same table backwards, by shifting each range by its offset to get the span of its
// small letters. A unit without a capital in the table comes back unchanged, including the dotless
// 0x0131.
char16_t UpperChar(char16_t c) {
  if (c == 0x00FF) return 0x0178;
  for (const auto& r : kRanges) {
    const int first = r.first + r.offset;
    const int last = r.last + r.offset;
    if (c < first || c > last) continue;
    const auto capital = static_cast<char16_t>(c - r.offset);
    // The shifted span of an alternating range also covers capitals: 0x0102 gives 0x0101, which is
    // no capital, so 0x0102 stays as it is.
    if (r.alternating && !InPair(r, capital, true)) return c;
    return capital;
  }
  return c;
}

// Works unit by unit, so the key has the length of the name and surrogate pairs stay unfolded.
// Children are stored under this key, so two names that differ only in case meet in one entry.
Text FoldKey(const Text& name) {
  Text key = name;
  for (auto& c : key) c = UpperChar(c);
  return key;
}

Text Hex(std::uint64_t value, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  Text out;
  // The test comes after the body so that 0 yields "0" and not an empty text. Digits arrive lowest
  // first and go to the front: 0x409 adds 9, then 0, then 4.
  do {
    out.insert(out.begin(), static_cast<char16_t>(digits[value % 16]));
    value /= 16;
  } while (value != 0);
  return out;
}

Text Dec(std::uint64_t value) { return Decimal(value); }

Text Widen(const std::string& ascii) { return Utf8ToUtf16(ascii); }

std::string Narrow(const Text& text) { return Utf16ToUtf8(text); }

// The results are literals, so nobody frees them. The texts end in CR LF as the system's own do; a
// caller that wants a bare line has to strip that.
const char* FormatMessageText(std::uint32_t code) {
  switch (code) {
    case 0: return "The operation completed successfully.\r\n";
    case 1: return "Incorrect function.\r\n";
    case 2: return "The system cannot find the file specified.\r\n";
    case 3: return "The system cannot find the path specified.\r\n";
    case 5: return "Access is denied.\r\n";
    case 6: return "The handle is invalid.\r\n";
    case 8: return "Not enough memory resources are available to process this command.\r\n";
    case 18: return "There are no more files.\r\n";
    case 19: return "The media is write protected.\r\n";
    case 32:
      return "The process cannot access the file because it is being used by another "
             "process.\r\n";
    case 38: return "Reached the end of the file.\r\n";
    case 80: return "The file exists.\r\n";
    case 87: return "The parameter is incorrect.\r\n";
    case 112: return "There is not enough space on the disk.\r\n";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.\r\n";
    case 131:
      return "An attempt was made to move the file pointer before the beginning of the "
             "file.\r\n";
    case 145: return "The directory is not empty.\r\n";
    case 183: return "Cannot create a file when that file already exists.\r\n";
    case 206: return "The filename or extension is too long.\r\n";
    case 267: return "The directory name is invalid.\r\n";
    case 1155:
      return "No application is associated with the specified file for this operation.\r\n";
    case 1223: return "The operation was canceled by the user.\r\n";
    case 1400: return "Invalid window handle.\r\n";
    case 1812: return "The specified image file did not contain a resource section.\r\n";
    case 1814: return "The specified resource name cannot be found in the image file.\r\n";
    default: return nullptr;
  }
}

// DOS wildcards as FindFirstFile applies them: '*' any run, '?' any one unit, "*.*" all.
bool WildcardMatch(const Text& pattern, const Text& name) {
  // "*.*" needs its own case because the loop below would demand a dot, and a name such as README
  // has none.
  if (pattern == u"*" || pattern == u"*.*") return true;
  // star is the place of the last '*' in the pattern, and mark the place in name up to which that
  // star has swallowed units.
  std::size_t p = 0, n = 0, star = Text::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != Text::npos) {
      // On a mismatch the last star takes one more unit and the rest of the pattern starts over.
      // With "*AB" on "AAB", B fails against the second A, so the star swallows the first A and AB
      // then matches. Going back to an earlier star is not needed.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Only stars may be left over once the name is used up: "A*" matches "A", but "A?" does not,
  // since '?' must take a unit.
  return p == pattern.size();
}

bool IsDeviceName(const Text& name) {
  Text base = FoldKey(name.substr(0, name.find(u'.')));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL"};
  for (const auto* d : kDevices)
    if (base == d) return true;
  // Windows' ntdll counts the Latin-1 superscripts as digits too: COM¹ is a device, as COM1.
  if (base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT")))
    return (base[3] >= u'1' && base[3] <= u'9') || base[3] == u'\u00B9' || base[3] == u'\u00B2' ||
           base[3] == u'\u00B3';
  return false;
}

const char* HostOpName(HostOp op) {
  static const char* const kNames[] = {
#define SFX_HOST_OP_NAME(name) #name,
      SFX_HOST_OPS(SFX_HOST_OP_NAME)
#undef SFX_HOST_OP_NAME
  };
  // The table is indexed by the value of op, so HostOp must count from 0 in the order of
  // SFX_HOST_OPS. A value past the end gives "?".
  const auto i = static_cast<std::size_t>(op);
  return i < std::size(kNames) ? kNames[i] : "?";
}

const char* HandleKindName(HandleKind kind) {
  switch (kind) {
    case HandleKind::kFile: return "file";
    case HandleKind::kFind: return "find";
    case HandleKind::kResource: return "resource";
    case HandleKind::kProcess: return "process";
    case HandleKind::kThread: return "thread";
    case HandleKind::kMutex: return "mutex";
  }
  // Reached only by a value outside the kinds named above.
  return "?";
}

}  // namespace sfx
