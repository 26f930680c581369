// What a packed executable says about itself beyond the launcher's resources: its icon, its
// version information, and its Authenticode state (a certificate table, its soundness, and
// whether the header's checksum is the file's), read without Windows for info and verify.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "packer/pe/pe_icon.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/pe_version.h"

namespace sfx::pack {

struct IconReport {
  std::string group;    // the group Explorer shows: the first
  std::string problem;  // why the group itself cannot be read; then there are no images
  struct Image {
    GroupIconEntry entry;
    bool png = false;
    std::string problem;  // why Windows makes no icon of it: it is not there, or not an image
  };
  std::vector<Image> images;
  std::vector<std::string> unshown;  // every other group, which Explorer does not show
};

struct SignatureReport {
  bool certificateTable = false;
  std::uint32_t offset = 0, size = 0;
  std::uint32_t headerChecksum = 0, computedChecksum = 0;
  std::vector<std::string> problems;  // a certificate table that is malformed, each why
};

struct IdentityReport {
  std::optional<IconReport> icon;
  std::optional<DecodedVersion> version;
  bool versionMalformed = false;
  std::string versionResource;  // the one Windows reads: "RT_VERSION #1, language 0x0409"
  std::string versionProblem;   // why it is malformed
  std::vector<std::string> unreadVersions;  // every other version resource, which no one shows
  SignatureReport signature;
};

// The version resource Windows shows (GetFileVersionInfo): RT_VERSION #1, in the language
// FindResource takes; nullptr when there is none.
const ResourceItem* VersionWindowsReads(const std::vector<ResourceItem>& items);

// "RT_VERSION #1, language 0x0409".
std::string ShowResourceLanguage(const ResourceItem& item);

IdentityReport ReadIdentity(InputFile& exe, const PeImage& image,
                            const std::vector<ResourceItem>& items);

}  // namespace sfx::pack
