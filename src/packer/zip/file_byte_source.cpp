// Reads at an offset of an input file, refusing a range that does not lie inside it.
#include "packer/zip/file_byte_source.h"

#include <span>

namespace sfx::pack {

bool FileByteSource::ReadAt(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset > m_file.Size() || n > m_file.Size() - offset) return false;
  m_file.ReadAt(offset, std::span(static_cast<std::uint8_t*>(buffer), n));
  return true;
}

}  // namespace sfx::pack
