// The version information build's options give, and the one table of its strings that the
// command line, its help and the writer of the version resource all read: each key, the
// option that sets it, and what a setup gets where the option is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_version.h"

namespace sfx::pack {

// Version information as the command line gives it; texts are checked when build runs.
struct VersionOptions {
  std::string fileVersion, productVersion;  // empty: not given
  // CompanyName, ProductName, ... from their own options and --version-string, in order.
  std::vector<std::pair<std::string, std::string>> strings;
  std::string language, codePage;  // empty: kDefaultVersionLanguage and kDefaultVersionCodePage
  bool Given() const {
    return !fileVersion.empty() || !productVersion.empty() || !strings.empty() ||
           !language.empty() || !codePage.empty();
  }
};

// What a string is where no option gives it.
enum class VersionDefault {
  kNone,
  kProductSetup,    // "PRODUCT Setup", or "Setup" without a ProductName
  kOutputName,      // the file name of --out
  kFileVersion,     // the file version's numbers as given
  kProductVersion,  // the product version's numbers as given
};

struct VersionStringKey {
  const char* key;     // the StringFileInfo key
  const char* option;  // the option that sets it; nullptr where a number option does
  VersionDefault fallback;
};

// The usual strings, in the order resource compilers list them; the writer keeps that order
// and puts the user's other --version-string keys after them.
inline constexpr VersionStringKey kVersionStringKeys[] = {
    {"CompanyName", "--company-name", VersionDefault::kNone},
    {"FileDescription", "--file-description", VersionDefault::kProductSetup},
    {"FileVersion", nullptr, VersionDefault::kFileVersion},
    {"InternalName", "--internal-name", VersionDefault::kNone},
    {"LegalCopyright", "--legal-copyright", VersionDefault::kNone},
    {"OriginalFilename", "--original-filename", VersionDefault::kOutputName},
    {"ProductName", "--product-name", VersionDefault::kNone},
    {"ProductVersion", nullptr, VersionDefault::kProductVersion},
    {"Comments", "--comments", VersionDefault::kNone},
};

// The help line of a key's option: the key, and its default where it has one.
std::string VersionStringHelp(const VersionStringKey& key);

// A number option's value: decimal, or hexadecimal after "0x"; leading zeros are decimal
// digits. None for anything else, or a value over limit.
std::optional<std::uint32_t> NumberOptionValue(const std::string& text, std::uint32_t limit);
// The same, failing with the option's name where there is no value.
std::uint32_t ParseNumberOption(const std::string& text, std::uint32_t limit,
                                const std::string& option);

// The version resource's fields from the options, with the defaults above filled in; fails
// naming the option whose value cannot be used.
VersionInfo VersionFrom(const VersionOptions& options, const fs::path& out);

}  // namespace sfx::pack
