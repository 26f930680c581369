// Argument splitting of the command line.
#include "rtl/command_line.h"

#include "rtl/system_paths.h"

namespace sfx {
namespace {

bool IsSeparator(char16_t c) { return c != 0 && c <= u' '; }

// Reads the argument that starts at or after pos; false when the line holds no more.
bool NextArgument(const Text& line, std::size_t& pos, Text& argument) {
  const auto at = [&](std::size_t i) -> char16_t { return i < line.size() ? line[i] : 0; };
  // Separators and empty quoted pairs before an argument are skipped alike.
  for (;;) {
    while (IsSeparator(at(pos))) ++pos;
    if (at(pos) == u'"' && at(pos + 1) == u'"') {
      pos += 2;
    } else {
      break;
    }
  }
  if (at(pos) == 0) return false;
  argument.clear();
  while (at(pos) > u' ') {
    if (at(pos) == u'"') {
      ++pos;
      while (at(pos) != 0 && at(pos) != u'"') argument.push_back(line[pos++]);
      if (at(pos) != 0) ++pos;
    } else {
      argument.push_back(line[pos++]);
    }
  }
  return true;
}

}  // namespace

std::vector<Text> SplitCommandLine(const Text& line) {
  std::vector<Text> arguments;
  std::size_t pos = 0;
  Text argument;
  while (NextArgument(line, pos, argument)) arguments.push_back(argument);
  return arguments;
}

const char16_t* ArgumentsStart(const Text& line) {
  const char16_t* at = line.c_str();  // a command line holds no NUL
  if (*at == u'"') {
    for (++at; *at != 0;)
      if (*at++ == u'"') break;
  } else {
    while (*at != 0 && *at != u' ' && *at != u'\t') ++at;
  }
  while (*at == u' ' || *at == u'\t') ++at;
  return at;
}

std::size_t ParamCount(Host& host) {
  const std::size_t all = SplitCommandLine(host.GetCommandLine()).size();
  return all == 0 ? 0 : all - 1;
}

Text ParamStr(Host& host, std::size_t index) {
  if (index == 0) return ModuleFileName(host);
  std::vector<Text> arguments = SplitCommandLine(host.GetCommandLine());
  return index < arguments.size() ? arguments[index] : Text();
}

}  // namespace sfx
