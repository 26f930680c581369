// Walks the input folder with std::filesystem (the same code on Linux and Windows).
#include "packer/zip/folder_scan.h"

#include <algorithm>
#include <chrono>

#include "format/zip_format.h"
#include "packer/base/error.h"

namespace sfx::pack {

// Read-only is set for files alone; a folder without owner write permission keeps just its
// directory bit. A write-protected file named ".env" gets archive, read-only and hidden together.
std::uint8_t DosAttributesFor(const std::string& baseName, bool isFolder, fs::perms perms) {
  std::uint8_t attributes = isFolder ? zip::kDosDirectory : zip::kDosArchive;
  if (!isFolder && (perms & fs::perms::owner_write) == fs::perms::none)
    attributes |= zip::kDosReadOnly;
  if (!baseName.empty() && baseName[0] == '.') attributes |= zip::kDosHidden;
  return attributes;
}

namespace {

// Works on the path's text alone, so a link keeps its own name and not its target's: root "in" and
// path "in/a/b.txt" give "a/b.txt". The backslash test sees just the last component, so ScanInto
// must pass each folder through here before it descends.
std::string ArchiveName(const fs::path& root, const fs::path& path) {
  const std::u8string base = path.filename().u8string();
  if (base.find(u8'\\') != std::u8string::npos)
    Fail("cannot pack " + ShowPath(path) +
         ": its name holds '\\', which Windows reads as a folder separator");
  const std::u8string relative = path.lexically_relative(root).generic_u8string();
  std::string name(relative.begin(), relative.end());
  if (Utf16ToUtf8(Utf8ToUtf16(name)) != name)
    Fail("cannot pack " + ShowPath(path) + ": its name is not valid UTF-8");
  return name;
}

// A fixed time is converted as UTC, so the result does not vary with the machine's time zone; a
// file's own time becomes local time. For a link, last_write_time reads the target's time.
DosTime TimeOf(const fs::path& path, const ScanOptions& options) {
  if (options.fixedTime) return DosTimeFromUtc(*options.fixedTime);
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  if (ec) Fail("cannot read the time of " + ShowPath(path) + ": " + ec.message());
  // The epoch of file_clock is up to the library, so the time must move to system_clock before
  // to_time_t can take it. The cast is needed because file times may be finer than system_clock's
  // duration.
  const auto system = std::chrono::file_clock::to_sys(written);
  return DosTimeFromLocal(std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(system)));
}

// The caller passes the status after following a link, so type and permissions are the target's,
// while the name and the hidden bit come from the link.
SourceEntry EntryFor(const fs::path& root, const fs::path& path, const fs::file_status& status,
                     const ScanOptions& options) {
  SourceEntry entry;
  entry.isFolder = fs::is_directory(status);
  entry.name = ArchiveName(root, path) + (entry.isFolder ? "/" : "");
  entry.time = TimeOf(path, options);
  const std::u8string base = path.filename().u8string();
  entry.attributes =
      DosAttributesFor(std::string(base.begin(), base.end()), entry.isFolder, status.permissions());
  if (!entry.isFolder) {
    entry.path = path;
    std::error_code ec;
    // ZipWriter compares this size with the bytes it later reads and fails when they differ.
    entry.size = fs::file_size(path, ec);
    if (ec) Fail("cannot read the size of " + ShowPath(path) + ": " + ec.message());
  }
  return entry;
}

}  // namespace

namespace {

// A link is packed as the file it leads to only when that file is part of the folder too:
// one leading out would carry a file from elsewhere on the machine into the archive unseen.
void CheckLinkStaysInside(const fs::path& root, const fs::path& link) {
  if (LiesInside(link, root)) return;
  std::error_code ec;
  // Resolved for the message only; if that fails, the link's own path is shown.
  const fs::path target = fs::canonical(link, ec);
  Fail("cannot pack " + ShowPath(link) + ": it links to " + ShowPath(ec ? link : target) +
       ", outside the input folder " + ShowPath(root) + " (copy the file into the folder instead)");
}

// One folder's entries, and those of its sub-folders; true when it holds anything packed.
bool ScanInto(const fs::path& root, const fs::path& folder, const ScanOptions& options,
              std::vector<SourceEntry>& entries) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) Fail("cannot list " + ShowPath(folder) + ": " + ec.message());
  bool holdsAny = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) Fail("cannot list " + ShowPath(folder) + ": " + ec.message());
    const fs::path path = it->path();
    // Skipped before holdsAny is set, so a folder holding nothing but left-out paths counts as
    // empty and gets its own entry.
    if (options.leaveOut && options.leaveOut(path)) continue;
    holdsAny = true;
    fs::file_status status = it->symlink_status(ec);
    if (fs::is_symlink(status)) {
      status = fs::status(path, ec);
      if (ec == std::errc::too_many_symbolic_link_levels)
        Fail("cannot pack " + ShowPath(path) + ": a link that leads round in a loop");
      if (ec && ec != std::errc::no_such_file_or_directory)
        Fail("cannot pack " + ShowPath(path) + ": cannot follow the link: " + ec.message());
      if (ec || !fs::exists(status)) Fail("cannot pack " + ShowPath(path) + ": a dangling link");
      // Refusing these means the recursion enters real folders only and cannot circle through a
      // link.
      if (fs::is_directory(status))
        Fail("cannot pack " + ShowPath(path) + ": a link to a folder (copy the folder instead)");
      CheckLinkStaysInside(root, path);
    }
    if (fs::is_directory(status)) {
      ArchiveName(root, path);  // a folder's own name is checked even when it holds files
      // With "a/b/" empty, only "a/b/" is added: b itself makes a non-empty.
      if (!ScanInto(root, path, options, entries))
        entries.push_back(EntryFor(root, path, status, options));
    } else if (fs::is_regular_file(status)) {
      entries.push_back(EntryFor(root, path, status, options));
    } else {
      Fail("cannot pack " + ShowPath(path) + ": it is " + FileKindName(status.type()) +
           ", not a file or folder");
    }
  }
  // A failed increment turns the iterator into the end iterator, which ends the loop; without this
  // test a partial listing would pass as complete.
  if (ec) Fail("cannot list " + ShowPath(folder) + ": " + ec.message());
  return holdsAny;
}

}  // namespace

std::vector<SourceEntry> ScanFolder(const fs::path& root, const ScanOptions& options) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) Fail(ShowPath(root) + " is not a folder");
  std::vector<SourceEntry> entries;
  // The result is dropped, so an empty root yields no entries rather than one for itself.
  ScanInto(root, root, options, entries);
  // Folders are not grouped: "a.txt" sorts before "a/b", since '.' is 0x2E and '/' is 0x2F.
  std::sort(entries.begin(), entries.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace sfx::pack
