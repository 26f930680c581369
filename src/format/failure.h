// The one kind of failure the launcher raises: a message for the user. Facilities throw it;
// only the catch-all of LaunchSetup catches it and shows the message unchanged.
#pragma once

#include <cstdint>
#include <utility>

#include "format/text.h"

namespace sfx {

class Failure {
 public:
  // error: the host's error code where a host call failed (it picks the run's exit code).
  explicit Failure(Text message, std::uint32_t error = 0)
      : m_message(std::move(message)), m_error(error) {}
  const Text& Message() const { return m_message; }
  std::uint32_t Error() const { return m_error; }  // 0 where none was given

 private:
  Text m_message;
  std::uint32_t m_error;
};

}  // namespace sfx
