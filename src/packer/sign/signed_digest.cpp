// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT ANY }
// SignedData ::= SEQUENCE { version INTEGER, digestAlgorithms SET, contentInfo ContentInfo,
//                           certificates [0] IMPLICIT OPTIONAL, crls [1] OPTIONAL, signerInfos SET
//                           }
// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
//                                       messageDigest DigestInfo }
// DigestInfo ::= SEQUENCE { digestAlgorithm AlgorithmIdentifier, digest OCTET STRING }
#include "packer/sign/signed_digest.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "packer/base/error.h"
#include "packer/sign/der_reader.h"

namespace sfx::pack {

namespace {

inline constexpr char kSignedDataId[] = "1.2.840.113549.1.7.2";
inline constexpr char kSpcIndirectDataId[] = "1.3.6.1.4.1.311.2.1.4";

struct KnownDigest {
  const char* id;
  const char* name;
  DigestAlgorithm algorithm;
  std::size_t length;
};
inline constexpr std::array<KnownDigest, 5> kKnownDigests{{
    {"1.2.840.113549.2.5", "MD5", DigestAlgorithm::kMd5, 16},
    {"1.3.14.3.2.26", "SHA-1", DigestAlgorithm::kSha1, 20},
    {"2.16.840.1.101.3.4.2.1", "SHA-256", DigestAlgorithm::kSha256, 32},
    {"2.16.840.1.101.3.4.2.2", "SHA-384", DigestAlgorithm::kSha384, 48},
    {"2.16.840.1.101.3.4.2.3", "SHA-512", DigestAlgorithm::kSha512, 64},
}};

const KnownDigest* Known(DigestAlgorithm algorithm) {
  for (const KnownDigest& k : kKnownDigests)
    if (k.algorithm == algorithm) return &k;
  return nullptr;
}

std::span<const std::uint8_t> ReadObjectId(der::Reader& reader, const std::string& what) {
  const std::span<const std::uint8_t> id = reader.Expect(der::kTagObjectId, what).contents;
  der::ObjectIdText(id, what);  // fails for a malformed one
  return id;
}

bool IsObjectId(std::span<const std::uint8_t> id, std::string_view dotted) {
  const std::vector<std::uint8_t> bytes = der::ObjectIdBytes(dotted);
  return std::equal(id.begin(), id.end(), bytes.begin(), bytes.end());
}

// The content of a ContentInfo of type, the one value in its [0] wrapper.
der::Value ContentOf(der::Reader& outer, const char* type, const std::string& what) {
  der::Reader info(outer.Expect(der::kTagSequence, what).contents);
  const auto id = ReadObjectId(info, what + "'s content type");
  if (!IsObjectId(id, type))
    Fail(what + " is of type " + der::ObjectIdText(id, what) + ", not " + type);
  der::Reader wrapper(info.Expect(der::kTagExplicit0, what + "'s content").contents);
  const der::Value content = wrapper.Next(what + "'s content");
  if (!wrapper.AtEnd()) Fail(what + "'s content is followed by other bytes");
  if (content.tag != der::kTagSequence) Fail(what + "'s content is not a sequence");
  return content;
}

}  // namespace

std::string DigestName(const SignedDigest& digest) {
  const KnownDigest* known = Known(digest.algorithm);
  return known ? known->name : digest.algorithmId;
}

std::size_t DigestLength(DigestAlgorithm algorithm) {
  const KnownDigest* known = Known(algorithm);
  return known ? known->length : 0;
}

SignedDigest ReadSignedDigest(std::span<const std::uint8_t> signature) {
  der::Reader top(signature);
  der::Reader signedData(ContentOf(top, kSignedDataId, "the signature").contents);
  signedData.Expect(der::kTagInteger, "the SignedData's version");
  signedData.Expect(der::kTagSet, "the SignedData's digest algorithms");
  der::Reader indirect(ContentOf(signedData, kSpcIndirectDataId, "the signed content").contents);
  indirect.Expect(der::kTagSequence, "the signed content's data");
  der::Reader digestInfo(indirect.Expect(der::kTagSequence, "the signed DigestInfo").contents);
  der::Reader algorithm(
      digestInfo.Expect(der::kTagSequence, "the signed digest's algorithm").contents);
  SignedDigest result;
  const auto id = ReadObjectId(algorithm, "the signed digest's algorithm");
  result.algorithmId = der::ObjectIdText(id, "the signed digest's algorithm");
  const der::Value digest = digestInfo.Expect(der::kTagOctetString, "the signed digest");
  result.digest.assign(digest.contents.begin(), digest.contents.end());
  for (const KnownDigest& k : kKnownDigests)
    if (IsObjectId(id, k.id)) {
      result.algorithm = k.algorithm;
      if (result.digest.size() != k.length)
        Fail(std::string("the signed ") + k.name + " digest has " +
             std::to_string(result.digest.size()) + " bytes, not " + std::to_string(k.length));
    }
  return result;
}

}  // namespace sfx::pack
