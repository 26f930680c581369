// Fuzz target: info and verify over any bytes as an executable, as a script and a terminal
// read them. --json always prints one JSON object (verify's with ok and problems); the text
// forms print no control character but line ends, and a refusal is one line. info's text
// form goes through sfxpack's whole command line; the other three call the commands as it
// does, so that a run is not mostly the building of its parser.
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "packer_input.h"

using sfx::fuzz::Broken;
using sfx::fuzz::Captured;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = sfx::fuzz::InputFile(data, size, "Setup.exe");
  for (const char* command : {"info", "verify"}) {
    const Captured json = sfx::fuzz::RunInspect(command, file, true);
    const auto parsed = nlohmann::json::parse(json.out, nullptr, false);
    if (!parsed.is_object()) Broken("--json printed no single object", json);
    if (std::string(command) == "verify" &&
        (!parsed.contains("ok") || parsed["ok"] != (json.code == 0)))
      Broken("verify's ok is not its exit code", json);
    const bool info = std::string(command) == "info";
    const Captured text = info ? sfx::fuzz::RunSfxpack({command, file.string()})
                               : sfx::fuzz::RunInspect(command, file, false);
    sfx::fuzz::CheckText(text);
    if (text.code != 0 && info && std::count(text.err.begin(), text.err.end(), '\n') != 1)
      Broken("info's refusal is not one line", text);
  }
  return 0;
}
