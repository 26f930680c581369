// Build's version options made the fields of one version resource.
#include "packer/commands/version_options.h"

#include <algorithm>

#include "format/text.h"
#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/base/terminal_text.h"

namespace sfx::pack {

namespace {

// Any base other than 16 is read as decimal. Comparing ranges directly keeps the result
// independent of the locale and of whether char is signed.
bool IsDigit(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The caller must have passed c through IsDigit first; other characters give meaningless values.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds upper case to lower, so 'F' (0x46) becomes 'f' (0x66) and gives 5 + 10
  // = 15.
  return (c | 0x20) - 'a' + 10;
}

// The result points into the constant table, so it stays valid for the whole run; null means the
// key is not one of the usual ones.
const VersionStringKey* KeyNamed(const std::string& key) {
  for (const VersionStringKey& k : kVersionStringKeys)
    if (key == k.key) return &k;
  return nullptr;
}

using Strings = std::vector<std::pair<std::string, std::string>>;

// The option a string came from, for a refusal that names it.
std::string OptionOf(const std::string& key) {
  const VersionStringKey* known = KeyNamed(key);
  // FileVersion and ProductVersion have a null option in the table, and a std::string must not be
  // built from null, so they are reported under --version-string too.
  return known && known->option ? known->option : "--version-string";
}

// Windows shows the strings as they are, and finds one by its key in a path of keys that
// '\' separates: neither may hold what the system cannot show or find.
void CheckShowable(const std::string& key, const std::string& value) {
  // The key is checked before anything else because the two later messages print it.
  if (const auto problem = UnshowableText(key)) Fail(OptionOf(key) + ": the key " + *problem);
  if (key.find('\\') != std::string::npos)
    Fail(OptionOf(key) + " " + key + "=...: a key may not hold '\\', which Windows reads as a " +
         "separator between keys");
  if (const auto problem = UnshowableText(value))
    Fail(OptionOf(key) + ": the value of " + key + " " + *problem);
}

void CheckGivenKeys(const Strings& given) {
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i].first.empty()) Fail("a version string needs a name (KEY=VALUE)");
    CheckShowable(given[i].first, given[i].second);
    // Comparing only with earlier entries tests each pair once, and the message names the later
    // spelling: ProductName followed by productname is refused as productname.
    for (std::size_t j = 0; j < i; ++j)
      if (EqualAsciiNoCase(Utf8ToUtf16(given[i].first), Utf8ToUtf16(given[j].first)))
        Fail("the version string " + given[i].first + " is given twice");
  }
}

// Null means not given, while a string given as empty still yields a pointer. The pointer is into
// strings and lasts only while that vector is unchanged.
const std::string* Find(const Strings& strings, const std::string& key) {
  for (const auto& [k, value] : strings)
    if (k == key) return &value;
  return nullptr;
}

// A key's value where no option gives it; nothing where it has no default.
std::optional<std::string> DefaultOf(VersionDefault fallback, const Strings& given,
                                     const VersionInfo& info, const fs::path& out) {
  switch (fallback) {
    case VersionDefault::kNone: return std::nullopt;
    case VersionDefault::kProductSetup: {
      // This looks in the given strings, not in info.strings, because FileDescription precedes
      // ProductName in the table and the product is not yet there when this runs.
      const std::string* product = Find(given, "ProductName");
      return product ? *product + " Setup" : "Setup";
    }
    case VersionDefault::kOutputName: return ShowPath(out.filename());
    case VersionDefault::kFileVersion:
      if (!info.fileVersion) return std::nullopt;
      return info.fileVersion->text;
    case VersionDefault::kProductVersion:
      if (!info.productVersion) return std::nullopt;
      return info.productVersion->text;
  }
  return std::nullopt;
}

}  // namespace

std::string VersionStringHelp(const VersionStringKey& key) {
  const std::string name = key.key;
  switch (key.fallback) {
    case VersionDefault::kProductSetup: return name + " (default: \"PRODUCT Setup\")";
    case VersionDefault::kOutputName: return name + " (default: the name of --out)";
    default: return name;
  }
}

std::optional<std::uint32_t> NumberOptionValue(const std::string& text, std::uint32_t limit) {
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused at the
  // 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const int base = hex ? 16 : 10;
  const std::string digits = hex ? text.substr(2) : text;
  std::uint64_t value = 0;
  const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [&](char c) {
    if (!IsDigit(c, base)) return false;
    // Clamping to limit + 1 remembers that the value was too large without letting long input
    // overflow. With limit 65535, "999999" reaches 99999, is held at 65536, and after the last
    // digit is held there again. The 64-bit type leaves room for limit + 1 even at the largest
    // 32-bit limit.
    value = std::min<std::uint64_t>(value * base + DigitValue(c), std::uint64_t(limit) + 1);
    return true;
  });
  if (!valid || value > limit) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::uint32_t ParseNumberOption(const std::string& text, std::uint32_t limit,
                                const std::string& option) {
  const std::optional<std::uint32_t> value = NumberOptionValue(text, limit);
  if (!value)
    Fail(option + " " + text + ": give a number from 0 to " + std::to_string(limit) +
         ", decimal or hexadecimal after 0x");
  return *value;
}

VersionInfo VersionFrom(const VersionOptions& v, const fs::path& out) {
  VersionInfo info;
  if (!v.language.empty())
    info.language = ParseNumberOption(v.language, 0xFFFF, "--version-language");
  if (!v.codePage.empty())
    info.codePage = ParseNumberOption(v.codePage, 0xFFFF, "--version-codepage");
  if (!v.fileVersion.empty())
    info.fileVersion = ParseVersionNumber(v.fileVersion, "--file-version");
  if (!v.productVersion.empty())
    info.productVersion = ParseVersionNumber(v.productVersion, "--product-version");
  // One given number serves for both; with neither given, both stay empty and their strings are
  // left out. This must come before the loop below, whose defaults read these fields.
  if (!info.productVersion) info.productVersion = info.fileVersion;
  if (!info.fileVersion) info.fileVersion = info.productVersion;

  CheckGivenKeys(v.strings);
  for (const VersionStringKey& key : kVersionStringKeys) {
    // A given string wins even when empty, so an empty value suppresses the default. A FileVersion
    // string given this way changes only the text, not the number in info.fileVersion.
    if (const std::string* value = Find(v.strings, key.key))
      info.strings.emplace_back(key.key, *value);
    else if (auto fallback = DefaultOf(key.fallback, v.strings, info, out))
      info.strings.emplace_back(key.key, *fallback);
  }
  for (const auto& string : v.strings)
    if (!KeyNamed(string.first)) info.strings.push_back(string);
  return info;
}

}  // namespace sfx::pack
