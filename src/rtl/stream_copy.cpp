// The piecewise stream copy.
#include "rtl/stream_copy.h"

#include <algorithm>

#include "format/failure.h"
#include "format/page_buffer.h"

namespace sfx {

void ReadBuffer(ReadStream& source, void* buffer, std::uint32_t size) {
  auto* at = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const std::uint32_t got = source.Read(at, size);
    if (got == 0) throw Failure(u"Stream read error");
    at += got;
    size -= got;
  }
}

void WriteBuffer(WriteStream& target, const void* buffer, std::uint32_t size) {
  const auto* at = static_cast<const std::uint8_t*>(buffer);
  while (size > 0) {
    const std::uint32_t taken = target.Write(at, size);
    if (taken == 0) throw Failure(u"Stream write error");
    at += taken;
    size -= taken;
  }
}

void CopyStream(ReadStream& source, WriteStream& target, std::uint64_t count,
                std::uint32_t pieceSize) {
  if (count == 0) return;
  PageBuffer piece(static_cast<std::size_t>(std::min<std::uint64_t>(count, pieceSize)));
  while (count > 0) {
    const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, pieceSize));
    ReadBuffer(source, piece.data(), size);
    WriteBuffer(target, piece.data(), size);
    count -= size;
  }
}

}  // namespace sfx
