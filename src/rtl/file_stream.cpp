// File stream over host handles.
#include "rtl/file_stream.h"

#include <algorithm>
#include <limits>

#include "format/failure.h"
#include "rtl/error_text.h"

namespace sfx {
namespace {

// The most one host call can be asked for, since its count is 32 bits wide; ReadAt splits larger
// requests by it.
constexpr std::size_t kMaxCall = std::numeric_limits<std::uint32_t>::max();

}  // namespace

FileStream::FileStream(Host& host, const Text& path, FileMode mode) : m_host(host), m_path(path) {
  if (mode != FileMode::kOpenRead) {
    m_handle = host.CreateFile(path, win::kGenericRead | win::kGenericWrite, 0,
                               mode == FileMode::kCreate ? win::kCreateAlways : win::kCreateNew,
                               win::kFileAttributeNormal);
  } else {
    m_handle = host.CreateFile(path, win::kGenericRead, win::kFileShareRead, win::kOpenExisting, 0);
  }
  if (m_handle == kInvalidHandle) {
    const Text verb = mode != FileMode::kOpenRead ? u"Cannot create file " : u"Cannot open file ";
    const std::uint32_t error = host.GetLastError();
    throw Failure(verb + Quoted(path) + u". " + SysErrorMessage(host, error), error);
  }
}

FileStream::~FileStream() { Close(); }

bool FileStream::Close() {
  if (m_handle == kInvalidHandle) return true;
  const bool closed = m_host.CloseHandle(m_handle);
  // Cleared even when closing failed, so the destructor after an explicit Close never closes the
  // same handle twice.
  m_handle = kInvalidHandle;
  return closed;
}

std::uint32_t FileStream::Read(void* buffer, std::uint32_t size) {
  std::uint32_t read = 0;
  // A refused read looks like the end of the file to the caller, and the position stays where it
  // was.
  if (m_handle == kInvalidHandle || !m_host.ReadFile(m_handle, buffer, size, read)) return 0;
  m_position += read;
  return read;
}

std::uint32_t FileStream::Write(const void* buffer, std::uint32_t size) {
  std::uint32_t written = 0;
  if (m_handle == kInvalidHandle || !m_host.WriteFile(m_handle, buffer, size, written)) {
    const std::uint32_t error = m_host.GetLastError();
    throw Failure(u"Cannot write file " + Quoted(m_path) + u". " + SysErrorMessage(m_host, error),
                  error);
  }
  // A short write is not retried here: the position moves by what was really written, and the
  // caller must compare the returned count.
  m_position += written;
  return written;
}

std::int64_t FileStream::Seek(std::int64_t distance, std::uint32_t origin) {
  std::int64_t position = 0;
  if (!m_host.SetFilePointer(m_handle, distance, origin, position)) {
    throw Failure(u"Cannot seek in file " + Quoted(m_path) + u". " +
                  SysErrorMessage(m_host, m_host.GetLastError()));
  }
  // m_position mirrors the host's file pointer, which lets ReadAt skip seeks; it changes only
  // after the host has accepted the move.
  m_position = position;
  return position;
}

std::uint64_t FileStream::Size() {
  // Measuring moves the real file pointer to the end, so the old position is kept and restored for
  // the next Read or Write.
  const std::int64_t here = m_position;
  const std::int64_t end = Seek(0, win::kFileEnd);
  Seek(here, win::kFileBegin);
  return static_cast<std::uint64_t>(end);
}

bool FileStream::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  // A larger offset would turn negative in the signed cast below.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  std::int64_t position = 0;
  // Sequential reads, the common case, need no seek.
  if (static_cast<std::uint64_t>(m_position) != offset &&
      !m_host.SetFilePointer(m_handle, static_cast<std::int64_t>(offset), win::kFileBegin,
                             position)) {
    return false;
  }
  m_position = static_cast<std::int64_t>(offset);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    const std::uint32_t read = Read(bytes, static_cast<std::uint32_t>(std::min(n, kMaxCall)));
    // Short reads are continued until n bytes have arrived. If the file ends first, the call fails
    // with the buffer partly filled and the position after the bytes read; a request for 0 bytes
    // succeeds.
    if (read == 0) return false;
    bytes += read;
    n -= read;
  }
  return true;
}

}  // namespace sfx
