// Fuzz target: info and verify over any bytes as an executable, as a script and a terminal
// read them. --json always prints one JSON object (verify's with ok and problems); the text
// forms print no control character but line ends, and a refusal is one line.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "packer/commands/cli.h"
#include "packer_input.h"

namespace {

struct Captured {
  std::string out, err;
  int code = -1;
};

Captured Run(const std::vector<std::string>& args) {
  Captured c;
  const sfx::pack::Console console{[&](const std::string& line) { c.out += line + "\n"; },
                                   [&](const std::string& line) { c.err += line + "\n"; }};
  c.code = sfx::pack::RunCli(args, {}, console);
  return c;
}

[[noreturn]] void Broken(const char* rule, const Captured& c) {
  std::fprintf(stderr, "broken: %s\nexit %d\nout: %s\nerr: %s\n", rule, c.code, c.out.c_str(),
               c.err.c_str());
  std::abort();
}

void CheckText(const Captured& c) {
  for (const std::string* text : {&c.out, &c.err})
    for (const char ch : *text) {
      const auto u = static_cast<unsigned char>(ch);
      if ((u < 0x20 && u != '\n') || u == 0x7F) Broken("a raw control character", c);
    }
  if (c.code != 0 && c.code != 1) Broken("an exit code other than 0 and 1", c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = sfx::fuzz::InputFile(data, size, "Setup.exe").string();
  for (const char* command : {"info", "verify"}) {
    const Captured json = Run({command, "--json", file});
    const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
    if (!parsed.is_object()) Broken("--json printed no single object", json);
    if (std::string(command) == "verify" &&
        (!parsed.contains("ok") || parsed["ok"].get<bool>() != (json.code == 0)))
      Broken("verify's ok is not its exit code", json);
    const Captured text = Run({command, file});
    CheckText(text);
    if (text.code != 0 && std::string(command) == "info" &&
        std::count(text.err.begin(), text.err.end(), '\n') != 1)
      Broken("info's refusal is not one line", text);
  }
  return 0;
}
