// A guard against tests that would hang: a wait that never ends keeps the in-memory host's
// clock running, so past a given simulated time the clock throws and the test fails instead.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/memory/memory_host.h"

namespace sfx::test {

inline void Watchdog(MemoryHost& host, std::uint64_t ms) {
  host.At(ms, [](MemoryHost& h) {
    throw std::runtime_error("still waiting at " + std::to_string(h.Now()) + " ms");
  });
}

}  // namespace sfx::test
