// Walks the input folder: with std::filesystem on Linux; on Windows with the directory
// enumeration itself, which gives each entry's attributes, size and time with its name, so
// that no name is looked up again (a path walk per lookup, dear under Wine for every file).
#include "packer/zip/folder_scan.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "format/zip_format.h"
#include "packer/base/error.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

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

#ifdef _WIN32

// Seconds since 1970 of a FILETIME (100 ns since 1601), cut to the second as the C runtime's
// stat cuts it.
std::int64_t UnixSeconds(const FILETIME& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSeconds1601To1970 = 11644473600;
  std::int64_t seconds = ticks / kTicksPerSecond;
  if (ticks % kTicksPerSecond < 0) --seconds;
  return seconds - kSeconds1601To1970;
}

std::string SystemErrorText(DWORD error) {
  return std::error_code(static_cast<int>(error), std::system_category()).message();
}

// The path the system resolves path to, without the \\?\ prefix; empty when it cannot.
fs::path FinalPath(const fs::path& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::wstring text(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()),
                                           VOLUME_NAME_DOS);
  if (length >= text.size()) {
    text.resize(length + 1);
    length = GetFinalPathNameByHandleW(file, text.data(), static_cast<DWORD>(text.size()),
                                       VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  if (text.starts_with(L"\\\\?\\UNC\\"))
    text = L"\\\\" + text.substr(8);
  else if (text.starts_with(L"\\\\?\\"))
    text = text.substr(4);
  return fs::path(text);
}

// A file that is a reparse point (a symbolic link) is packed as the file it leads to only
// when that file lies in the folder too, as on Linux.
void CheckFileLinkStaysInside(const fs::path& root, const fs::path& link) {
  const fs::path target = FinalPath(link);
  if (target.empty()) Fail("cannot pack " + ShowPath(link) + ": cannot follow the link");
  if (LiesInside(target, root)) return;
  Fail("cannot pack " + ShowPath(link) + ": it links to " + ShowPath(target) +
       ", outside the input folder " + ShowPath(root) + " (copy the file into the folder instead)");
}

// Whether the listed entry stands for another name: a reparse point whose tag says so (a
// symbolic link, a junction), or whose tag the listing leaves out (Wine's links to folders).
// Other reparse points (cloud placeholders, deduplicated files) are the file or folder itself.
bool IsLink(const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return found.dwReserved0 == 0 || IsReparseTagNameSurrogate(found.dwReserved0);
}

// One folder's entries, and those of its sub-folders; true when it holds anything packed.
// Each entry's attributes, size and time are the enumeration's: a file is never asked for
// them by its name. A link to a folder (a symbolic link or junction) is refused, not
// followed; a device is refused.
bool ScanInto(const fs::path& root, const fs::path& folder, const ScanOptions& options,
              std::vector<SourceEntry>& entries) {
  WIN32_FIND_DATAW found;
  const fs::path pattern = folder / L"*";
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return false;  // not even "." (a volume's root)
    Fail("cannot list " + ShowPath(folder) + ": " + SystemErrorText(error));
  }
  struct Close {
    HANDLE search;
    ~Close() { FindClose(search); }
  } close{search};
  bool holdsAny = false;
  do {
    const std::wstring_view base(found.cFileName);
    if (base == L"." || base == L"..") continue;
    const fs::path path = folder / fs::path(std::wstring(base));
    if (options.leaveOut && options.leaveOut(path)) continue;
    holdsAny = true;
    const DWORD attributes = found.dwFileAttributes;
    const bool isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (IsLink(found)) {
      if (isFolder)
        Fail("cannot pack " + ShowPath(path) + ": a link to a folder (copy the folder instead)");
      CheckFileLinkStaysInside(root, path);
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0)
      Fail("cannot pack " + ShowPath(path) + ": it is a device, not a file or folder");
    const std::string name = ArchiveName(root, path);
    if (isFolder && ScanInto(root, path, options, entries)) continue;
    SourceEntry entry;
    entry.isFolder = isFolder;
    entry.name = name + (isFolder ? "/" : "");
    entry.time =
        options.fixedTime
            ? DosTimeFromUtc(*options.fixedTime)
            : DosTimeFromLocal(static_cast<std::time_t>(UnixSeconds(found.ftLastWriteTime)));
    const std::u8string utf8 = path.filename().u8string();
    const fs::perms perms = (attributes & FILE_ATTRIBUTE_READONLY) != 0
                                ? fs::perms::owner_read
                                : fs::perms::owner_read | fs::perms::owner_write;
    entry.attributes = DosAttributesFor(std::string(utf8.begin(), utf8.end()), isFolder, perms);
    if (!isFolder) {
      entry.path = path;
      entry.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES)
    Fail("cannot list " + ShowPath(folder) + ": " + SystemErrorText(error));
  return holdsAny;
}

#else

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
      if (fs::is_directory(status))
        Fail("cannot pack " + ShowPath(path) + ": a link to a folder (copy the folder instead)");
      CheckLinkStaysInside(root, path);
    }
    if (fs::is_directory(status)) {
      ArchiveName(root, path);  // a folder's own name is checked even when it holds files
      if (!ScanInto(root, path, options, entries))
        entries.push_back(EntryFor(root, path, status, options));
    } else if (fs::is_regular_file(status)) {
      entries.push_back(EntryFor(root, path, status, options));
    } else {
      Fail("cannot pack " + ShowPath(path) + ": it is " + FileKindName(status.type()) +
           ", not a file or folder");
    }
  }
  if (ec) Fail("cannot list " + ShowPath(folder) + ": " + ec.message());
  return holdsAny;
}

#endif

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
