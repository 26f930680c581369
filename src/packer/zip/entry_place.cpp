// Entries placed as the launcher places them, and shown as the packer names them.
#include "packer/zip/entry_place.h"

#include "format/utf.h"
#include "packer/base/error.h"

namespace sfx::pack {

std::string ShowName(const std::u16string& text) { return Utf16ToUtf8(DisplayName(text)); }

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::u16string WithSlashes(std::u16string path) {
  for (char16_t& c : path)
    if (c == u'\\') c = u'/';
  return path;
}

std::string Refusal(const EntryPathCheck& check) {
  if (check.parentStep) return "it holds a '..' component";
  return Utf16ToUtf8(check.problem);
}

namespace {

void CheckName(const std::u16string& name, bool byUnicodePath, const EntryPathCheck& check,
               const std::u16string& path) {
  if (check.problem.empty()) return;
  if (byUnicodePath)
    Fail("entry path " + Quote(ShowName(path)) + " is refused by the launcher: " + Refusal(check) +
         " (the Unicode Path field of entry " + Quote(ShowName(name)) + ")");
  Fail("entry name " + Quote(ShowName(name)) + " is refused by the launcher: " + Refusal(check));
}

// Windows file systems hold at most 255 UTF-16 units in one name, wherever it lies.
constexpr std::size_t kMaxComponentUnits = 255;

}  // namespace

EntryPlace PlaceEntry(const std::u16string& name,
                      const std::optional<std::u16string>& unicodePath) {
  const EntryPathCheck check = EntryLandingPath(name, unicodePath);
  CheckName(name, unicodePath.has_value(), check, unicodePath.value_or(name));
  for (std::size_t start = 0; start < check.path.size();) {
    std::size_t end = check.path.find(u'\\', start);
    if (end == std::u16string::npos) end = check.path.size();
    if (end - start > kMaxComponentUnits)
      Fail("entry " + Quote(ShowName(name)) + " lands at a name of " + std::to_string(end - start) +
           " characters; Windows takes at most " + std::to_string(kMaxComponentUnits) +
           " in one name");
    start = end + 1;
  }
  EntryPlace place;
  place.name = ShowName(name);
  place.byUnicodePath = unicodePath.has_value();
  // The launcher's rule: the empty path or one ending in '\' is a folder.
  place.isFolder = check.path.empty() || check.path.back() == u'\\';
  place.path = check.path;
  if (!place.path.empty() && place.isFolder) place.path.pop_back();
  return place;
}

std::string ShowPlace(const EntryPlace& place) {
  std::string shown = ShowName(WithSlashes(place.path));
  if (place.isFolder && !shown.empty()) shown += '/';
  return shown;
}

std::vector<EntryPlace> PlaceNames(const std::vector<std::string>& names) {
  std::vector<EntryPlace> places;
  places.reserve(names.size());
  for (const std::string& name : names) places.push_back(PlaceEntry(Utf8ToUtf16(name), {}));
  return places;
}

}  // namespace sfx::pack
