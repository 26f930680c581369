// Placement of the new resource section: where the stub's resource section is its last
// section and nothing but a signature follows it, the new one takes its place; otherwise a
// section is appended after everything the stub holds and the old one, no longer referenced,
// is renamed so that tools that look sections up by name find the live tree. Either way the
// section starts on a file offset congruent to its address modulo the page size.
#include "packer/pe_writer.h"

#include <algorithm>

#include "packer/byte_io.h"
#include "packer/error.h"
#include "packer/pe_checksum.h"
#include "packer/pe_format.h"

namespace sfx::pack {

namespace {

inline constexpr char kResourceSectionName[] = ".rsrc";
inline constexpr char kRetiredSectionName[] = ".oldrsrc";

struct Placement {
  std::size_t index;  // section table slot of the new section
  bool appended;      // a new slot, rather than the stub's resource section
  std::uint32_t virtualAddress;
  std::uint64_t rawOffset;
  std::uint64_t keepEnd;  // stub bytes [SizeOfHeaders, keepEnd) are copied unchanged
};

// The end of what the stub holds once its certificate table is dropped.
std::uint64_t ContentEnd(const PeImage& image, const PeWriteOptions& options) {
  const PeDirectory cert = image.Directory(pe::kDirSecurity);
  if (cert.size == 0) return image.FileSize();
  std::uint64_t sectionsEnd = image.SizeOfHeaders();
  for (const PeSection& s : image.Sections())
    sectionsEnd =
        std::max<std::uint64_t>(sectionsEnd, static_cast<std::uint64_t>(s.rawOffset) + s.rawSize);
  if (cert.address < sectionsEnd ||
      static_cast<std::uint64_t>(cert.address) + cert.size > image.FileSize())
    Fail("the stub's certificate table lies where it cannot be removed");
  if (options.warn)
    options.warn(
        "the stub was signed; its signature is removed (sign the packed executable again)");
  return cert.address;
}

// The first file offset at or after from, on the file alignment, that lies on the same place
// in its page as va does. A loader can map such a section straight from the file; Wine reads
// any other into private memory when the image loads, which for a payload of gigabytes means
// gigabytes of memory before the first instruction runs. The padding is under one page.
std::uint64_t PageCongruentOffset(std::uint64_t from, std::uint64_t va, const PeImage& image) {
  const std::uint64_t aligned = AlignUp(from, image.FileAlignment());
  return aligned + (va - aligned) % pe::kPageSize;
}

Placement Place(const PeImage& image, std::uint64_t contentEnd) {
  const auto& sections = image.Sections();
  const PeDirectory dir = image.Directory(pe::kDirResource);
  const PeSection& last = sections.back();
  std::uint64_t virtualEnd = 0;
  for (const PeSection& s : sections)
    virtualEnd = std::max<std::uint64_t>(virtualEnd, static_cast<std::uint64_t>(s.virtualAddress) +
                                                         std::max(s.virtualSize, s.rawSize));
  const bool lastIsResources =
      dir.size != 0 && dir.address == last.virtualAddress &&
      static_cast<std::uint64_t>(last.virtualAddress) + std::max(last.virtualSize, last.rawSize) ==
          virtualEnd &&
      last.rawOffset != 0 &&
      AlignUp(static_cast<std::uint64_t>(last.rawOffset) + last.rawSize, image.FileAlignment()) >=
          contentEnd;
  if (lastIsResources)
    return Placement{sections.size() - 1, false, last.virtualAddress,
                     PageCongruentOffset(last.rawOffset, last.virtualAddress, image),
                     last.rawOffset};

  const std::uint64_t slot = image.SectionTableOffset() + sections.size() * pe::section::kSize;
  std::uint64_t firstRaw = image.SizeOfHeaders();
  for (const PeSection& s : sections)
    if (s.rawSize != 0) firstRaw = std::min<std::uint64_t>(firstRaw, s.rawOffset);
  const auto& headers = image.Headers();
  if (slot + pe::section::kSize > firstRaw ||
      !std::all_of(headers.begin() + slot, headers.begin() + slot + pe::section::kSize,
                   [](std::uint8_t b) { return b == 0; }))
    Fail("the stub's headers have no room for another section");
  const std::uint64_t va = AlignUp(virtualEnd, image.SectionAlignment());
  if (va > 0xFFFFFFFFull) Fail("the stub's image is too large to extend");
  return Placement{sections.size(), true, static_cast<std::uint32_t>(va),
                   PageCongruentOffset(contentEnd, va, image), contentEnd};
}

void CheckImageSize(const PeImage& image, std::uint64_t imageSize, const PeWriteOptions& options) {
  const std::uint64_t limit =
      image.IsPe32Plus() ? pe::kMaxImageSizePe32Plus : pe::kMaxImageSizePe32;
  if (imageSize < limit) return;
  if (image.IsPe32Plus())
    Fail("the packed image would be " + std::to_string(imageSize >> 20) +
         " MB; a Windows image must stay below 4 GiB");
  Fail("the packed image would be " + std::to_string(imageSize >> 20) +
       " MB; a 32-bit stub cannot load an image of 1 GiB or more: " + options.largeImageHint);
}

void WriteSectionHeader(std::vector<std::uint8_t>& headers, std::uint64_t at, const char* name,
                        std::uint32_t virtualSize, std::uint32_t va, std::uint32_t rawSize,
                        std::uint32_t rawOffset) {
  std::span<std::uint8_t> h(headers);
  std::fill(h.begin() + at, h.begin() + at + pe::section::kSize, 0);
  for (std::size_t k = 0; name[k] && k < pe::section::kNameLength; ++k)
    h[at + k] = static_cast<std::uint8_t>(name[k]);
  PutU32(h, at + pe::section::kVirtualSize, virtualSize);
  PutU32(h, at + pe::section::kVirtualAddress, va);
  PutU32(h, at + pe::section::kSizeOfRawData, rawSize);
  PutU32(h, at + pe::section::kPointerToRawData, rawOffset);
  PutU32(h, at + pe::section::kCharacteristics, pe::kScnCntInitializedData | pe::kScnMemRead);
}

void RenameSection(std::vector<std::uint8_t>& headers, std::uint64_t at, const char* name) {
  for (std::size_t k = 0; k < pe::section::kNameLength; ++k)
    headers[at + k] =
        static_cast<std::uint8_t>(k < std::char_traits<char>::length(name) ? name[k] : 0);
}

// The output file and its checksum, fed together.
class PeOutput {
 public:
  explicit PeOutput(const fs::path& path) : m_file(path) {}
  void Write(std::span<const std::uint8_t> bytes) {
    m_file.Write(bytes);
    m_sum.Add(bytes);
  }
  void Zeros(std::uint64_t count) {
    static const std::vector<std::uint8_t> zeros(kIoPiece);
    while (count > 0) {
      const std::size_t n = count < zeros.size() ? static_cast<std::size_t>(count) : zeros.size();
      Write(std::span(zeros.data(), n));
      count -= n;
    }
  }
  void PadTo(std::uint64_t offset) {
    if (offset < m_file.Position()) Fail("internal: output layout overlaps");
    Zeros(offset - m_file.Position());
  }
  void CopyFrom(const fs::path& file, std::uint64_t offset, std::uint64_t size) {
    InputFile in(file);
    if (offset > in.Size() || size > in.Size() - offset) Fail(ShowPath(file) + " is cut short");
    in.Seek(offset);
    std::vector<std::uint8_t> piece(kIoPiece);
    while (size > 0) {
      const std::size_t want = size < piece.size() ? static_cast<std::size_t>(size) : piece.size();
      const std::size_t got = in.Read(std::span(piece.data(), want));
      if (got == 0) Fail(ShowPath(file) + " ended early");
      Write(std::span(piece.data(), got));
      size -= got;
    }
  }
  std::uint64_t Position() const { return m_file.Position(); }
  void FinishChecksum(std::uint32_t at) {
    std::uint8_t field[4];
    PutU32(field, 0, m_sum.Finish(m_file.Position()));
    m_file.WriteAt(at, field);
    m_file.Close();
  }

