/*
 * Compresses in one call into a buffer sized by compressBound, so that compress2 cannot run out of
 * room, then trims it to the size compress2 wrote back.
 */
#include "support/zlib_compress.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace sfx::test {

std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  const int result =
      compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
  if (result != Z_OK) throw std::runtime_error("compress2 failed: " + std::to_string(result));
  out.resize(size);
  return out;
}

}  // namespace sfx::test
