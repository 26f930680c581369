// The archive a names-mode input stands for.
#include "archive_of_names.h"

#include "format/zip_format.h"

namespace sfx::fuzz {

namespace {

constexpr std::size_t kMaxNames = 16;

}  // namespace

test::ZipBuilder ArchiveOfNames(const std::uint8_t* data, std::size_t size, std::uint8_t switches,
                                const NamedEntries& entries) {
  test::ZipBuilder zip;
  const std::string rest(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (std::size_t n = 0; n < kMaxNames && start <= rest.size(); ++n) {
    std::size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(start, end - start);
    start = end + 1;
    const bool folder = entries.folders && (switches & 16) && !name.empty() && name.back() == '/';
    if (switches & 8) {
      const std::string stored = "entry" + std::to_string(n) + (folder ? "/" : "");
      zip.File(stored, entries.pathFieldBytes(n), sfx::zip::kMethodStored).Last().localExtra =
          test::UnicodePathExtra(name, stored);
    } else if (folder) {
      zip.Folder(name);
    } else {
      zip.File(name, entries.bytes(n, name), entries.method);
    }
    if (switches & 4) zip.Last().flags |= sfx::zip::kFlagUtf8;
  }
  return zip;
}

}  // namespace sfx::fuzz
