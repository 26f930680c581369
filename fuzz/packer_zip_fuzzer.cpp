// Fuzz target: what is packed is what runs. The input is a .zip given to the packer. When
// the packer's checks accept it (with a run file, the first entry build takes for one), one
// whole launcher run over MemoryHost must write exactly the files info lists, each with its
// listed size and CRC-32, and start the run file holding exactly the bytes of the entry
// --run named. Byte 0 holds switches: bit 1 names mode (the rest is entry names split at
// '\n', made into an honest archive; bit 2 flags them UTF-8, bit 3 carries each in a Unicode
// Path field over the stored name "entry<n>", bit 4 makes names ending in '/' folders);
// otherwise the rest is the archive itself.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "archive_of_names.h"
#include "format/utf.h"
#include "format/zip_format.h"
#include "host/memory/memory_host.h"
#include "launch_oracle.h"
#include "launcher/program.h"
#include "packer/base/error.h"
#include "packer/zip/archive_check.h"
#include "packer/zip/run_file.h"
#include "packer/zip/windows_case.h"
#include "support/launcher_scenario.h"
#include "support/zlib_compress.h"
#include "zip/byte_source.h"
#include "zip/zip_reader.h"

namespace {

using sfx::Text;
namespace pack = sfx::pack;

// Every name's entry holds bytes that tell it from the others; names ending in '/' may be
// folders.
const sfx::fuzz::NamedEntries kEntries{
    .bytes = [](std::size_t n,
                const std::string& name) { return "data " + std::to_string(n) + " " + name; },
    .method = sfx::zip::kMethodDeflated,
    .pathFieldBytes = [](std::size_t n) { return "data " + std::to_string(n); },
    .folders = true,
};

[[noreturn]] void Broken(const std::string& rule, const sfx::MemoryHost& host) {
  std::fprintf(stderr, "broken: %s\n%s\n", rule.c_str(), host.Dump().c_str());
  std::abort();
}

// The run file build would take: the first file entry that resolves as one.
std::string ChooseRunFile(const pack::ArchiveListing& listing) {
  for (const pack::EntryPlace& place : listing.places) {
    if (place.isFolder) continue;
    try {
      const std::string asked = pack::ShowPlace(place);
      pack::CheckRunFileName(asked);
      return pack::ResolveRunFile(listing.places, asked);
    } catch (const sfx::Failure&) {
    }
  }
  return {};
}

std::string EntryBytes(const std::vector<std::uint8_t>& archive, std::size_t index) {
  sfx::MemoryByteSource source(archive);
  sfx::ZipReader reader(source, u"in.zip");
  const sfx::ZipLocalHeader local = reader.ReadLocalHeader(index);
  std::string bytes;
  reader.ReadData(index, local, [&](const std::uint8_t* piece, std::size_t n) {
    bytes.append(reinterpret_cast<const char*>(piece), n);
  });
  return bytes;
}

// Items under the extraction folder by the key a file system finds them under: a folder's
// value is empty and flagged, a file's its bytes.
struct Item {
  bool folder = false;
  std::string bytes;
};
std::map<Text, Item> ExtractedItems(const sfx::MemoryHost& host) {
  const Text root = sfx::hostile::kExtractFolder;
  std::map<Text, Item> items;
  for (const sfx::TreeItem& item : host.Tree()) {
    if (item.path.size() <= root.size() ||
        pack::WindowsCaseKey(item.path.substr(0, root.size())) != pack::WindowsCaseKey(root))
      continue;
    Item value;
    value.folder = (item.attributes & sfx::win::kFileAttributeDirectory) != 0;
    if (!value.folder) value.bytes = host.ReadFileBytes(item.path);
    items[pack::WindowsCaseKey(item.path.substr(root.size()))] = std::move(value);
  }
  return items;
}

void Judge(const pack::ArchiveListing& listing, const std::vector<std::uint8_t>& archive,
           const std::map<Text, Item>& items, const sfx::MemoryHost& host) {
  std::map<Text, bool> implied;  // every folder a listed path needs
  for (std::size_t i = 0; i < listing.places.size(); ++i) {
    const pack::EntryPlace& place = listing.places[i];
    const pack::ListedEntry& listed = listing.entries[i];
    if (place.path.empty()) continue;
    const Text key = pack::WindowsCaseKey(place.path);
    for (std::size_t end = key.find(u'\\'); end != Text::npos; end = key.find(u'\\', end + 1))
      implied[key.substr(0, end)] = true;
    const auto it = items.find(key);
    if (it == items.end()) Broken("listed but not written: " + listed.path, host);
    if (it->second.folder != place.isFolder)
      Broken("written as the other kind: " + listed.path, host);
    if (place.isFolder) continue;
    const std::string& bytes = it->second.bytes;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    if (bytes.size() != listed.size || crc != listed.crc)
      Broken("written with another size or CRC than listed: " + listed.path, host);
    if (bytes != EntryBytes(archive, i)) Broken("written with other bytes: " + listed.path, host);
  }
  for (const auto& [key, item] : items) {
    bool listed = false;
    for (const pack::EntryPlace& place : listing.places)
      listed = listed || pack::WindowsCaseKey(place.path) == key;
    if (!listed && !(item.folder && implied.contains(key)))
      Broken("written but not listed: " + sfx::Utf16ToUtf8(key), host);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t switches = data[0];
  const std::vector<std::uint8_t> archive =
      (switches & 2) ? sfx::fuzz::ArchiveOfNames(data + 1, size - 1, switches, kEntries).Bytes()
                     : std::vector<std::uint8_t>(data + 1, data + size);
  pack::ArchiveListing listing;
  try {
    sfx::MemoryByteSource source(archive);
    listing = pack::CheckArchive(source, "in.zip", pack::CheckOptions{});
  } catch (const sfx::Failure&) {
    return 0;  // refused by the packer: nothing to hold it to
  }
  const std::string runFile = ChooseRunFile(listing);
  const Text runText = sfx::Utf8ToUtf16(runFile);

  sfx::MemoryHost host;
  sfx::hostile::DressHost(host, false);
  host.DiskFullAfter(std::uint64_t{1} << 40);  // the archive's own size bounds what is written
  host.SetMaxPath(0);                          // long paths are warned of, not refused
  host.SetResource(u"SFXRECORD",
                   sfx::test::RecordBytes(sfx::test::MakeRecord(
                       runText, true, true, static_cast<std::int32_t>(archive.size()))));
  host.SetResource(u"SFXZIPDATA", sfx::test::ZlibCompress(archive, 1));
  auto atStart = std::make_shared<std::map<Text, Item>>();
  auto started = std::make_shared<std::string>();
  // The launcher starts the run file by a path of '\' alone.
  Text startPath = Text(sfx::hostile::kExtractFolder) + runText;
  std::replace(startPath.begin(), startPath.end(), u'/', u'\\');
  if (!runFile.empty()) {
    sfx::ProcessScript script = sfx::ProcessScript::Runs(0, 0);
    script.onStart = [atStart, started, startPath](sfx::MemoryHost& h) {
      *atStart = ExtractedItems(h);
      *started = h.ReadFileBytes(startPath);
    };
    try {
      host.ScriptProcess(startPath, std::move(script));
    } catch (const std::exception&) {
      Broken("the run file " + runFile + " is no path the host takes", host);
    }
  }
  sfx::RunProgram(host);

  if (!host.MessageBoxes().empty())
    Broken("a box: " + sfx::Utf16ToUtf8(host.MessageBoxes()[0].text), host);
  if (runFile.empty()) {
    Judge(listing, archive, ExtractedItems(host), host);
    return 0;
  }
  const auto starts = host.ShellExecuteExes();
  if (starts.size() != 1 ||
      pack::WindowsCaseKey(starts[0].file.value_or(u"")) != pack::WindowsCaseKey(startPath))
    Broken("the run file " + runFile + " was not started", host);
  Judge(listing, archive, *atStart, host);
  std::size_t runIndex = 0;
  while (listing.places[runIndex].name != runFile) ++runIndex;
  if (*started != EntryBytes(archive, runIndex))
    Broken("the started program is not the bytes of " + runFile, host);
  return 0;
}
