// Failures of the packer: one clear line for the user, in UTF-8. They travel as the project's
// Failure (UTF-16) so that code shared with the launcher raises and reports them alike.
#pragma once

#include <string>
#include <string_view>

#include "format/failure.h"
#include "format/utf.h"

namespace sfx::pack {

[[noreturn]] inline void Fail(std::string_view message) { throw Failure(Utf8ToUtf16(message)); }

inline std::string MessageOf(const Failure& failure) { return Utf16ToUtf8(failure.Message()); }

}  // namespace sfx::pack
