// Fuzz target: the reader of the digest an Authenticode signature carries (the bytes of a
// WIN_CERTIFICATE after its header). Any bytes are either read, giving a digest of the length
// its algorithm makes, or refused in one line. OpenSSL judges the reading: what it reads as a
// signedData of an SpcIndirectDataContent, and writes back as the same bytes, must be read
// alike here, the same digest under the same algorithm; wherever both read, they agree.
#include <cstdio>
#include <cstdlib>

#include "openssl_digest.h"
#include "packer/base/error.h"
#include "packer/sign/der_reader.h"
#include "packer/sign/signed_digest.h"
#include "packer_input.h"

namespace {

[[noreturn]] void Broken(const char* rule) {
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto judge = sfx::pack::test::OpensslSignedDigest(bytes);
  sfx::pack::SignedDigest read;
  try {
    read = sfx::pack::ReadSignedDigest(bytes);
  } catch (const sfx::Failure& failure) {
    const std::string why = sfx::pack::MessageOf(failure);
    sfx::fuzz::CheckOneLine(why, "the refusal");
    // The one refusal OpenSSL does not make: a known algorithm's digest of another length.
    if (judge && judge->canonical && why.find(" digest has ") == std::string::npos)
      Broken("OpenSSL reads a signature that is refused");
    return 0;
  }
  const std::size_t length = sfx::pack::DigestLength(read.algorithm);
  if (length != 0 && read.digest.size() != length) Broken("a digest of the wrong length");
  sfx::fuzz::CheckOneLine(read.algorithmId, "the algorithm's name");
  if (judge) {
    if (judge->digest != read.digest) Broken("OpenSSL reads another digest");
    if (read.algorithmId.rfind("0x", 0) != 0 &&
        sfx::pack::der::ObjectIdBytes(read.algorithmId) != judge->algorithmId)
      Broken("OpenSSL reads another algorithm");
  }
  return 0;
}
