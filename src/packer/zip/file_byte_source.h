// An input file read through the ZIP reader's read-at interface, so that the reader checks
// an archive on disk (an input .zip, an inflated payload) as the launcher reads its own.
#pragma once

#include <cstdint>

#include "packer/base/file_io.h"
#include "zip/byte_source.h"

namespace sfx::pack {

class FileByteSource final : public ByteSource {
 public:
  explicit FileByteSource(InputFile& file) : m_file(file) {}
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override;
  std::uint64_t Size() override { return m_file.Size(); }

 private:
  InputFile& m_file;
};

}  // namespace sfx::pack
