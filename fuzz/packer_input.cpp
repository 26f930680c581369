// The fuzz input as a file, and the one-line rule of refusals.
#include "packer_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace sfx::fuzz {

std::filesystem::path InputFile(const std::uint8_t* data, std::size_t size, const char* name) {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("sfx-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  const std::filesystem::path file = folder / name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return file;
}

void CheckOneLine(const std::string& text, const char* what) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      std::fprintf(stderr, "broken: %s is not one clean line: %s\n", what, text.c_str());
      std::abort();
    }
  }
}

}  // namespace sfx::fuzz
