// One fuzzed launcher run: the host dressed, the resources set, the run judged; a broken
// rule aborts with the judge's account, which libFuzzer reports as a crash.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

namespace sfx::fuzz {

// optionFlags, where not 0, go into a launch options resource beside the two.
void JudgedRun(const std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& zipData,
               bool testMode, std::uint32_t optionFlags = 0);

}  // namespace sfx::fuzz
