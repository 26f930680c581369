// A packed executable read back without Windows: its two resources found as the loader
// finds them (RCDATA, by name) and the record decoded; the archive is read in place through
// PayloadSource.
#pragma once

#include <optional>
#include <vector>

#include "packer/pe/packed_identity.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_resources.h"
#include "packer/setup/identity_sources.h"
#include "packer/setup/payload_source.h"
#include "packer/setup/record_codec.h"
#include "packer/setup/setup_kind.h"

namespace sfx::pack {

struct PackedExe {
  std::optional<ResourceItem> record;
  std::optional<ResourceItem> zipData;
  std::vector<std::uint8_t> recordBytes;   // read when the record has the right size
  std::optional<ResourceItem> options;     // SFXOPTIONS, the launch options
  std::vector<std::uint8_t> optionsBytes;  // read when it is no longer than the launcher reads
  bool pe32Plus = false;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sectionAlignment = 0;
  std::vector<PeSection> sections;
  std::optional<std::size_t> payloadSection;  // the section holding SFXZIPDATA's bytes
  IdentityReport identity;
  // Where the identity's fields came from, as build recorded it; nothing when it did not.
  std::optional<std::vector<IdentitySource>> identitySources;
  bool identitySourcesMalformed = false;
  // The setup kind build was given or told (SFXSETUPKIND); nothing when it was none.
  std::optional<SetupKindRecord> setupKind;
  bool setupKindMalformed = false;
  std::vector<ResourceItem> resources;       // in table order
  std::vector<std::string> unreachable;      // resources Windows cannot find, each why
  std::vector<std::string> sectionProblems;  // what the loader refuses in the section table
};

// Whether a loader can map section straight from the file: its file offset and its address
// lie at the same place in a page. Wine reads any other section into private memory.
bool IsPageCongruent(const PeSection& section);

PackedExe ReadPackedExe(InputFile& exe);

// Whether path is an executable this packer made: a PE image carrying SFXRECORD and
// SFXZIPDATA. Anything unreadable is not one.
bool IsPackedExecutable(const fs::path& path);

// Inflates the whole SFXZIPDATA stream, writing at most keep bytes of it to to: the archive
// as a file, for a test that reads it with another ZIP reader.
InflateResult InflatePayload(InputFile& exe, const ResourceItem& zipData, const fs::path& to,
                             std::uint64_t keep);

}  // namespace sfx::pack
