// Fuzz target: the input is the inflated archive. Byte 0 holds switches: bit 0 test mode;
// bit 1 names mode. Normally the rest is the archive, deflated into SFXZIPDATA beside a
// valid record (run file setup.exe), so every input reaches the ZIP reader and the
// extraction. In names mode the rest is a list of entry names split at '\n', made into an
// honest archive (bit 2: names flagged UTF-8; bit 3: each name carried in a Unicode Path
// field over a harmless stored name), so mutations reach the path checks with the archive's
// structure intact.
#include <cstddef>
#include <cstdint>
#include <string>

#include "format/sfx_record.h"
#include "format/zip_format.h"
#include "fuzz_run.h"
#include "launch_oracle.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace {

constexpr std::size_t kMaxNames = 16;

std::vector<std::uint8_t> ArchiveOfNames(const std::uint8_t* data, std::size_t size,
                                         std::uint8_t switches) {
  sfx::test::ZipBuilder zip;
  std::string rest(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  for (std::size_t n = 0; n < kMaxNames && start <= rest.size(); ++n) {
    std::size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(start, end - start);
    start = end + 1;
    if (switches & 8) {
      const std::string stored = "entry" + std::to_string(n);
      zip.File(stored, "x", sfx::zip::kMethodStored).Last().localExtra =
          sfx::test::UnicodePathExtra(name, stored);
    } else {
      zip.File(name, "x", sfx::zip::kMethodStored);
    }
    if (switches & 4) zip.Last().flags |= sfx::zip::kFlagUtf8;
  }
  zip.File("setup.exe", "MZ");
  return zip.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t switches = data[0];
  const bool testMode = (switches & 1) != 0;
  const std::vector<std::uint8_t> archive = (switches & 2)
                                                ? ArchiveOfNames(data + 1, size - 1, switches)
                                                : std::vector<std::uint8_t>(data + 1, data + size);
  static const std::vector<std::uint8_t> record =
      sfx::test::RecordBytes(sfx::test::MakeRecord(sfx::hostile::kRunFile));
  sfx::fuzz::JudgedRun(record, sfx::test::ZlibCompress(archive, 1), testMode);
  return 0;
}
