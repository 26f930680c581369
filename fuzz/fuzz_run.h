// One fuzzed launcher run: the host dressed, the resources set, the run judged; a broken
// rule aborts with the judge's account, which libFuzzer reports as a crash.
#pragma once

#include <cstdint>
#include <vector>

#include "host/host.h"

namespace sfx::fuzz {

void JudgedRun(const std::vector<std::uint8_t>& record, const std::vector<std::uint8_t>& zipData,
               bool testMode);

}  // namespace sfx::fuzz
