// Fuzz target: the input is the inflated archive. Byte 0 holds switches: bit 0 test mode;
// bit 1 names mode; bit 4 the launch option NoArchiveFile (the entries straight from the
// payload, no archive file). Normally the rest is the archive, deflated into SFXZIPDATA beside a
// valid record (run file setup.exe), so every input reaches the ZIP reader and the
// extraction. In names mode the rest is a list of entry names split at '\n', made into an
// honest archive (bit 2: names flagged UTF-8; bit 3: each name carried in a Unicode Path
// field over a harmless stored name), so mutations reach the path checks with the archive's
// structure intact.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_of_names.h"
#include "format/launch_options.h"
#include "format/sfx_record.h"
#include "format/zip_format.h"
#include "fuzz_run.h"
#include "launch_oracle.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace {

// Every name's entry holds "x", stored; setup.exe follows the names.
const sfx::fuzz::NamedEntries kEntries{
    .bytes = [](std::size_t, const std::string&) { return std::string("x"); },
    .method = sfx::zip::kMethodStored,
    .pathFieldBytes = [](std::size_t) { return std::string("x"); },
    .folders = false,
};

std::vector<std::uint8_t> ArchiveOfNames(const std::uint8_t* data, std::size_t size,
                                         std::uint8_t switches) {
  sfx::test::ZipBuilder zip = sfx::fuzz::ArchiveOfNames(data, size, switches, kEntries);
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
  sfx::fuzz::JudgedRun(record, sfx::test::ZlibCompress(archive, 1), testMode,
                       (switches & 16) ? sfx::kOptionNoArchiveFile : 0);
  return 0;
}
