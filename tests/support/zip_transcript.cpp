// The reader's view of an archive, entry by entry, in central-directory order.
#include "support/zip_transcript.h"

#include "format/failure.h"
#include "format/utf.h"
#include "zip/crc32.h"
#include "zip/zip_reader.h"

namespace sfx::test {

namespace {
// One entry: its fields, its local header and a digest of its data, or how it failed.
std::string EntryLine(ZipReader& reader, std::size_t i) {
  const ZipEntryFields e = reader.Fields(i);
  std::string line = Utf16ToUtf8(reader.Name(i)) + " method " + std::to_string(e.method) +
                     " size " + std::to_string(e.uncompressedSize) + " at " +
                     std::to_string(e.localHeaderOffset);
  try {
    reader.CheckSupported(i);
    const ZipLocalHeader local = reader.ReadLocalHeader(i);
    line += " data at " + std::to_string(local.dataOffset) + " extra " +
            std::to_string(local.extra.size());
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    reader.ReadData(i, local, [&](const std::uint8_t* data, std::size_t n) {
      crc = Crc32(crc, data, n);
      bytes += n;
    });
    line += " read " + std::to_string(bytes) + " crc " + std::to_string(crc);
  } catch (const Failure& failure) {
    line += " failed: " + Utf16ToUtf8(failure.Message());
  }
  return line;
}
}  // namespace

std::string ZipTranscript(ByteSource& source) {
  try {
    ZipReader reader(source, u"archive");
    std::string text = std::to_string(reader.Count()) + " entries\n";
    for (std::size_t i = 0; i < reader.Count(); ++i) text += EntryLine(reader, i) + "\n";
    return text;
  } catch (const Failure& failure) {
    return "refused: " + Utf16ToUtf8(failure.Message()) + "\n";
  }
}

}  // namespace sfx::test
