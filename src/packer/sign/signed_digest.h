// The image digest an Authenticode signature carries: the PKCS #7 SignedData of a
// WIN_CERTIFICATE holds an SpcIndirectDataContent, whose DigestInfo names the digest
// algorithm and gives the digest of the image as it was signed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sfx::pack {

enum class DigestAlgorithm { kMd5, kSha1, kSha256, kSha384, kSha512, kUnknown };

struct SignedDigest {
  DigestAlgorithm algorithm = DigestAlgorithm::kUnknown;
  std::string algorithmId;  // dotted, as the signature names it
  std::vector<std::uint8_t> digest;
};

// "SHA-256"; for an unknown algorithm its dotted identifier.
std::string DigestName(const SignedDigest& digest);
// The length of the algorithm's digest in bytes; 0 for an unknown one.
std::size_t DigestLength(DigestAlgorithm algorithm);

// Reads the digest out of the bytes of a WIN_CERTIFICATE after its 8-byte header: a
// ContentInfo of type signedData, whose content is SpcIndirectDataContent. Anything else fails
// with one line naming what is wrong. What lies after the ContentInfo (the padding to 8 bytes)
// is not read; nor are the certificates and the signer's signature over the content.
SignedDigest ReadSignedDigest(std::span<const std::uint8_t> signature);

}  // namespace sfx::pack
