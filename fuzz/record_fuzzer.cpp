// Fuzz target: the input is the setup record and the payload. Byte 0 holds switches: bit 0
// test mode, bit 1 the payload is deflated here into a zlib stream (else it is SFXZIPDATA as
// it stands), bits 2-3 make the record one byte short (1) or long (2). Then come the record's
// 2096 bytes (zero-padded when the input is shorter), then the payload.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/sfx_record.h"
#include "fuzz_run.h"
#include "launch_oracle.h"
#include "support/zlib_compress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t switches = data[0];
  const bool testMode = (switches & 1) != 0;
  const bool deflateHere = (switches & 2) != 0;
  const int sizeTweak = (switches >> 2) & 3;
  const std::size_t recordSize = sfx::kRecordSize + (sizeTweak == 1 ? -1 : sizeTweak == 2 ? 1 : 0);
  const std::size_t take = std::min(size - 1, recordSize);
  std::vector<std::uint8_t> record(data + 1, data + 1 + take);
  record.resize(recordSize, 0);
  std::vector<std::uint8_t> payload(data + 1 + take, data + size);
  if (deflateHere) payload = sfx::test::ZlibCompress(payload, 1);
  sfx::fuzz::JudgedRun(record, payload, testMode);
  return 0;
}
