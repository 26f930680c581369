// The adaptations of CLI11's parsing that sfxpack's command line relies on: CLI11 leaves
// unknown arguments to the caller, takes the next option for a missing value, takes "" for a
// value, and words its errors in its own English.
#include "packer/commands/cli_adapt.h"

#include <algorithm>

#include "packer/commands/version_options.h"

namespace sfx::pack {

namespace {

std::vector<std::string> LongOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options())
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

bool TakesValue(const CLI::Option& option) { return option.get_items_expected_min() > 0; }

UsageError EmptyValue(const CLI::App& command, const CLI::Option& option) {
  return {command.get_name() + ": " + option.get_name() +
          " is given an empty value; give one, or leave the option out"};
}

}  // namespace

unsigned RangeOption(const std::string& text, unsigned low, unsigned high,
                     const std::string& option, const std::string& what) {
  const std::optional<std::uint32_t> value = NumberOptionValue(text, high);
  if (!value || *value < low)
    throw UsageError{option + " " + text + ": give " + what + " from " + std::to_string(low) +
                     " to " + std::to_string(high)};
  return *value;
}

std::string Suggestion(const std::string& given, const std::vector<std::string>& candidates,
                       const std::string& help) {
  const std::string* best = nullptr;
  std::size_t bestDistance = 0;
  for (const std::string& c : candidates) {
    const std::size_t d = EditDistance(given, c);
    if (best && d >= bestDistance) continue;
    best = &c;
    bestDistance = d;
  }
  if (!best || bestDistance > std::max<std::size_t>(2, best->size() / 2))
    return " (see " + help + ")";
  return " (did you mean " + *best + "?)";
}

std::string Unrecognised(const CLI::App& root, const CLI::App* command,
                         const std::vector<std::string>& commandNames) {
  const CLI::App& at = command ? *command : root;
  const std::string where = command ? command->get_name() + ": " : "";
  std::vector<std::string> left = root.remaining();
  if (command) {
    const std::vector<std::string> more = command->remaining();
    left.insert(left.begin(), more.begin(), more.end());
  }
  for (const std::string& arg : left) {
    if (arg == "--") continue;
    if (arg.size() > 1 && arg[0] == '-') {
      const std::string name = arg.substr(0, arg.find('='));
      return where + "unknown option " + name +
             Suggestion(name, LongOptionNames(at),
                        command ? "sfxpack help " + command->get_name() : "sfxpack --help");
    }
    if (!command) return "unknown command " + arg + Suggestion(arg, commandNames, "sfxpack --help");
    return where + "unexpected argument " + arg;
  }
  return "";
}

void RefuseEmptyValues(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (!TakesValue(*option) || option->count() == 0) continue;
    for (const std::string& value : option->results())
      if (value.empty()) throw EmptyValue(command, *option);
  }
}

void RefuseMissingValues(const std::function<const CLI::App*(const std::string&)>& commandNamed,
                         const std::vector<std::string>& args) {
  const CLI::App* command = nullptr;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") return;
    if (!command) {
      command = commandNamed(arg);
      continue;
    }
    if (!arg.starts_with("--")) continue;
    const std::size_t eq = arg.find('=');
    const CLI::Option* option = command->get_option_no_throw(arg.substr(0, eq));
    if (!option || !TakesValue(*option)) continue;
    // "--name=" gives an empty value, which the parser would take as none and look further.
    if (eq == arg.size() - 1) throw EmptyValue(*command, *option);
    if (eq != std::string::npos) continue;
    if (i + 1 == args.size()) return;  // the parser names a value missing at the end
    const std::string next = args[i + 1].substr(0, args[i + 1].find('='));
    if (next.starts_with("--") && (next == "--help" || command->get_option_no_throw(next)))
      throw UsageError{command->get_name() + ": " + arg + " needs a value, but " + next +
                       " follows it"};
  }
}

std::string ParseErrorText(const CLI::ParseError& e) {
  const std::string what = e.what();
  const std::string marker = ": At Most 1 required but received ";
  const std::size_t at = what.find(marker);
  if (at == std::string::npos) return what;
  return what.substr(0, at) + " is given " + what.substr(at + marker.size()) +
         " times; give it once";
}

}  // namespace sfx::pack
