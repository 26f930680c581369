// Archive and name checks shared by build (an input .zip or folder) and verify.
#include "packer/zip_check.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "format/zip_names.h"
#include "packer/error.h"
#include "packer/short_names.h"
#include "packer/windows_case.h"
#include "packer/zip_writer.h"
#include "rtl/zip_reader.h"

namespace sfx::pack {

// Turns entry names into checked places on disk and stops with a message at what the launcher or
// Windows would refuse or confuse. CheckArchive reads an archive entry by entry and PlaceNames
// takes a plain list; both send each name through PlaceEntry, which judges it alone. CheckPlaces
// then compares the finished places with one another, so it needs the full list. ResolveRunFile
// matches the program to start against those same places and expects clashes to have been ruled
// out already. The code relies on Fail not returning.
bool FileByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  // Subtracting instead of testing offset + n keeps a huge n from wrapping around; the first test
  // makes the subtraction valid. With a size of 100, offset 90 and n 20, 20 exceeds 10 and the
  // read is refused, while zero bytes at offset 100 pass.
  if (offset > m_file.Size() || n > m_file.Size() - offset) return false;
  m_file.ReadAt(offset, std::span(static_cast<std::uint8_t*>(buffer), n));
  return true;
}

namespace {

// Names come from archives: control characters are shown as U+FFFD, one line stays one.
std::string Show(const std::u16string& text) { return Utf16ToUtf8(DisplayName(text)); }
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// Changes its own copy, for display only: keys and component loops still split the caller's path
// at backslashes.
std::u16string Slashes(std::u16string path) {
  for (char16_t& c : path)
    if (c == u'\\') c = u'/';
  return path;
}

// A '..' step gets a fixed text whatever check.problem says. Callers come here only once they have
// found check.problem not empty.
std::string Refusal(const EntryPathCheck& check) {
  if (check.parentStep) return "it holds a '..' component";
  return Utf16ToUtf8(check.problem);
}

// Compression methods by their number in the ZIP format, for a refusal that says which.
std::string MethodName(std::uint16_t method) {
  // Stored and deflated have no case here, because CheckArchive asks only after ruling them out.
  switch (method) {
    case 1: return "shrunk";
    case 6: return "imploded";
    case 9: return "deflate64";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encrypted";
    default: return "unknown";
  }
}

// The cast matters where char is signed: a byte of 0x80 or more would otherwise be negative and
// pass as ASCII. An empty name counts as ASCII.
bool IsAsciiBytes(const std::string& bytes) {
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A name Windows will spell otherwise than its maker meant: bytes past ASCII, read as code
// page 437 because nothing says they are UTF-8.
void WarnCodePage437(const ZipEntryInfo& e, bool unicodePath, const Warn& warn) {
  if (!warn || unicodePath || (e.flags & zip::kFlagUtf8) != 0 || IsAsciiBytes(e.nameBytes)) return;
  const std::u16string asUtf8 = Utf8ToUtf16(e.nameBytes);
  // Bytes that survive the trip to UTF-16 and back unchanged count as UTF-8. The bytes C3 A9 do,
  // so the warning shows "é" as the stored name beside the two code page 437 characters Windows
  // will use; bytes that do not survive are shown as e.name in both places.
  const bool validUtf8 = Utf16ToUtf8(asUtf8) == e.nameBytes;
  const std::string stored = validUtf8 ? Show(asUtf8) : Show(e.name);
  warn("entry " + Quote(stored) +
       " is not ASCII and carries neither the UTF-8 flag nor a Unicode Path field: Windows "
       "will name it " +
       Quote(Show(e.name)) + " (code page 437); pack the folder instead to keep its name");
}

// Paths with equal keys are one path to Windows. CheckPlaces cuts a finished key at its
// backslashes and looks the front part up as a folder's key, so the mapping must work unit by unit
// and leave backslashes alone.
std::u16string Key(const std::u16string& path) { return WindowsCaseKey(path); }

// Expects two places whose keys are equal. The tests run from the closest match outward, so once
// names and paths both differ, letter case is the one difference left to report.
void FailClash(const EntryPlace& a, const EntryPlace& b) {
  if (a.name == b.name) Fail("entry " + Quote(a.name) + " appears twice");
  const std::string at = ShowPlace(a);
  if (a.path == b.path)
    Fail("entries " + Quote(a.name) + " and " + Quote(b.name) + " both land at " + Quote(at));
  Fail("entries " + Quote(a.name) + " and " + Quote(b.name) + " land on one path: " + Quote(at) +
       " and " + Quote(ShowPlace(b)) + " differ only in letter case, which Windows ignores");
}

// The refused text is path, which is the Unicode Path field when there is one. The message then
// gives the stored name too, since that may look harmless.
void CheckName(const std::u16string& name, bool byUnicodePath, const EntryPathCheck& check,
               const std::u16string& path) {
  if (check.problem.empty()) return;
  if (byUnicodePath)
    Fail("entry path " + Quote(Show(path)) + " is refused by the launcher: " + Refusal(check) +
         " (the Unicode Path field of entry " + Quote(Show(name)) + ")");
  Fail("entry name " + Quote(Show(name)) + " is refused by the launcher: " + Refusal(check));
}

// Where a volume keeps short names, "LONGFI~1.TXT" opens the file "longfilename.txt" got
// its short name from, in the same folder.
void CheckShortNames(const std::vector<EntryPlace>& places) {
  // Most archives hold no name shaped like a short name: nothing to index then.
  if (std::none_of(places.begin(), places.end(), [](const EntryPlace& place) {
        return place.path.find(u'~') != std::u16string::npos;
      }))
    return;
  // Keeps the component as spelled, for the message and the short-name rules, with the index of
  // the first entry that brought it in.
  struct Child {
    std::u16string component;
    std::size_t entry;
  };
  std::map<std::u16string, std::map<std::u16string, Child>> children;  // folder -> key -> child
  for (std::size_t i = 0; i < places.size(); ++i) {
    const std::u16string& path = places[i].path;
    // Files each component under the folder before it: "docs\a.txt" puts "docs" under the empty
    // key and "a.txt" under the key of "docs\". This way folders that are only implied by longer
    // paths are compared as well.
    for (std::size_t start = 0; start < path.size();) {
      std::size_t end = path.find(u'\\', start);
      if (end == std::u16string::npos) end = path.size();
      const std::u16string component = path.substr(start, end - start);
      // emplace keeps the first child of a key, so a folder shared by many entries is held once
      // and cannot clash with itself.
      children[Key(path.substr(0, start))].emplace(Key(component), Child{component, i});
      start = end + 1;
    }
  }
  for (const auto& [folder, inFolder] : children) {
    // All long names of the folder are gathered before any alias is looked up, so sort order
    // cannot hide a pair. The pointers stay valid because children is no longer changed.
    std::map<std::u16string, const Child*> longNames;  // by the base of their short name
    for (const auto& [key, child] : inFolder)
      if (const auto base = ShortNameBase(child.component)) longNames.emplace(*base, &child);
    for (const auto& [key, child] : inFolder) {
      // AliasBase and ShortNameBase must give bases in the same form, or no alias would find its
      // long name.
      const auto base = AliasBase(child.component);
      const auto it = base ? longNames.find(*base) : longNames.end();
      if (it == longNames.end()) continue;
      Fail("entries " + Quote(places[it->second->entry].name) + " and " +
           Quote(places[child.entry].name) +
           " may land on one path: where a volume keeps "
           "short names, " +
           Quote(Show(child.component)) + " can be the short name of " +
           Quote(Show(it->second->component)));
    }
  }
}

}  // namespace

// Windows file systems hold at most 255 UTF-16 units in one name, wherever it lies.
constexpr std::size_t kMaxComponentUnits = 255;

EntryPlace PlaceEntry(const std::u16string& name,
                      const std::optional<std::u16string>& unicodePath) {
  const EntryPathCheck check = EntryLandingPath(name, unicodePath);
  CheckName(name, unicodePath.has_value(), check, unicodePath.value_or(name));
  // Measures each component, not the whole path: 255 units pass and 256 fail. A character outside
  // the basic plane counts as two. A trailing backslash adds no empty component, since start then
  // equals the size and the loop ends.
  for (std::size_t start = 0; start < check.path.size();) {
    std::size_t end = check.path.find(u'\\', start);
    if (end == std::u16string::npos) end = check.path.size();
    if (end - start > kMaxComponentUnits)
      Fail("entry " + Quote(Show(name)) + " lands at a name of " + std::to_string(end - start) +
           " characters; Windows takes at most " + std::to_string(kMaxComponentUnits) +
           " in one name");
    start = end + 1;
  }
  EntryPlace place;
  place.name = Show(name);
  place.byUnicodePath = unicodePath.has_value();
  // The launcher's rule: the empty path or one ending in '\' is a folder.
  place.isFolder = check.path.empty() || check.path.back() == u'\\';
  // The folder mark is read before the trailing backslash goes. Without it, folder "docs\" and
  // file "docs" share one key, so CheckPlaces sees them clash; isFolder still tells them apart.
  place.path = check.path;
  if (!place.path.empty() && place.isFolder) place.path.pop_back();
  return place;
}

// Puts back the mark PlaceEntry took off, so folder "docs" shows as "docs/". The extraction folder
// itself shows as empty text, not as "/".
std::string ShowPlace(const EntryPlace& place) {
  std::string shown = Show(Slashes(place.path));
  if (place.isFolder && !shown.empty()) shown += '/';
  return shown;
}

// Gives one place per name in the same order, so an index into names also fits the result.
std::vector<EntryPlace> PlaceNames(const std::vector<std::string>& names) {
  std::vector<EntryPlace> places;
  places.reserve(names.size());
  for (const std::string& name : names) places.push_back(PlaceEntry(Utf8ToUtf16(name), {}));
  return places;
}

void CheckPlaces(const std::vector<EntryPlace>& places) {
  if (places.size() > zip::kMaxEntries)
    Fail("the archive would hold " + std::to_string(places.size()) + " entries; at most " +
         std::to_string(zip::kMaxEntries) + " fit in a classic ZIP archive");
  std::unordered_map<std::u16string, std::size_t> byKey;  // every entry that lands somewhere
  for (std::size_t i = 0; i < places.size(); ++i) {
    if (places[i].path.empty()) continue;  // the extraction folder itself: nothing is made
    // emplace leaves the earlier entry in the map, so it->second is the first of the two and the
    // message names them in archive order.
    const auto [it, fresh] = byKey.emplace(Key(places[i].path), i);
    if (!fresh) FailClash(places[it->second], places[i]);
  }
  // Every folder an entry needs must not be a file.
  for (const EntryPlace& place : places) {
    // Looks up each parent but not the path itself: "a\b\c.txt" asks for "a" and "a\b". A parent
    // without an entry of its own is fine. This needs a second pass because the file in the way
    // may come later in the archive than the entry below it.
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
    // Catches what the path keys cannot: "A.txt" and "a.txt" sent to different paths by Unicode
    // Path fields pass the first loop and clash here. Entries for the extraction folder itself
    // take part too.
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
  const std::u16string folder = u"C:\\Users\\" + std::u16string(20, u'u') + u"\\Downloads\\" +
                                Utf8ToUtf16(exeBaseName) + u".0\\";
  constexpr std::size_t kMaxPathUnits = 259;  // MAX_PATH less the terminating NUL
  for (const EntryPlace& place : places) {
    const std::size_t units = folder.size() + place.path.size();
    if (place.path.empty() || units <= kMaxPathUnits) continue;
    warn("entry " + Quote(ShowPlace(place)) + " makes a path of " + std::to_string(units) +
         " characters when " + exeBaseName +
         ".exe runs from C:\\Users\\<a 20-character name>\\Downloads; Windows' limit is " +
         "259 (MAX_PATH, 260 with the final NUL), so the launcher may fail to write it");
  }
}

ArchiveListing CheckArchive(ByteSource& source, const std::string& archiveName,
                            const CheckOptions& options) {
  ArchiveListing listing;
  listing.size = source.Size();
  // Refused before the reader touches the archive, so an oversized one costs no reading.
  if (listing.size > kMaxArchiveSize)
    Fail("archive " + archiveName + " has " + std::to_string(listing.size) +
         " bytes; the setup record can describe at most " + std::to_string(kMaxArchiveSize));
  BufferedByteSource buffered(source);
  ZipReader reader(buffered, Utf8ToUtf16(archiveName));
  for (std::size_t i = 0; i < reader.Count(); ++i) {
    const ZipEntryInfo& e = reader.Entry(i);
    // Tested ahead of CheckSupported so that the refusal can name the method.
    if (e.method != zip::kMethodStored && e.method != zip::kMethodDeflated)
      Fail("archive " + archiveName + ", entry " + Quote(Show(e.name)) + ": compression method " +
           std::to_string(e.method) + " (" + MethodName(e.method) +
           ") is not supported; the launcher reads stored and deflated entries");
    reader.CheckSupported(i);
    // The Unicode Path field is taken from the local header, so this must be read before the entry
    // can be placed.
    const ZipLocalHeader local = reader.ReadLocalHeader(i);
    const std::optional<std::u16string> unicodePath = ZipReader::UnicodePath(local);
    EntryPlace place = PlaceEntry(e.name, unicodePath);
    WarnCodePage437(e, unicodePath.has_value(), options.warn);
    // The bytes themselves are dropped; the callback only reports their count. Reading them here
    // puts each entry's data through the reader before the listing is returned.
    reader.ReadData(i, local, [&](const std::uint8_t*, std::size_t n) {
      if (options.progress) options.progress->Advance(n);
    });
    ListedEntry entry;
    entry.name = Show(e.name);
    entry.path = ShowPlace(place);
    entry.isFolder = place.isFolder;
    entry.size = e.uncompressedSize;
    entry.compressedSize = e.compressedSize;
    entry.method = e.method;
    entry.crc = e.crc32;
    entry.time = DosTime{e.dosTime, e.dosDate};
    // The high byte of "version made by" is the host system and the low byte the ZIP version:
    // 0x0314 gives 3, Unix.
    entry.hostSystem = static_cast<std::uint8_t>(e.versionMadeBy >> 8);
    entry.dosAttributes = static_cast<std::uint8_t>(e.externalAttributes);
    listing.entries.push_back(std::move(entry));
    // entries and places grow together, so one index fits both. The move comes last because
    // ShowPlace and isFolder above still need the place.
    listing.places.push_back(std::move(place));
  }
  CheckPlaces(listing.places);
  WarnLongPaths(listing.places, options.exeBaseName, options.warn);
  return listing;
}

void CheckRunFileName(const std::string& runFile) {
  if (runFile.find('\\') != std::string::npos)
    Fail("run file \"" + runFile + "\" holds '\\'; name it as the archive does, with '/'");
  // Counts UTF-16 units, not bytes: "é.exe" is 6 bytes of UTF-8 but 5 units.
  const std::size_t units = Utf8ToUtf16(runFile).size();
  if (units > kRecordTextMaxWritten)
    Fail("run file name has " + std::to_string(units) +
         " UTF-16 units; the setup record holds at most " + std::to_string(kRecordTextMaxWritten));
}

std::string ResolveRunFile(const std::vector<EntryPlace>& places, const std::string& runFile) {
  const std::u16string run = Utf8ToUtf16(runFile);
  // The run file goes through path rules like an entry's name, in backslash form, before it is
  // compared with any place.
  const EntryPathCheck check = CheckEntryPath(ToBackslashes(run));
  if (!check.problem.empty())
    Fail("run file " + Quote(runFile) + " is refused by the launcher: " + Refusal(check));
  // The launcher starts the extraction folder joined with the name as the record spells it.
  if (check.path != ToBackslashes(run))
    Fail("run file " + Quote(runFile) + " is not a plain path; name it " +
         Quote(Show(Slashes(check.path))));
  if (!check.path.empty() && check.path.back() == u'\\')
    Fail("run file " + Quote(runFile) + " names a folder, not a file");
  // Compares landing paths, so letter case does not matter. The loop keeps the last match, which
  // is the only one once CheckPlaces has passed the list.
  const std::u16string key = Key(check.path);
  const EntryPlace* landing = nullptr;
  for (const EntryPlace& place : places)
    if (Key(place.path) == key) landing = &place;
  // Before giving up, looks for an entry stored under this name that lands elsewhere, so that the
  // message can explain why a name visible in the archive does not count.
  if (!landing) {
    for (const EntryPlace& place : places)
      if (FoldAsciiCase(Utf8ToUtf16(place.name)) == FoldAsciiCase(run))
        Fail("run file " + Quote(runFile) + " is not in the archive: entry " + Quote(place.name) +
             " lands at " + Quote(ShowPlace(place)) + " by its Unicode Path field");
    Fail("run file " + Quote(runFile) + " is not in the archive");
  }
  // Places carry no trailing backslash, so a run file given as "docs" can match the folder "docs";
  // the earlier test sees only the run file's own spelling.
  if (landing->isFolder) Fail("run file " + Quote(runFile) + " names a folder, not a file");
  // The launcher counts the run file found by an entry's stored name, and starts it at the
  // path that name spells: both must be the entry that lands there.
  if (Key(ToBackslashes(Utf8ToUtf16(landing->name))) != key) {
    if (landing->byUnicodePath)
      Fail("run file " + Quote(runFile) + " is where entry " + Quote(landing->name) +
           " lands by its Unicode Path field; the launcher looks the run file up by stored "
           "name and would not start it");
    Fail("run file " + Quote(runFile) + " is where entry " + Quote(landing->name) +
         " lands, but that stored name is not a plain path, and the launcher looks the run "
         "file up by stored name; store the entry as " +
         Quote(runFile));
  }
  // Returns the archive's spelling, not the caller's: "APP.EXE" comes back as "app.exe" if the
  // entry is stored that way.
  return landing->name;
}

}  // namespace sfx::pack
