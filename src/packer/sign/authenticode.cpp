// The Authenticode digest of a PE image (Microsoft's "Windows Authenticode Portable
// Executable Signature Format"): the headers up to SizeOfHeaders without the CheckSum field and
// the certificate table's directory entry; the sections with raw data, sorted by file offset;
// then, from the count of bytes hashed so far, the file's bytes up to its size less the
// certificate table's. osslsigncode hashes the file from end to end instead, so that bytes
// between sections count too; the packer leaves such a gap before a section it places on its
// page. Either way, data appended after the certificate table changes the digest.
#include "packer/sign/authenticode.h"

#include <algorithm>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_format.h"
#include "packer/sign/digest_hash.h"

namespace sfx::pack {

namespace {

inline constexpr std::uint32_t kCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
// Real signatures, with their chain and a timestamp, take tens of KiB.
inline constexpr std::uint32_t kMaxSignatureBytes = 16u << 20;

}  // namespace

std::vector<FileRange> AuthenticodeRanges(const PeImage& image, DigestLayout layout) {
  if (image.DirectoryCount() <= pe::kDirSecurity)
    Fail("the image has no data directory for a certificate table");
  const std::uint64_t checksumAt = image.OptionalHeaderOffset() + pe::opt::kCheckSum;
  const std::uint64_t entryAt = image.DirectoryOffset(pe::kDirSecurity);
  const std::uint64_t headers = image.SizeOfHeaders();
  if (!(checksumAt + 4 <= entryAt && entryAt + pe::opt::kDataDirectorySize <= headers))
    Fail("the image's headers do not hold its checksum and certificate table entry");
  const PeDirectory table = image.Directory(pe::kDirSecurity);
  if (static_cast<std::uint64_t>(table.address) + table.size > image.FileSize() ||
      (table.size != 0 && table.address < headers))
    Fail("the certificate table does not lie after the headers in the file");
  const std::uint64_t afterEntry = entryAt + pe::opt::kDataDirectorySize;
  std::vector<FileRange> ranges{{0, checksumAt}, {checksumAt + 4, entryAt - checksumAt - 4}};
  if (layout == DigestLayout::kWhole) {
    const std::uint64_t tableAt = table.size != 0 ? table.address : image.FileSize();
    const std::uint64_t tableEnd = tableAt + table.size;
    ranges.push_back({afterEntry, tableAt - afterEntry});
    if (tableEnd < image.FileSize()) ranges.push_back({tableEnd, image.FileSize() - tableEnd});
    return ranges;
  }
  ranges.push_back({afterEntry, headers - afterEntry});
  std::vector<PeSection> sections;
  for (const PeSection& s : image.Sections())
    if (s.rawSize != 0) sections.push_back(s);
  std::stable_sort(sections.begin(), sections.end(), [](const PeSection& a, const PeSection& b) {
    return a.rawOffset < b.rawOffset;
  });
  std::uint64_t hashed = headers;
  for (const PeSection& s : sections) {
    if (static_cast<std::uint64_t>(s.rawOffset) + s.rawSize > image.FileSize())
      Fail("section " + s.name + " lies outside the file");
    ranges.push_back({s.rawOffset, s.rawSize});
    hashed += s.rawSize;
  }
  const std::uint64_t end = image.FileSize() - table.size;
  if (end > hashed) ranges.push_back({hashed, end - hashed});
  return ranges;
}

std::vector<std::uint8_t> AuthenticodeDigest(InputFile& file, const PeImage& image,
                                             DigestAlgorithm algorithm, DigestLayout layout) {
  const std::unique_ptr<DigestHash> hash = DigestHash::Make(algorithm);
  if (!hash) Fail("this sfxpack cannot compute that digest");
  std::vector<std::uint8_t> piece(kIoPiece);
  for (const FileRange& range : AuthenticodeRanges(image, layout)) {
    for (std::uint64_t done = 0; done < range.size;) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), range.size - done));
      file.ReadAt(range.offset + done, std::span(piece.data(), n));
      hash->Add(std::span(piece.data(), n));
      done += n;
    }
  }
  return hash->Finish();
}

SignatureCheck CheckSignature(InputFile& file, const PeImage& image) {
  SignatureCheck check;
  const PeDirectory table = image.Directory(pe::kDirSecurity);
  if (table.address == 0 && table.size == 0) return check;
  check.state = SignatureState::kUnreadable;
  try {
    const std::uint64_t end = static_cast<std::uint64_t>(table.address) + table.size;
    if (table.size < kCertificateHeader || end > file.Size())
      Fail("the certificate table does not lie in the file");
    std::uint8_t head[kCertificateHeader];
    file.ReadAt(table.address, head);
    const std::uint32_t length = ByteReader(head, "the first certificate").U32(0);
    if (length < kCertificateHeader || length > table.size)
      Fail("the first certificate claims " + std::to_string(length) + " bytes of the table's " +
           std::to_string(table.size));
    if (length - kCertificateHeader > kMaxSignatureBytes)
      Fail("the first certificate is larger than sfxpack reads (16 MiB)");
    std::vector<std::uint8_t> signature(length - kCertificateHeader);
    file.ReadAt(table.address + kCertificateHeader, signature);
    check.signedDigest = ReadSignedDigest(signature);
    if (check.signedDigest.algorithm == DigestAlgorithm::kUnknown) {
      check.state = SignatureState::kUnknownAlgorithm;
      return check;
    }
    const DigestAlgorithm algorithm = check.signedDigest.algorithm;
    check.imageDigest = AuthenticodeDigest(file, image, algorithm, DigestLayout::kWhole);
    if (check.imageDigest != check.signedDigest.digest) {
      const auto bySections = AuthenticodeDigest(file, image, algorithm, DigestLayout::kSections);
      if (bySections == check.signedDigest.digest) check.imageDigest = bySections;
    }
  } catch (const Failure& failure) {
    check.problem = MessageOf(failure);
    return check;
  }
  check.state = check.imageDigest == check.signedDigest.digest
                    ? SignatureState::kIntact
                    : SignatureState::kChangedAfterSigning;
  return check;
}

std::string HexDigits(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace sfx::pack
