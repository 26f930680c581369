// A digest over bytes fed in pieces, by the algorithm a signature names: OpenSSL's libcrypto
// in the Linux sfxpack, Windows' own (CNG, bcrypt.dll) in sfxpack.exe, for which Debian
// ships no OpenSSL.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "packer/sign/signed_digest.h"

namespace sfx::pack {

class DigestHash {
 public:
  // nullptr for an algorithm this sfxpack does not compute.
  static std::unique_ptr<DigestHash> Make(DigestAlgorithm algorithm);

  virtual ~DigestHash() = default;
  virtual void Add(std::span<const std::uint8_t> bytes) = 0;
  virtual std::vector<std::uint8_t> Finish() = 0;
};

}  // namespace sfx::pack
