// Starting a file through the shell and, when the shell hands back a process, waiting until
// that process has ended.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// Starts file with verb (referenced, not copied; it must outlive the call) and parameters
// (null for none) in directory, or with none given in the file's own folder. With wait set, waits
// for the new process to be idle for input (at most two minutes) and then until it has ended. True
// when the shell reported success, whether or not a wait followed; false when it reported failure.
// Throws Failure when the waiter cannot be created or started. With exitCode, a process waited for
// leaves its exit code there (kExitFailure where it cannot be read); otherwise untouched.
// extraMask goes into the request's fMask too (kSeeMaskFlagNoUi: the shell shows no error
// box of its own).
bool RunAndWait(Host& host, const char16_t* verb, const Text& file, const char16_t* parameters,
                std::int32_t show, bool wait, std::uint32_t* exitCode = nullptr,
                std::uint32_t extraMask = 0, const Text* directory = nullptr);

}  // namespace sfx
