// Short names: the first six characters of the name before its last '.', blanks and dots
// dropped and the characters 8.3 forbids made '_', then "~N", then up to three characters of
// the extension, all upper-cased. Past ~4 Windows turns to a hash of the name; those aliases
// are not predicted here.
#include "packer/zip/short_names.h"

#include "packer/zip/windows_case.h"

namespace sfx::pack {

namespace {

constexpr std::size_t kStemUnits = 6;
constexpr std::size_t kBaseUnits = 8;
constexpr std::size_t kExtUnits = 3;

bool ForbiddenIn83(char16_t c) {
  return c == u'+' || c == u',' || c == u';' || c == u'=' || c == u'[' || c == u']';
}

bool FitsShortName(const std::u16string& component) {
  const std::size_t dot = component.find(u'.');
  const std::u16string base = component.substr(0, dot);
  const std::u16string ext = dot == std::u16string::npos ? u"" : component.substr(dot + 1);
  if (base.empty() || base.size() > kBaseUnits || ext.size() > kExtUnits) return false;
  if (ext.find(u'.') != std::u16string::npos) return false;
  for (const char16_t c : component)
    if (c == u' ' || c >= 0x80 || ForbiddenIn83(c)) return false;
  return true;
}

}  // namespace

std::optional<std::u16string> ShortNameBase(const std::u16string& component) {
  if (FitsShortName(component)) return std::nullopt;
  const std::size_t dot = component.rfind(u'.');
  const std::u16string base = component.substr(0, dot);
  const std::u16string ext = dot == std::u16string::npos ? u"" : component.substr(dot + 1);
  std::u16string stem;
  for (const char16_t c : base) {
    if (c == u' ' || c == u'.') continue;
    if (stem.size() < kStemUnits) stem += ForbiddenIn83(c) ? u'_' : WindowsUpper(c);
  }
  std::u16string shortExt;
  for (const char16_t c : ext) {
    if (c == u' ') continue;
    if (shortExt.size() < kExtUnits) shortExt += ForbiddenIn83(c) ? u'_' : WindowsUpper(c);
  }
  if (stem.empty()) return std::nullopt;
  return stem + u"." + shortExt;
}

std::optional<std::u16string> AliasBase(const std::u16string& component) {
  if (!FitsShortName(component)) return std::nullopt;
  const std::u16string upper = WindowsCaseKey(component);
  const std::size_t dot = upper.find(u'.');
  const std::u16string base = upper.substr(0, dot);
  const std::size_t tilde = base.find(u'~');
  if (tilde == std::u16string::npos || tilde == 0 || tilde > kStemUnits || tilde + 1 == base.size())
    return std::nullopt;
  for (std::size_t i = tilde + 1; i < base.size(); ++i)
    if (base[i] < u'0' || base[i] > u'9') return std::nullopt;
  const std::u16string ext = dot == std::u16string::npos ? u"" : upper.substr(dot + 1);
  return base.substr(0, tilde) + u"." + ext;
}

}  // namespace sfx::pack
