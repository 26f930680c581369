// The one kind of failure the launcher raises: a message for the user. Facilities throw it;
// only the catch-all of LaunchSetup catches it and shows the message unchanged.
#pragma once

#include <utility>

#include "format/text.h"

namespace sfx {

class Failure {
 public:
  explicit Failure(Text message) : m_message(std::move(message)) {}
  const Text& Message() const { return m_message; }

 private:
  Text m_message;
};

}  // namespace sfx
