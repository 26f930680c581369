// The zlib stream (RFC 1950) of some bytes, as SFXZIPDATA holds an archive.
#pragma once

#include <cstdint>
#include <vector>

namespace sfx::test {

// level as zlib's (0 stores, 1 fastest, 9 smallest). Throws std::runtime_error if zlib
// refuses, so that no caller goes on with a payload that was never made.
std::vector<std::uint8_t> ZlibCompress(const std::vector<std::uint8_t>& data, int level = 9);

}  // namespace sfx::test
