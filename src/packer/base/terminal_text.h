// Text bound for a terminal that may come from a file or an argument: control characters
// (C0, DEL, C1) shown as \u00XX escapes and bytes that are not UTF-8 as U+FFFD, so that no
// escape sequence reaches the terminal. The escapes are JSON's own, so JSON stays valid.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sfx::pack {

// keepNewlines leaves '\n' as it is, for text of several lines.
std::string EscapeForTerminal(std::string_view utf8, bool keepNewlines);

// Whether the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The first problem that keeps text out of a version string or another value written for
// Windows to show: a control character or bytes that are not UTF-8; nothing when it is clean.
std::optional<std::string> UnshowableText(std::string_view utf8);

}  // namespace sfx::pack
