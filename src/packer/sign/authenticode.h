// Whether a signed image is still the image that was signed: the Authenticode digest of the
// file, computed as Windows computes it, against the digest the signature carries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/pe/pe_image.h"
#include "packer/sign/signed_digest.h"

namespace sfx::pack {

struct FileRange {
  std::uint64_t offset = 0, size = 0;
};

// Signers read the image in one of two ways, which agree where the sections follow one
// another without a gap: by its sections, as Microsoft's description of the format says, or
// from end to end, as osslsigncode does (bytes between sections are hashed too).
enum class DigestLayout { kSections, kWhole };

// The parts of the file the digest covers, in the order they are hashed. kSections: the
// headers without the checksum field and the certificate table's directory entry, every
// section with raw data by file offset, then, from the count of bytes hashed so far, the
// file's bytes up to its size less the certificate table's. kWhole: the file but for those
// two fields and the certificate table itself. A layout whose parts do not lie in the file
// fails.
std::vector<FileRange> AuthenticodeRanges(const PeImage& image, DigestLayout layout);

// The digest of those parts; an algorithm this sfxpack cannot compute fails.
std::vector<std::uint8_t> AuthenticodeDigest(InputFile& file, const PeImage& image,
                                             DigestAlgorithm algorithm, DigestLayout layout);

enum class SignatureState {
  kUnsigned,             // no certificate table
  kIntact,               // the digests agree
  kChangedAfterSigning,  // they do not
  kUnreadable,           // no digest could be read from the signature (problem says why)
  kUnknownAlgorithm,     // a digest this sfxpack cannot compute
};

struct SignatureCheck {
  SignatureState state = SignatureState::kUnsigned;
  SignedDigest signedDigest;
  std::vector<std::uint8_t> imageDigest;  // the one that agrees, else the whole file's
  std::string problem;                    // kUnreadable: why
};

// Checks the first WIN_CERTIFICATE of the certificate table, the one Windows checks: intact
// when the image's digest by either layout is the signature's, as a signer made it one way.
SignatureCheck CheckSignature(InputFile& file, const PeImage& image);

// Lower-case hexadecimal digits, two a byte.
std::string HexDigits(std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack
