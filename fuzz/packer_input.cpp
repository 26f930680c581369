// The fuzz input as a file, sfxpack run in-process, and the one-line rule of refusals.
#include "packer_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "packer/base/error.h"
#include "packer/commands/cli.h"

namespace sfx::fuzz {

const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    // The process id in the name keeps fuzzer processes running side by side from overwriting each
    // other's inputs.
    const auto path =
        std::filesystem::temp_directory_path() / ("sfx-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

std::filesystem::path InputFile(const std::uint8_t* data, std::size_t size, const char* name) {
  const std::filesystem::path file = ScratchFolder() / name;
  // Truncation drops the tail of a longer earlier input. The stream closes on return, so the bytes
  // are flushed before the caller opens the file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return file;
}

void CheckOneLine(const std::string& text, const char* what) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and count as below 0x20; as
    // unsigned it is 195 and passes.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      std::fprintf(stderr, "broken: %s is not one clean line: %s\n", what, text.c_str());
      std::abort();
    }
  }
}

Captured RunSfxpack(const std::vector<std::string>& args) {
  Captured c;
  // Both lambdas hold c by reference, so the console must not be used after this call returns.
  const sfx::pack::Console console{[&](const std::string& line) { c.out += line + "\n"; },
                                   [&](const std::string& line) { c.err += line + "\n"; }};
  c.code = sfx::pack::RunCli(args, {}, console);
  return c;
}

Captured RunInspect(const char* command, const std::filesystem::path& exe, bool json) {
  Captured c;
  const sfx::pack::Console capture{[&](const std::string& line) { c.out += line + "\n"; },
                                   [&](const std::string& line) { c.err += line + "\n"; }};
  const sfx::pack::Console terminal = sfx::pack::TerminalConsole(capture);
  // JSON skips LinePerCall, but either way the output passes through terminal and ends in c.
  const sfx::pack::Console console = json ? terminal : sfx::pack::LinePerCall(terminal);
  try {
    // Any command other than "info" runs as verify.
    if (std::string(command) == "info") {
      sfx::pack::RunInfo(exe, json, console);
      c.code = sfx::pack::kExitOk;
    } else {
      // A false result gives the failing exit code without an exception, so no "sfxpack: " line is
      // added here.
      c.code =
          sfx::pack::RunVerify(exe, json, console) ? sfx::pack::kExitOk : sfx::pack::kExitFailed;
    }
  } catch (const sfx::Failure& f) {
    terminal.warn("sfxpack: " + sfx::pack::MessageOf(f));
    c.code = sfx::pack::kExitFailed;
  } catch (const std::exception& e) {
    terminal.warn(std::string("sfxpack: ") + e.what());
    c.code = sfx::pack::kExitFailed;
  }
  return c;
}

void Broken(const std::string& rule, const Captured& c) {
  std::fprintf(stderr, "broken: %s\nexit %d\nout: %s\nerr: %s\n", rule.c_str(), c.code,
               c.out.c_str(), c.err.c_str());
  std::abort();
}

void CheckText(const Captured& c) {
  for (const std::string* text : {&c.out, &c.err})
    for (const char ch : *text) {
      const auto u = static_cast<unsigned char>(ch);
      // A newline passes because the capture ends each line with one; tab and carriage return do
      // not.
      if ((u < 0x20 && u != '\n') || u == 0x7F) Broken("a raw control character", c);
    }
  // This also catches the -1 that Captured starts with, when no exit code was ever set.
  if (c.code != 0 && c.code != 1) Broken("an exit code other than 0 and 1", c);
}

}  // namespace sfx::fuzz
