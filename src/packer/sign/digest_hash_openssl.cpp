// The digests through OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "packer/base/error.h"
#include "packer/sign/digest_hash.h"

namespace sfx::pack {

namespace {

const EVP_MD* Md(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kMd5: return EVP_md5();
    case DigestAlgorithm::kSha1: return EVP_sha1();
    case DigestAlgorithm::kSha256: return EVP_sha256();
    case DigestAlgorithm::kSha384: return EVP_sha384();
    case DigestAlgorithm::kSha512: return EVP_sha512();
    case DigestAlgorithm::kUnknown: return nullptr;
  }
  return nullptr;
}

class EvpHash final : public DigestHash {
 public:
  explicit EvpHash(const EVP_MD* md) : m_context(EVP_MD_CTX_new()) {
    if (!m_context || EVP_DigestInit_ex(m_context, md, nullptr) != 1) {
      EVP_MD_CTX_free(m_context);
      Fail("OpenSSL cannot compute the digest");
    }
  }
  ~EvpHash() override { EVP_MD_CTX_free(m_context); }
  EvpHash(const EvpHash&) = delete;
  EvpHash& operator=(const EvpHash&) = delete;

  void Add(std::span<const std::uint8_t> bytes) override {
    if (EVP_DigestUpdate(m_context, bytes.data(), bytes.size()) != 1)
      Fail("OpenSSL cannot compute the digest");
  }
  std::vector<std::uint8_t> Finish() override {
    std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, digest.data(), &length) != 1)
      Fail("OpenSSL cannot compute the digest");
    digest.resize(length);
    return digest;
  }

 private:
  EVP_MD_CTX* m_context;
};

}  // namespace

std::unique_ptr<DigestHash> DigestHash::Make(DigestAlgorithm algorithm) {
  const EVP_MD* md = Md(algorithm);
  if (!md) return nullptr;
  return std::make_unique<EvpHash>(md);
}

}  // namespace sfx::pack
