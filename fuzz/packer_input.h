// What the packer's fuzz targets share: the input written to a file of its own (the packer's
// readers take files), and the rules every refusal keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace sfx::fuzz {

// The input as a file in the process's own scratch folder, rewritten for each run.
std::filesystem::path InputFile(const std::uint8_t* data, std::size_t size, const char* name);

// Aborts, printing the rule and the text, when text is not one line without control
// characters: what a refusal on a terminal must be.
void CheckOneLine(const std::string& text, const char* what);

}  // namespace sfx::fuzz
