// CRC-32: the table and the folding agree with zlib's crc32 for every length around the
// folding's steps, every start offset within a 16-byte lane, and any split of the data.
#include "zip/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace sfx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A linear congruential generator with a fixed seed, so a failing length or offset fails again on
// the next run. The top byte is taken because the low bits of such a generator repeat after short
// periods.
Bytes Noise(std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 0x9E3779B9u;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

std::uint32_t Zlib(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

TEST(Crc32, KnownValues) {
  struct Row {
    std::string_view text;
    std::uint32_t crc;
  };
  // Constants check both routines without relying on zlib; empty input must hand back the start
  // value 0.
  for (const Row& row : {Row{"", 0}, Row{"a", 0xE8B7BE43u}, Row{"123456789", 0xCBF43926u},
                         Row{"The quick brown fox jumps over the lazy dog", 0x414FA339u}}) {
    EXPECT_EQ(Crc32(0, row.text.data(), row.text.size()), row.crc) << row.text;
    EXPECT_EQ(Crc32ByTable(0, row.text.data(), row.text.size()), row.crc) << row.text;
  }
}

TEST(Crc32, AgreesWithZlibForEveryLengthAndOffset) {
  // The 16 spare bytes cover the furthest read: offset 15 plus size 1024 ends at 1039 of 1040.
  const Bytes data = Noise(1024 + 16);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t size = 0; size <= 1024; ++size) {
      const std::uint8_t* p = data.data() + offset;
      const std::uint32_t expected = Zlib(0, p, size);
      // ASSERT stops at the first mismatch, which would otherwise repeat over up to 16,400 rounds.
      ASSERT_EQ(Crc32(0, p, size), expected) << "offset " << offset << ", size " << size;
      ASSERT_EQ(Crc32ByTable(0, p, size), expected) << "offset " << offset << ", size " << size;
    }
  }
}

TEST(Crc32, ContinuesFromAnySplit) {
  const Bytes data = Noise(300'000);
  const std::uint32_t whole = Zlib(0, data.data(), data.size());
  EXPECT_EQ(Crc32(0, data.data(), data.size()), whole);
  // The splits fall on and beside 16 and 64 bytes, where a step begins or ends; 299,999 leaves one
  // byte for the second call. The first result is passed in as the second call's start value.
  for (std::size_t split : {1u, 15u, 16u, 63u, 64u, 65u, 127u, 4096u, 65536u, 299'999u}) {
    const std::uint32_t first = Crc32(0, data.data(), split);
    EXPECT_EQ(Crc32(first, data.data() + split, data.size() - split), whole) << split;
  }
  // A non-zero start value from zlib carries on as zlib's would.
  const std::uint32_t seed = Zlib(0, data.data(), 1000);
  EXPECT_EQ(Crc32(seed, data.data() + 1000, 5000), Zlib(seed, data.data() + 1000, 5000));
}

TEST(Crc32, AllOnesAndZerosFoldAsTheyShould) {
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    // 4144 bytes are 64 blocks of 64 and 3 of 16, so no odd bytes remain. All-zero data would show
    // a lost initial inversion, since the CRC would then stay 0 at any length.
    const Bytes data(4096 + 48, fill);
    EXPECT_EQ(Crc32(0, data.data(), data.size()), Zlib(0, data.data(), data.size())) << int{fill};
  }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(Crc32, FoldsWhereTheProcessorMultipliesWithoutCarry) {
  __builtin_cpu_init();
  // Equality fails both ways: if folding is on without one of the two features, or off though both
  // are present.
  EXPECT_EQ(Crc32Folds(), __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2"));
}
#endif

}  // namespace
}  // namespace sfx
