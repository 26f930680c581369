// The probe's generator: numbers 0 to 254 spread evenly, seeded from the host's clock.
#include "rtl/random.h"

#include <gtest/gtest.h>

#include <array>

#include "host/memory/memory_host.h"

namespace sfx {
namespace {

TEST(RandomTest, DrawsEveryNumberFrom0To254RoughlyEvenly) {
  Random random;
  random.Seed(12345u);
  std::array<int, 256> counts{};
  constexpr int kDraws = 255 * 400;
  // 255 * 400 draws make 400 the expected count for a number, and the bounds allow half to double
  // that. The array has one slot more than needed, so a wrong draw of 255 would be counted and
  // reported instead of written past the end.
  for (int i = 0; i < kDraws; ++i) ++counts[random.Next(255)];
  EXPECT_EQ(counts[255], 0);
  for (int n = 0; n < 255; ++n) {
    EXPECT_GT(counts[n], 400 / 2) << n;
    EXPECT_LT(counts[n], 400 * 2) << n;
  }
}

TEST(RandomTest, SeedsFromThePerformanceCounterElseTheTickCount) {
  MemoryHost host;
  host.AdvanceClock(7919);
  std::int64_t counter = 0;
  ASSERT_TRUE(host.QueryPerformanceCounter(counter));
  Random fromHost, expected;
  fromHost.Seed(host);
  // The seed is the low 32 bits of the counter.
  expected.Seed(static_cast<std::uint32_t>(counter));
  EXPECT_EQ(fromHost.Next(255), expected.Next(255));

  host.SetPerformanceCounterPresent(false);
  Random fromTicks, expectedTicks;
  fromTicks.Seed(host);
  expectedTicks.Seed(host.GetTickCount());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fromTicks.Next(255), expectedTicks.Next(255));
}

TEST(RandomTest, DifferentSeedsGiveDifferentSequences) {
  Random a, b;
  a.Seed(1u);
  b.Seed(2u);
  int same = 0;
  // Chance alone makes a pair agree about once in 255 draws, so 8 of 32 would mean related
  // sequences.
  for (int i = 0; i < 32; ++i) same += a.Next(255) == b.Next(255);
  EXPECT_LT(same, 8);
}

}  // namespace
}  // namespace sfx
