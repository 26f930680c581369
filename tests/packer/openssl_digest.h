// OpenSSL's own reading of the image digest in an Authenticode signature: the judge the
// packer's DER reader is held to, in its tests and its fuzz target.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sfx::pack::test {

struct OpensslDigest {
  std::vector<std::uint8_t> algorithmId;  // the object identifier's contents
  std::vector<std::uint8_t> digest;
  bool canonical = false;  // OpenSSL writes the SignedData back as exactly these bytes
};

// What d2i_PKCS7 finds in bytes: a signedData ContentInfo whose content is an
// SpcIndirectDataContent, read down to its DigestInfo; nothing when it does not read so.
std::optional<OpensslDigest> OpensslSignedDigest(std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack::test
