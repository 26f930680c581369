// Names mode of the fuzz targets that read ZIP archives: the input is a list of entry names
// split at '\n', made into an honest archive, so that mutations reach the path checks with
// the archive's structure intact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/zip_builder.h"

namespace sfx::fuzz {

// What the entries hold, where the targets differ.
struct NamedEntries {
  // The bytes of the n-th entry stored under its name, and the method that stores them.
  std::string (*bytes)(std::size_t n, const std::string& name);
  std::uint16_t method;
  // The bytes of the n-th entry whose name rides in a Unicode Path field (always stored).
  std::string (*pathFieldBytes)(std::size_t n);
  // Switch bit 4 honoured: a name ending in '/' makes a folder.
  bool folders;
};

// The first 16 names of data as entries, by the switches: bit 2 flags them UTF-8, bit 3
// carries each in a Unicode Path field over the stored name "entry<n>" (with a '/' when a
// folder), bit 4 (where folders are honoured) makes names ending in '/' folders.
test::ZipBuilder ArchiveOfNames(const std::uint8_t* data, std::size_t size, std::uint8_t switches,
                                const NamedEntries& entries);

}  // namespace sfx::fuzz
