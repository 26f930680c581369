// Fuzz target: the input is an archive, read by the ZIP reader twice: from its bytes in
// memory, and straight from its zlib stream as a run without an archive file reads it (the
// last bytes kept, the rest inflated again going forward, from the start again where a read
// goes back). Byte 0 sets how many of the last bytes are kept (times 64), so that small
// inputs reach the stream too; the rest is the archive. Both readers must give the same
// transcript: the same refusal, or the same entries with the same data and failures.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rtl/inflate_stream.h"
#include "rtl/inflated_source.h"
#include "rtl/stream_copy.h"
#include "support/zip_transcript.h"
#include "support/zlib_compress.h"
#include "zip/byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<std::uint8_t> archive(data + 1, data + size);
  const std::vector<std::uint8_t> payload = sfx::test::ZlibCompress(archive, 1);
  sfx::MemoryByteSource memory(archive);
  const std::string expected = sfx::test::ZipTranscript(memory);

  sfx::InflateStream inflater(payload.data(), payload.size());
  sfx::InflatedSource inflated(inflater, archive.size(), std::size_t{data[0]} * 64);
  sfx::CopyStream(inflater, inflated, archive.size());
  inflater.Reset();
  const std::string got = sfx::test::ZipTranscript(inflated);
  if (got != expected) {
    std::fprintf(stderr, "from memory:\n%s\nfrom the stream:\n%s\n", expected.c_str(), got.c_str());
    std::abort();
  }
  return 0;
}
