// The command line as arguments, split the way the runtime's ParamStr splits it: blanks and
// control characters separate, a double-quoted stretch stays together without its quotes.
// Argument 0 is the running module's full path, whatever the command line says.
#pragma once

#include <cstddef>
#include <vector>

#include "host/host.h"

namespace sfx {

// Every argument of line, the program name as written included (the first element).
std::vector<Text> SplitCommandLine(const Text& line);

// Where what follows the program name in line begins, to be taken exactly as written: the
// name is skipped by the rule Windows applies to the first argument (a quoted name runs to
// the next quote, any other to the first blank or tab), then the blanks and tabs after it.
// Points into line, at its end when nothing follows.
const char16_t* ArgumentsStart(const Text& line);

// Number of arguments after the program name.
std::size_t ParamCount(Host& host);

// Argument index: 0 is the program's whole path (ModuleFileName, which may throw), 1.. come
// from the command line; "" beyond the last.
Text ParamStr(Host& host, std::size_t index);

}  // namespace sfx
