// The process's pseudo-random generator: seeded once from the clock, it draws the folder
// probe's numbers. Not for anything that needs to be unpredictable.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

class Random {
 public:
  // From QueryPerformanceCounter, or GetTickCount where the host has no such counter.
  void Seed(Host& host);
  void Seed(std::uint32_t seed) { m_state = seed; }
  // A number from 0 to range - 1 (range > 0), roughly evenly spread.
  std::uint32_t Next(std::uint32_t range);

 private:
  std::uint32_t m_state = 0;
};

}  // namespace sfx
