// VS_VERSIONINFO blocks: each a length, a value length, a type (1: text, 0: binary), a
// NUL-terminated UTF-16 key, padding to 32 bits, the value, then child blocks each on a
// 32-bit boundary; a block's length covers its children but not the padding after it.
#include "packer/pe/pe_version.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "format/utf.h"
#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_image.h"

namespace sfx::pack {

namespace {

// Builds a version resource as nested blocks and reads one back. For writing, Begin starts a block
// with a zero length and returns its position, and End fills the length in once the children are
// there, so pairs must close innermost first. For reading, ReadBlock turns the bytes into a tree
// of views on the caller's buffer, from which DecodeVersionResource copies the numbers and
// strings. Encoding and parsing end in Fail on bad input, while decoding returns nothing and can
// give a reason.
inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedStrucVersion = 0x00010000;
inline constexpr std::uint32_t kFixedFileFlagsMask = 0x3F;
inline constexpr std::uint32_t kOsNtWindows32 = 0x00040004;
inline constexpr std::uint32_t kFileTypeApp = 1;
// The thirteen 32-bit fields that EncodeVersionResource writes: 13 * 4 = 52 bytes.
inline constexpr std::uint16_t kFixedSize = 52;
inline constexpr std::uint16_t kTypeBinary = 0, kTypeText = 1;
inline constexpr std::uint32_t kBlockHeader = 6;

// valueLength counts bytes for a binary value and UTF-16 units for text; the caller passes it in
// the right unit.
std::size_t Begin(ByteWriter& w, std::u16string_view key, std::uint16_t valueLength,
                  std::uint16_t type) {
  // The padding comes before start is taken, so it counts for the parent's length but not for this
  // block's.
  w.PadTo(4);
  const std::size_t start = w.Size();
  w.U16(0);
  w.U16(valueLength);
  w.U16(type);
  for (const char16_t c : key) w.U16(c);
  w.U16(0);
  w.PadTo(4);
  return start;
}

// Must run before anything is written after the block. The "Translation" block has 6 header bytes,
// 24 for the key with its NUL, 2 of padding and 4 of value, so 36 goes into its length field.
void End(ByteWriter& w, std::size_t start) {
  if (w.Size() - start > 0xFFFF) Fail("the version information is too long (64 KiB at most)");
  w.PutU16(start, static_cast<std::uint16_t>(w.Size() - start));
}

std::uint32_t High(const std::array<std::uint16_t, 4>& p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | p[1];
}
std::uint32_t Low(const std::array<std::uint16_t, 4>& p) {
  return static_cast<std::uint32_t>(p[2]) << 16 | p[3];
}

// Language 0x0409 with code page 1200 (0x04B0) gives "040904b0".
std::u16string TableKey(std::uint16_t language, std::uint16_t codePage) {
  char key[16];
  std::snprintf(key, sizeof key, "%04x%04x", language, codePage);
  return Utf8ToUtf16(key);
}

// A block read back: its key, value bytes and children, every length checked.
struct Block {
  std::u16string key;
  std::uint16_t valueLength = 0;
  std::uint16_t type = 0;
  // A view into the bytes given to ReadBlock, so a Block must not outlive them.
  std::span<const std::uint8_t> value;  // from the value's start to the first child
  std::vector<Block> children;
};

// bytes may run on past the block; its own length sets the limit. The usual nesting is root 0,
// StringFileInfo 1, table 2, string 3, and the depth limit keeps crafted input from exhausting the
// stack.
std::optional<Block> ReadBlock(std::span<const std::uint8_t> bytes, int depth) {
  const ByteReader r(bytes, "version block");
  if (depth > 4 || !r.Holds(0, kBlockHeader)) return std::nullopt;
  const std::uint16_t length = r.U16(0);
  // The minimum of 6 also makes the child loop below advance at every step.
  if (length < kBlockHeader || length > bytes.size()) return std::nullopt;
  Block b;
  b.valueLength = r.U16(2);
  b.type = r.U16(4);
  std::uint64_t at = kBlockHeader;
  for (;; at += 2) {
    if (at + 2 > length) return std::nullopt;
    const char16_t c = r.U16(at);
    if (c == 0) break;
    b.key.push_back(c);
  }
  at = AlignUp(at + 2, 4);
  // A text length of 5 means 10 bytes. A value that claims more than the block holds is cut at the
  // block's end rather than refused.
  const std::uint64_t valueBytes = b.type == kTypeText ? 2ull * b.valueLength : b.valueLength;
  const std::uint64_t valueEnd = std::min<std::uint64_t>(at + valueBytes, length);
  // Aligning after the key can step past the end of the block; valueEnd - at would then wrap, so
  // the value stays empty.
  if (at <= length) b.value = bytes.subspan(at, valueEnd - at);
  // A remainder too short for a header is ignored as padding. A child of length 33 moves the
  // position on by 36.
  for (std::uint64_t child = AlignUp(valueEnd, 4); child + kBlockHeader <= length;) {
    auto c = ReadBlock(bytes.subspan(child, length - child), depth + 1);
    if (!c) return std::nullopt;
    child = AlignUp(child + r.U16(child), 4);
    b.children.push_back(std::move(*c));
  }
  return b;
}

// Stops at the first NUL or at the end of the value; an odd last byte is dropped.
std::string TextOf(std::span<const std::uint8_t> value) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(value[i] | value[i + 1] << 8);
    if (c == 0) break;
    text.push_back(c);
  }
  return Utf16ToUtf8(text);
}

}  // namespace

