// Fuzz target: the input is the inflated archive. The first byte's low bit chooses test
// mode; the rest is deflated into SFXZIPDATA beside a valid record (run file setup.exe), so
// every input reaches the ZIP reader and the extraction.
#include <cstddef>
#include <cstdint>

#include "format/sfx_record.h"
#include "fuzz_run.h"
#include "launch_oracle.h"
#include "support/launcher_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool testMode = (data[0] & 1) != 0;
  const std::vector<std::uint8_t> archive(data + 1, data + size);
  static const std::vector<std::uint8_t> record =
      sfx::test::RecordBytes(sfx::test::MakeRecord(sfx::hostile::kRunFile));
  sfx::fuzz::JudgedRun(record, sfx::hostile::ZlibStream(archive, 1), testMode);
  return 0;
}
