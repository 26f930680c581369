// The digests through Windows' CNG (BCryptCreateHash and its kin).
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>

#include "packer/base/error.h"
#include "packer/sign/digest_hash.h"

namespace sfx::pack {

namespace {

const wchar_t* AlgorithmName(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::kMd5: return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::kSha1: return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::kSha256: return BCRYPT_SHA256_ALGORITHM;
    case DigestAlgorithm::kSha384: return BCRYPT_SHA384_ALGORITHM;
    case DigestAlgorithm::kSha512: return BCRYPT_SHA512_ALGORITHM;
    case DigestAlgorithm::kUnknown: return nullptr;
  }
  return nullptr;
}

[[noreturn]] void CngFailed(NTSTATUS status) {
  char text[64];
  std::snprintf(text, sizeof text, "Windows cannot compute the digest (status 0x%08lx)",
                static_cast<unsigned long>(status));
  Fail(text);
}

class CngHash final : public DigestHash {
 public:
  CngHash(const wchar_t* name, std::size_t length) : m_length(length) {
    NTSTATUS status = BCryptOpenAlgorithmProvider(&m_algorithm, name, nullptr, 0);
    if (!BCRYPT_SUCCESS(status)) CngFailed(status);
    status = BCryptCreateHash(m_algorithm, &m_hash, nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status)) {
      BCryptCloseAlgorithmProvider(m_algorithm, 0);
      CngFailed(status);
    }
  }
  ~CngHash() override {
    BCryptDestroyHash(m_hash);
    BCryptCloseAlgorithmProvider(m_algorithm, 0);
  }
  CngHash(const CngHash&) = delete;
  CngHash& operator=(const CngHash&) = delete;

  void Add(std::span<const std::uint8_t> bytes) override {
    // BCryptHashData takes a ULONG count: a piece of the file is far smaller.
    const NTSTATUS status = BCryptHashData(m_hash, const_cast<PUCHAR>(bytes.data()),
                                           static_cast<ULONG>(bytes.size()), 0);
    if (!BCRYPT_SUCCESS(status)) CngFailed(status);
  }
  std::vector<std::uint8_t> Finish() override {
    std::vector<std::uint8_t> digest(m_length);
    const NTSTATUS status =
        BCryptFinishHash(m_hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    if (!BCRYPT_SUCCESS(status)) CngFailed(status);
    return digest;
  }

 private:
  BCRYPT_ALG_HANDLE m_algorithm = nullptr;
  BCRYPT_HASH_HANDLE m_hash = nullptr;
  std::size_t m_length;
};

}  // namespace

std::unique_ptr<DigestHash> DigestHash::Make(DigestAlgorithm algorithm) {
  const wchar_t* name = AlgorithmName(algorithm);
  if (!name) return nullptr;
  return std::make_unique<CngHash>(name, DigestLength(algorithm));
}

}  // namespace sfx::pack
