// The archive a packed executable carries, read where it lies, without a copy on disk: the
// ZIP reader reads an archive's end first and then its entries in the order they lie, so the
// end (the central directory and the end record) is kept in memory from one pass over the
// stream, and the entries are inflated again as they are read, with a window behind for the
// reader's small steps back. Memory stays at the directory and a few windows, whatever the
// archive's size; a read further back than the window starts the stream over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_resources.h"
#include "packer/zip/zlib_stream.h"
#include "zip/byte_source.h"

namespace sfx::pack {

struct InflateResult {
  std::uint64_t inflated = 0;       // bytes the whole stream yields
  std::uint64_t trailingBytes = 0;  // compressed bytes after the stream's end
};

// What one pass over SFXZIPDATA learns: the stream's length, and the archive's last bytes
// (where its end record is looked for) when the archive is the first keep bytes of it.
struct PayloadScan {
  InflateResult result;
  std::uint64_t archiveSize = 0;   // min(keep, inflated)
  std::vector<std::uint8_t> last;  // the archive's last bytes, at most kEndSearch of them
};
inline constexpr std::size_t kEndSearch = 22 + 0xFFFF;  // an end record and its longest comment

PayloadScan ScanPayload(InputFile& exe, const ResourceData& zipData, std::uint64_t keep);

class PayloadSource final : public ByteSource {
 public:
  PayloadSource(InputFile& exe, const ResourceData& zipData, PayloadScan scan);
  ~PayloadSource() override;
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override { return m_size; }
  // Times the stream was inflated from its start for reading, the pass that kept the
  // archive's end included.
  int Passes() const { return m_passes; }

 private:
  void Restart();
  bool ReadStream(std::uint64_t offset, std::uint8_t* to, std::size_t n);

  InputFile& m_exe;
  ResourceData m_zipData;
  std::uint64_t m_size;
  std::uint64_t m_tailStart = 0;  // m_tail holds [m_tailStart, m_size)
  std::vector<std::uint8_t> m_tail;
  std::unique_ptr<Inflater> m_inflater;
  std::uint64_t m_position = 0;     // bytes the stream has yielded
  std::uint64_t m_windowStart = 0;  // m_window holds [m_windowStart, m_position)
  std::vector<std::uint8_t> m_window;
  int m_passes = 0;
};

}  // namespace sfx::pack