VersionNumber ParseVersionNumber(const std::string& text, const std::string& option) {
  VersionNumber v;
  v.text = text;
  std::size_t part = 0, digits = 0;
  std::uint32_t value = 0;
  // Runs one step past the text, so that its end closes the last number as a dot would. Parts not
  // given stay 0: "1.2" gives 1, 2, 0, 0.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      // No digits means an empty text or an empty part, as in "1..2". The test for part 4 keeps a
      // fifth number from being written past the array.
      if (digits == 0 || part == 4)
        Fail(option + " " + text + ": give one to four numbers, each 0 to 65535, with '.' between");
      v.parts[part++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = 0;
    } else if (text[i] >= '0' && text[i] <= '9' && digits < 6) {
      value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
      ++digits;
      // Tested after each digit, so value is at most 65535 * 10 + 9 here and cannot overflow.
      if (value > 0xFFFF) Fail(option + " " + text + ": each number must be 0 to 65535");
    } else {
      Fail(option + " " + text + ": give one to four numbers, each 0 to 65535, with '.' between");
    }
  }
  return v;
}

std::string VersionText(const std::array<std::uint16_t, 4>& p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

// A version not given is encoded as zeros in the fixed fields. The strings come just from
// info.strings; none is derived from the numbers.
std::vector<std::uint8_t> EncodeVersionResource(const VersionInfo& info) {
  const auto file = info.fileVersion ? info.fileVersion->parts : std::array<std::uint16_t, 4>{};
  const auto product =
      info.productVersion ? info.productVersion->parts : std::array<std::uint16_t, 4>{};
  ByteWriter w;
  const std::size_t root = Begin(w, u"VS_VERSION_INFO", kFixedSize, kTypeBinary);
  for (const std::uint32_t field :
       {kFixedSignature, kFixedStrucVersion, High(file), Low(file), High(product), Low(product),
        kFixedFileFlagsMask, 0u, kOsNtWindows32, kFileTypeApp, 0u, 0u, 0u})
    w.U32(field);
  const std::size_t stringInfo = Begin(w, u"StringFileInfo", 0, kTypeText);
  const std::size_t table = Begin(w, TableKey(info.language, info.codePage), 0, kTypeText);
  for (const auto& [key, value] : info.strings) {
    const std::u16string text = Utf8ToUtf16(value);
    // Tested before the cast below, which would otherwise cut the length to 16 bits.
    if (text.size() + 1 > 0xFFFF) Fail("the version string " + key + " is too long");
    // The length counts the NUL and is in units: "1.2" gives 4.
    const std::size_t s =
        Begin(w, Utf8ToUtf16(key), static_cast<std::uint16_t>(text.size() + 1), kTypeText);
    for (const char16_t c : text) w.U16(c);
    w.U16(0);
    End(w, s);
  }
  End(w, table);
  End(w, stringInfo);
  const std::size_t varInfo = Begin(w, u"VarFileInfo", 0, kTypeText);
  // The value is the language and code page as two 16-bit words, the same pair that names the
  // string table, so a reader can find the table from it.
  const std::size_t translation = Begin(w, u"Translation", 4, kTypeBinary);
  w.U16(info.language);
  w.U16(info.codePage);
  End(w, translation);
  End(w, varInfo);
  End(w, root);
  return std::move(w.Data());
}

// The result holds copies, so bytes may go away afterwards. why is left untouched on success.
std::optional<DecodedVersion> DecodeVersionResource(std::span<const std::uint8_t> bytes,
                                                    std::string* why) {
  const auto malformed = [why](const std::string& reason) -> std::optional<DecodedVersion> {
    if (why) *why = reason;
    return std::nullopt;
  };
  const auto root = ReadBlock(bytes, 0);
  if (!root)
    return malformed("its blocks' lengths and keys do not fit in its " +
                     std::to_string(bytes.size()) + " bytes");
  if (root->key != u"VS_VERSION_INFO")
    return malformed("its first block is \"" + Utf16ToUtf8(root->key) + "\", not VS_VERSION_INFO");
  if (root->value.size() < kFixedSize)
    return malformed("it has no fixed file information (VS_FIXEDFILEINFO)");
  const ByteReader fixed(root->value, "the fixed version information");
  if (fixed.U32(0) != kFixedSignature)
    return malformed("its fixed file information lacks the signature 0xFEEF04BD");
  DecodedVersion v;
  // Undoes High and Low: 0x00010002 and 0x00030004 become 1, 2, 3, 4.
  const auto parts = [&](std::uint64_t at) {
    return std::array<std::uint16_t, 4>{static_cast<std::uint16_t>(fixed.U32(at) >> 16),
                                        static_cast<std::uint16_t>(fixed.U32(at)),
                                        static_cast<std::uint16_t>(fixed.U32(at + 4) >> 16),
                                        static_cast<std::uint16_t>(fixed.U32(at + 4))};
  };
  v.fileVersion = parts(8);
  v.productVersion = parts(16);
  for (const Block& child : root->children) {
    if (child.key != u"StringFileInfo" || child.children.empty()) continue;
    // Further string tables in the same StringFileInfo are not read.
    const Block& table = child.children.front();
    const std::string key = Utf16ToUtf8(table.key);
    // std::stoul throws on text that is not a number, so the key is checked first. With another
    // key the strings are still read, and language and codePage stay empty.
    if (key.size() == 8 && std::all_of(key.begin(), key.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0;
        })) {
      v.language = static_cast<std::uint16_t>(std::stoul(key.substr(0, 4), nullptr, 16));
      v.codePage = static_cast<std::uint16_t>(std::stoul(key.substr(4), nullptr, 16));
    }
    for (const Block& s : table.children)
      v.strings.emplace_back(Utf16ToUtf8(s.key), TextOf(s.value));
  }
  return v;
}

}  // namespace sfx::pack
