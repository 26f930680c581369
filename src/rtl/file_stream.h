// A file of the host as a stream: created (or truncated) for exclusive writing, or opened for
// shared reading; closed when the stream goes. A ReadStream and WriteStream for copies, and a
// ByteSource for the ZIP reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "rtl/stream.h"
#include "zip/byte_source.h"

namespace sfx {

enum class FileMode {
  kCreate,     // GENERIC_READ|GENERIC_WRITE, no sharing, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL
  kCreateNew,  // the same with CREATE_NEW: a file of that name is never replaced
  kOpenRead,   // GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING
};

class FileStream final : public ByteSource, public ReadStream, public WriteStream {
 public:
  // Throws Failure naming the full path and the host's text when the file cannot be had:
  // "Cannot create file "<path>". <text>" or "Cannot open file "<path>". <text>".
  FileStream(Host& host, const Text& path, FileMode mode);
  ~FileStream() override;

  // One host call: as many bytes as it read, 0 at the end or when the host refuses.
  std::uint32_t Read(void* buffer, std::uint32_t size) override;
  // One host call: as many bytes as it wrote. Throws Failure "Cannot write file "<path>".
  // <text>" when the host refuses (a full disk, say).
  std::uint32_t Write(const void* buffer, std::uint32_t size) override;
  // Moves the position (origin win::kFileBegin, kFileCurrent or kFileEnd) and returns it;
  // throws Failure naming the file when the host refuses.
  std::int64_t Seek(std::int64_t distance, std::uint32_t origin);

  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override;

  Handle NativeHandle() const { return m_handle; }
  const Text& Path() const { return m_path; }
  // Closes the file now; the result of CloseHandle. Later calls do nothing.
  bool Close();

 private:
  Host& m_host;
  Text m_path;
  Handle m_handle = kInvalidHandle;
  std::int64_t m_position = 0;
};

}  // namespace sfx