 private:
  OutputFile m_file;
  PeChecksum m_sum;
};

}  // namespace

namespace {

// The stub's resources less those that added replaces, then added.
std::vector<ResourceItem> MergeResources(std::vector<ResourceItem> items,
                                         std::vector<ResourceItem> added) {
  std::erase_if(items, [&](const ResourceItem& old) {
    return std::any_of(added.begin(), added.end(), [&](const ResourceItem& a) {
      return SameResourceId(a.type, old.type) && SameResourceId(a.name, old.name);
    });
  });
  for (ResourceItem& a : added) items.push_back(std::move(a));
  return items;
}

struct NewSection {
  Placement place;
  std::uint64_t contentSize;  // VirtualSize
  std::uint64_t rawSize;      // SizeOfRawData
  std::uint64_t imageSize;    // SizeOfImage afterwards
};

// The stub's headers with the new section in its slot and the fields that follow from it.
std::vector<std::uint8_t> UpdatedHeaders(const PeImage& image, const NewSection& n) {
  std::vector<std::uint8_t> headers = image.Headers();
  const std::uint32_t opt = image.OptionalHeaderOffset();
  std::uint32_t initialized =
      ByteReader(headers, "the stub's headers").U32(opt + pe::opt::kSizeOfInitializedData);
  if (n.place.appended) {
    PutU16(headers, image.NumberOfSectionsOffset(),
           static_cast<std::uint16_t>(image.Sections().size() + 1));
    // One section by the name, the live one: tools that look ".rsrc" up by name take the first.
    for (std::size_t i = 0; i < image.Sections().size(); ++i)
      if (image.Sections()[i].name == kResourceSectionName)
        RenameSection(headers, image.SectionTableOffset() + i * pe::section::kSize,
                      kRetiredSectionName);
  } else {
    initialized -= std::min(initialized, image.Sections().back().rawSize);
  }
  WriteSectionHeader(headers, image.SectionTableOffset() + n.place.index * pe::section::kSize,
                     kResourceSectionName, static_cast<std::uint32_t>(n.contentSize),
                     n.place.virtualAddress, static_cast<std::uint32_t>(n.rawSize),
                     static_cast<std::uint32_t>(n.place.rawOffset));
  PutU32(headers, opt + pe::opt::kSizeOfInitializedData,
         initialized + static_cast<std::uint32_t>(n.rawSize));
  PutU32(headers, opt + pe::opt::kSizeOfImage, static_cast<std::uint32_t>(n.imageSize));
  PutU32(headers, opt + pe::opt::kCheckSum, 0);  // computed over the written file
  PutU32(headers, image.DirectoryOffset(pe::kDirResource), n.place.virtualAddress);
  PutU32(headers, image.DirectoryOffset(pe::kDirResource) + 4,
         static_cast<std::uint32_t>(n.contentSize));
  if (image.DirectoryCount() > pe::kDirSecurity) {
    PutU32(headers, image.DirectoryOffset(pe::kDirSecurity), 0);
    PutU32(headers, image.DirectoryOffset(pe::kDirSecurity) + 4, 0);
  }
  return headers;
}

}  // namespace

void WritePeWithResources(const fs::path& stub, std::vector<ResourceItem> added,
                          const fs::path& out, const PeWriteOptions& options) {
  InputFile in(stub);
  const PeImage image = PeImage::Read(in, "stub");
  std::vector<ResourceItem> items =
      MergeResources(ReadResources(image, stub, in, "stub"), std::move(added));

  NewSection n;
  n.place = Place(image, ContentEnd(image, options));
  const ResourceLayout layout = LayOutResources(items, n.place.virtualAddress);
  n.contentSize = layout.size;
  n.rawSize = AlignUp(layout.size, image.FileAlignment());
  n.imageSize = AlignUp(n.place.virtualAddress + layout.size, image.SectionAlignment());
  CheckImageSize(image, n.imageSize, options);
  if (n.place.rawOffset + n.rawSize > 0xFFFFFFFFull)
    Fail("the packed executable would exceed 4 GiB");
  const std::vector<std::uint8_t> headers = UpdatedHeaders(image, n);

  PeOutput output(out);
  output.Write(headers);
  output.CopyFrom(stub, headers.size(), n.place.keepEnd - headers.size());
  output.PadTo(n.place.rawOffset);
  output.Write(layout.directory);
  for (std::size_t i = 0; i < items.size(); ++i) {
    output.PadTo(n.place.rawOffset + layout.dataOffsets[i]);
    const ResourceData& d = items[i].data;
    if (d.where == ResourceData::Where::kMemory)
      output.Write(d.bytes);
    else
      output.CopyFrom(d.file, d.offset, d.size);
  }
  output.PadTo(n.place.rawOffset + n.rawSize);
  output.FinishChecksum(image.OptionalHeaderOffset() + pe::opt::kCheckSum);
}

}  // namespace sfx::pack
