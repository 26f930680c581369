// Entries that would meet on disk once the launcher writes them, found before packing.
#include "packer/zip/place_check.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "format/utf.h"
#include "format/zip_format.h"
#include "packer/base/error.h"
#include "packer/zip/short_names.h"
#include "packer/zip/windows_case.h"

namespace sfx::pack {

namespace {

std::u16string Key(const std::u16string& path) { return WindowsCaseKey(path); }

void FailClash(const EntryPlace& a, const EntryPlace& b) {
  if (a.name == b.name) Fail("entry " + Quote(a.name) + " appears twice");
  const std::string at = ShowPlace(a);
  if (a.path == b.path)
    Fail("entries " + Quote(a.name) + " and " + Quote(b.name) + " both land at " + Quote(at));
  Fail("entries " + Quote(a.name) + " and " + Quote(b.name) + " land on one path: " + Quote(at) +
       " and " + Quote(ShowPlace(b)) + " differ only in letter case, which Windows ignores");
}

// Where a volume keeps short names, "LONGFI~1.TXT" opens the file "longfilename.txt" got
// its short name from, in the same folder.
void CheckShortNames(const std::vector<EntryPlace>& places) {
  // Most archives hold no name shaped like a short name: nothing to index then.
  if (std::none_of(places.begin(), places.end(), [](const EntryPlace& place) {
        return place.path.find(u'~') != std::u16string::npos;
      }))
    return;
  struct Child {
    std::u16string component;
    std::size_t entry;
  };
  std::map<std::u16string, std::map<std::u16string, Child>> children;  // folder -> key -> child
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::u16string& path = places[i].path;
    for (std::size_t start = 0; start < path.size();) {
      std::size_t end = path.find(u'\\', start);
      if (end == std::u16string::npos) end = path.size();
      const std::u16string component = path.substr(start, end - start);
      children[Key(path.substr(0, start))].emplace(Key(component), Child{component, i});
      start = end + 1;
    }
  }
  for (const auto& [folder, inFolder] : children) {
    std::map<std::u16string, const Child*> longNames;  // by the base of their short name
    for (const auto& [key, child] : inFolder)
      if (const auto base = ShortNameBase(child.component)) longNames.emplace(*base, &child);
    for (const auto& [key, child] : inFolder) {
      const auto base = AliasBase(child.component);
      const auto it = base ? longNames.find(*base) : longNames.end();
      if (it == longNames.end()) continue;
      Fail("entries " + Quote(places[it->second->entry].name) + " and " +
           Quote(places[child.entry].name) +
           " may land on one path: where a volume keeps "
           "short names, " +
           Quote(ShowName(child.component)) + " can be the short name of " +
           Quote(ShowName(it->second->component)));
    }
  }
}

}  // namespace

void CheckPlaces(const std::vector<EntryPlace>& places) {
  if (places.size() > zip::kMaxEntries)
    Fail("the archive would hold " + std::to_string(places.size()) + " entries; at most " +
         std::to_string(zip::kMaxEntries) + " fit in a classic ZIP archive");
  std::unordered_map<std::u16string, std::size_t> byKey;  // every entry that lands somewhere
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].path.empty()) continue;  // the extraction folder itself: nothing is made
    const auto [it, fresh] = byKey.emplace(Key(places[i].path), i);
    if (!fresh) FailClash(places[it->second], places[i]);
  }
  // Every folder an entry needs must not be a file.
  for (const EntryPlace& place : places) {
    const std::u16string key = Key(place.path);
    for (std::size_t end = key.find(u'\\'); end != std::u16string::npos;
         end = key.find(u'\\', end + 1)) {
      const auto it = byKey.find(key.substr(0, end));
      if (it != byKey.end() && !places[it->second].isFolder)
        Fail("entry " + Quote(places[it->second].name) + " is a file, but entry " +
             Quote(place.name) + " needs a folder at " + Quote(ShowPlace(places[it->second])));
    }
  }
  CheckShortNames(places);
  // The launcher finds each entry it writes by its stored name, A-Z folded: two names alike
  // that way would both get the first one's data.
  std::map<std::u16string, std::size_t> byName;
  for (std::size_t i = 0; i < places.size(); ++i) {
    const auto [it, fresh] = byName.emplace(FoldAsciiCase(Utf8ToUtf16(places[i].name)), i);
    if (!fresh)
      Fail("entries " + Quote(places[it->second].name) + " and " + Quote(places[i].name) +
           " differ only in letter case; the launcher finds entries by name and would write "
           "the first one's data for both");
  }
}

void WarnLongPaths(const std::vector<EntryPlace>& places, const std::string& exeBaseName,
                   const Warn& warn) {
  if (!warn) return;
  const std::u16string folder = u"C:\\Users\\" + std::u16string(kLongestUserName, u'u') +
                                u"\\Downloads\\" + Utf8ToUtf16(exeBaseName) + u".0\\";
  for (const EntryPlace& place : places) {
    const std::size_t units = folder.size() + place.path.size();
    if (place.path.empty() || units <= kMaxPathUnits) continue;
    warn("entry " + Quote(ShowPlace(place)) + " makes a path of " + std::to_string(units) +
         " characters when " + exeBaseName + ".exe runs from C:\\Users\\<a " +
         std::to_string(kLongestUserName) + "-character name>\\Downloads; Windows' limit is " +
         std::to_string(kMaxPathUnits) + " (MAX_PATH, " + std::to_string(kMaxPathUnits + 1) +
         " with the final NUL), so the launcher may fail to write it");
  }
}

}  // namespace sfx::pack
