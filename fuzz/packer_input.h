// What the packer's fuzz targets share: the input written to a file of its own (the packer's
// readers take files), sfxpack's command line run in-process, and the rules every refusal
// keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfx::fuzz {

// The process's own scratch folder, made on first use.
const std::filesystem::path& ScratchFolder();

// The input as a file in the scratch folder, rewritten for each run.
std::filesystem::path InputFile(const std::uint8_t* data, std::size_t size, const char* name);

// Aborts, printing the rule and the text, when text is not one line without control
// characters: what a refusal on a terminal must be.
void CheckOneLine(const std::string& text, const char* what);

// One sfxpack command line run in-process: its exit code and its lines, each ending in '\n'.
struct Captured {
  std::string out, err;
  int code = -1;
};
Captured RunSfxpack(const std::vector<std::string>& args);

// info or verify of exe called as sfxpack's command line calls it, without building its
// parser for each run (most of a small input's time): a failure is the one line RunCli
// prints and exit code 1.
Captured RunInspect(const char* command, const std::filesystem::path& exe, bool json);

// Aborts, printing the rule broken and what the command printed.
[[noreturn]] void Broken(const std::string& rule, const Captured& c);

// Aborts unless the command printed no control character but line ends and ended 0 or 1.
void CheckText(const Captured& c);

}  // namespace sfx::fuzz
