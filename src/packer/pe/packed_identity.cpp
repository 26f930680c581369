// The certificate table is a list of WIN_CERTIFICATE entries (length, revision, type, then
// the signature), each on an 8-byte boundary, lying after the sections at the end of the
// file; the checksum is the image checksum over the file with its own field as zeros.
#include "packer/pe/packed_identity.h"

#include <algorithm>
#include <cstdio>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_checksum.h"
#include "packer/pe/pe_compose.h"
#include "packer/pe/pe_format.h"

namespace sfx::pack {

namespace {

// Reads an executable's icon, version information and Authenticode state from its bytes alone.
// ReadIdentity runs the readers over one open file and one resource list: ReadIcon and ReadVersion
// choose items from the list and fetch their bytes at the offsets the items carry, while the
// signature part works from the headers and the raw file. A malformed group, version or
// certificate table becomes text in the report, so that one bad part does not hide the rest.
inline constexpr std::uint32_t kCertificateHeader = 8;
inline constexpr std::uint32_t kCertificateAlignment = 8;
inline constexpr std::uint16_t kRevision1 = 0x0100, kRevision2 = 0x0200;
inline constexpr std::uint16_t kTypePkcsSignedData = 2;
inline constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G'};  // enough to tell

// Allocates the whole declared size, so both callers pass a copy of the item with its size capped
// first.
std::vector<std::uint8_t> Bytes(InputFile& exe, const ResourceItem& item) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(item.data.size));
  exe.ReadAt(item.data.offset, bytes);
  return bytes;
}

// A group lists at most 65,535 images of 14 bytes after its 6-byte header.
inline constexpr std::uint64_t kMaxGroupBytes = 6 + 65535ull * 14;

// Reads no more than the first kImageHeadBytes of the image; the full size goes to
// IconImageProblem separately, since the shortened head no longer tells it.
IconReport::Image ReadIconImage(InputFile& exe, const std::vector<ResourceItem>& items,
                                const GroupIconEntry& e) {
  IconReport::Image image{e, false, {}};
  const std::string which = "RT_ICON #" + std::to_string(e.id);
  const ResourceItem* icon =
      FindResource(items, ResourceId::Number(kRtIcon), ResourceId::Number(e.id));
  if (!icon) {
    image.problem = which + " is not there";
    return image;
  }
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::uint64_t>(icon->data.size, kImageHeadBytes)));
  exe.ReadAt(icon->data.offset, head);
  // The size test comes first: on a head of fewer than four bytes std::equal would read past its
  // end.
  image.png = head.size() >= sizeof kPngSignature &&
              std::equal(std::begin(kPngSignature), std::end(kPngSignature), head.begin());
  if (const auto problem = IconImageProblem(head, icon->data.size))
    image.problem = which + " " + *problem;
  return image;
}

// Gives nullopt only when there is no icon group; a group that cannot be decoded still gives a
// report, with its problem set and no images.
std::optional<IconReport> ReadIcon(InputFile& exe, const std::vector<ResourceItem>& items) {
  // Items come in table order: the first group is the one Explorer shows, in the language
  // FindResource takes.
  const auto first = std::find_if(items.begin(), items.end(), [](const ResourceItem& i) {
    return !i.type.isName && i.type.number == kRtGroupIcon;
  });
  if (first == items.end()) return std::nullopt;
  const ResourceItem* group = FindResource(items, first->type, first->name);
  if (!group) group = &*first;
  IconReport report;
  report.group = group->name.Show();
  // Items differ by language too, so a group in two languages appears here twice; the search of
  // unshown lists its name once.
  for (const ResourceItem& i : items)
    if (!i.type.isName && i.type.number == kRtGroupIcon && !(i.name == group->name) &&
        std::find(report.unshown.begin(), report.unshown.end(), i.name.Show()) ==
            report.unshown.end())
      report.unshown.push_back(i.name.Show());
  // The cap goes on a copy, as the item belongs to the caller's list. It comes to 6 + 65535 * 14 =
  // 917,496 bytes, which bounds what Bytes allocates.
  ResourceItem head = *group;
  head.data.size = std::min(head.data.size, kMaxGroupBytes);
  try {
    const std::vector<GroupIconEntry> entries = DecodeGroupIcon(Bytes(exe, head));
    if (entries.empty()) report.problem = "lists no images";
    for (const GroupIconEntry& e : entries) report.images.push_back(ReadIconImage(exe, items, e));
  } catch (const Failure& failure) {
    // The loop may have stored some images before the failure; a report with a group problem must
    // hold none.
    report.images.clear();
    report.problem = "is malformed: " + MessageOf(failure);
  }
  return report;
}

std::uint32_t ComputedChecksum(InputFile& exe, std::uint64_t fieldAt) {
  PeChecksum sum;
  std::vector<std::uint8_t> piece(kIoPiece);
  for (std::uint64_t at = 0; at < exe.Size();) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), exe.Size() - at));
    exe.ReadAt(at, std::span(piece.data(), n));
    // Each byte of the field is tested by itself, because the field may straddle two pieces. If a
    // piece ended at 100 and the field lay at 98, bytes 98 and 99 would be zeroed in this piece
    // and 100 and 101 at the start of the next.
    for (std::uint64_t k = fieldAt; k < fieldAt + 4; ++k)
      if (k >= at && k < at + n) piece[k - at] = 0;
    sum.Add(std::span(piece.data(), n));
    at += n;
  }
  return sum.Finish(exe.Size());
}

