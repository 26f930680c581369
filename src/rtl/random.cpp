// A linear congruential generator; the high bits of its state scale to the range.
#include "rtl/random.h"

namespace sfx {

void Random::Seed(Host& host) {
  std::int64_t counter = 0;
  if (host.QueryPerformanceCounter(counter)) {
    m_state = static_cast<std::uint32_t>(counter);
  } else {
    m_state = host.GetTickCount();
  }
}

std::uint32_t Random::Next(std::uint32_t range) {
  m_state = m_state * 134775813u + 1u;
  // The low bits of an LCG repeat quickly; scaling takes the state's high bits.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(m_state) * range) >> 32);
}

}  // namespace sfx
