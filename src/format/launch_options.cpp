// Reading and writing the launch options resource, every field checked before it is taken.
#include "format/launch_options.h"

#include <utility>

#include "format/le_view.h"

namespace sfx {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  PutU16(out, static_cast<std::uint16_t>(value));
  PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutText(std::vector<std::uint8_t>& out, std::uint16_t tag, const Text& text) {
  PutU16(out, tag);
  PutU16(out, static_cast<std::uint16_t>(2 * (text.size() + 1)));
  for (const char16_t unit : text) PutU16(out, unit);
  PutU16(out, 0);
}

// One to kProgressDelayDigits decimal digits, as the writer writes them: no leading zero.
bool ReadDelay(const Text& digits, std::uint32_t& value) {
  const std::size_t count = digits.size();
  if (count == 0 || count > kProgressDelayDigits || (count > 1 && digits[0] == u'0')) return false;
  value = 0;
  for (const char16_t digit : digits) {
    if (digit < u'0' || digit > u'9') return false;
    value = value * 10 + static_cast<std::uint32_t>(digit - u'0');
  }
  return true;
}

}  // namespace

OptionsDamage ParseLaunchOptions(std::span<const std::uint8_t> bytes, LaunchOptions& options) {
  const LeView view(bytes);
  const std::size_t size = view.Size();
  if (size < kOptionsHeaderSize) return OptionsDamage::kShort;
  if (view.U32(0) != kOptionsVersion) return OptionsDamage::kVersion;
  const std::uint32_t stated = view.U32(4);
  if (size < stated || stated < kOptionsHeaderSize) return OptionsDamage::kShort;
  if (size > stated || size > kOptionsMaxSize) return OptionsDamage::kLong;
  options.flags = view.U32(8);
  if ((options.flags & ~kOptionKnownFlags) != 0) return OptionsDamage::kUnknownFlags;
  bool haveRunArguments = false, haveDelay = false;
  for (std::size_t at = kOptionsHeaderSize; at < size;) {
    // A header cut short reads as length 0 and runs past the end.
    const std::uint16_t tag = view.U16(at);
    const std::size_t length = view.U16(at + 2);
    at += kOptionsFieldHeaderSize;
    if (at > size || length > size - at) return OptionsDamage::kField;
    // The units are read through the view, as little-endian pairs of bytes wherever the
    // resource lies: its bytes promise no alignment.
    const std::size_t count = length / 2;  // with the NUL
    Text text;
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t unit = view.U16(at + 2 * i);
      if (unit == 0) break;
      text += unit;
    }
    at += length;
    if (length % 2 != 0 || text.size() + 1 != count) return OptionsDamage::kText;
    if (tag == kFieldRunArguments && !haveRunArguments) {
      haveRunArguments = true;
      options.runArguments = std::move(text);
    } else if (tag == kFieldQuietSwitch) {
      if (text.empty()) return OptionsDamage::kText;
      options.AddQuietSwitch(text);
    } else if (tag == kFieldProgressDelay && options.Progress() && !haveDelay) {
      haveDelay = true;
      if (!ReadDelay(text, options.progressDelayMs)) return OptionsDamage::kText;
    } else if (tag == kFieldProgressTitle && options.Progress() && options.progressTitle.empty()) {
      if (text.empty()) return OptionsDamage::kText;
      options.progressTitle = std::move(text);
    } else {
      // Unknown, a field given twice, or a window's field without the window.
      return OptionsDamage::kField;
    }
  }
  // The window's delay comes with the window, as the writer gives it.
  return options.Progress() && !haveDelay ? OptionsDamage::kField : OptionsDamage::kNone;
}

std::vector<Text> QuietSwitchList(const LaunchOptions& options) {
  std::vector<Text> list;
  const Text& all = options.quietSwitches;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find(u'\0', at);
    list.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return list;
}

std::vector<std::uint8_t> EncodeLaunchOptions(const LaunchOptions& options) {
  std::vector<std::uint8_t> out;
  PutU32(out, kOptionsVersion);
  PutU32(out, 0);  // the size, once known
  PutU32(out, options.flags);
  if (!options.runArguments.empty()) PutText(out, kFieldRunArguments, options.runArguments);
  for (const Text& token : QuietSwitchList(options)) PutText(out, kFieldQuietSwitch, token);
  if (options.Progress()) {
    PutText(out, kFieldProgressDelay, Decimal(options.progressDelayMs));
    if (!options.progressTitle.empty()) PutText(out, kFieldProgressTitle, options.progressTitle);
  }
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

}  // namespace sfx