// Checks the layout only and stops at the first problem, since the walk over the entries relies on
// the bounds tested before it. The signatures themselves are not read.
void CheckCertificateTable(InputFile& exe, const PeImage& image, SignatureReport& s) {
  auto problem = [&](const std::string& text) {
    s.problems.push_back("the certificate table " + text);
  };
  // Starting from the headers' size keeps the table off the headers even in an image without
  // sections.
  std::uint64_t sectionsEnd = image.SizeOfHeaders();
  for (const PeSection& section : image.Sections())
    sectionsEnd = std::max<std::uint64_t>(
        sectionsEnd, static_cast<std::uint64_t>(section.rawOffset) + section.rawSize);
  // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass the test against the
  // file's size.
  const std::uint64_t end = static_cast<std::uint64_t>(s.offset) + s.size;
  if (s.offset < sectionsEnd)
    return problem("at " + std::to_string(s.offset) + " overlaps the image's sections");
  if (end > exe.Size())
    return problem("(" + std::to_string(s.size) + " bytes at " + std::to_string(s.offset) +
                   ") runs past the end of the file (" + std::to_string(exe.Size()) + " bytes)");
  if (s.offset % kCertificateAlignment != 0) return problem("is not on an 8-byte boundary");
  if (s.size < kCertificateHeader) return problem("is too short to hold a certificate");
  int index = 0;
  for (std::uint64_t at = s.offset; at + kCertificateHeader <= end; ++index) {
    std::uint8_t head[kCertificateHeader];
    exe.ReadAt(at, head);
    const ByteReader r(head, "a certificate");
    const std::uint32_t length = r.U32(0);
    const std::uint16_t revision = r.U16(4), type = r.U16(6);
    const std::string which = "entry " + std::to_string(index + 1);
    if (length < kCertificateHeader || length > end - at)
      return problem(which + " claims " + std::to_string(length) + " bytes, but " +
                     std::to_string(end - at) + " remain");
    if (revision != kRevision1 && revision != kRevision2)
      return problem(which + " has an unknown revision " + std::to_string(revision));
    if (type != kTypePkcsSignedData)
      return problem(which + " is of type " + std::to_string(type) + ", not a PKCS #7 signature");
    // An entry's length leaves out the padding after it: a length of 20 moves on by 24. A length
    // of 0, which would hold the walk in place, was refused above.
    at += AlignUp(length, kCertificateAlignment);
  }
}

// A version block's length is 16 bits: Windows reads no more of the resource than this.
inline constexpr std::uint64_t kMaxVersionBytes = 0xFFFF;

void ReadVersion(InputFile& exe, const std::vector<ResourceItem>& items, IdentityReport& report) {
  const ResourceItem* shown = VersionWindowsReads(items);
  // Compared by address, as FindResource points into this same list; other languages of #1
  // therefore count as unread, and with no #1 at all every version resource does.
  for (const ResourceItem& item : items)
    if (!item.type.isName && item.type.number == kRtVersion && &item != shown)
      report.unreadVersions.push_back(ShowResourceLanguage(item));
  // Leaves versionMalformed false: an absent version is not a malformed one.
  if (!shown) return;
  report.versionResource = ShowResourceLanguage(*shown);
  ResourceItem head = *shown;
  head.data.size = std::min(head.data.size, kMaxVersionBytes);
  report.version = DecodeVersionResource(Bytes(exe, head), &report.versionProblem);
  report.versionMalformed = !report.version;
}

}  // namespace

const ResourceItem* VersionWindowsReads(const std::vector<ResourceItem>& items) {
  return FindResource(items, ResourceId::Number(kRtVersion), ResourceId::Number(kVersionId));
}

std::string ShowResourceLanguage(const ResourceItem& item) {
  char language[16];
  std::snprintf(language, sizeof language, "0x%04x", item.language);
  return ShowResource(item.type, item.name) + ", language " + language;
}

IdentityReport ReadIdentity(InputFile& exe, const PeImage& image,
                            const std::vector<ResourceItem>& items) {
  IdentityReport report;
  report.icon = ReadIcon(exe, items);
  ReadVersion(exe, items, report);
  SignatureReport& s = report.signature;
  // One offset serves both as an index into the headers and as a position in the file, because the
  // headers begin the file.
  const std::uint32_t checksumAt = image.OptionalHeaderOffset() + pe::opt::kCheckSum;
  s.headerChecksum = ByteReader(image.Headers(), "the headers").U32(checksumAt);
  s.computedChecksum = ComputedChecksum(exe, checksumAt);
  const PeDirectory cert = image.Directory(pe::kDirSecurity);
  // Either field is enough, so a directory entry with an address but no size still goes through
  // the checks instead of passing for an unsigned file.
  s.certificateTable = cert.size != 0 || cert.address != 0;
  s.offset = cert.address;
  s.size = cert.size;
  if (s.certificateTable) CheckCertificateTable(exe, image, s);
  return report;
}

}  // namespace sfx::pack
