// The message of the Failure an action raises, as UTF-8 for readable assertions.
#pragma once

#include <functional>
#include <string>

#include "format/failure.h"
#include "format/utf.h"

namespace sfx::test {

// What FailureText gives when the action raised nothing.
inline constexpr char kNoFailure[] = "(no failure)";

inline std::string FailureText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return Utf16ToUtf8(failure.Message());
  }
  return kNoFailure;
}

}  // namespace sfx::test
