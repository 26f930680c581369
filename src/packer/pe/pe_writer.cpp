// The writing of a packed image: the stub's headers updated for the new section table, the
// stub's bytes copied in pieces around the section that changes, and the resource section
// written last, the checksum computed over the bytes as they go out.
#include "packer/pe/pe_writer.h"

#include <algorithm>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_checksum.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_placement.h"

namespace sfx::pack {

namespace {

// Writes a copy of the stub whose resource section is rebuilt to hold the changed resources.
// WritePeWithResources reads the image, composes the items, chooses a place, lays the section out
// and updates the headers, and after that it opens the output. NewSection carries the place and
// sizes from this planning to UpdatedHeaders. The bytes then pass through PeOutput in rising file
// order, since it sums them as they go out, and the checksum is put into its field last.
inline constexpr char kResourceSectionName[] = ".rsrc";
// Exactly eight characters, which fill the name field with no NUL after them.
inline constexpr char kRetiredSectionName[] = ".oldrsrc";

// The end of what the stub holds once its certificate table is dropped.
std::uint64_t ContentEnd(const PeImage& image, const PeWriteOptions& options) {
  // Unlike the other directories, this one holds a file offset, not an RVA, so it can be compared
  // with raw offsets.
  const PeDirectory cert = image.Directory(pe::kDirSecurity);
  if (cert.size == 0) return image.FileSize();
  std::uint64_t sectionsEnd = image.SizeOfHeaders();
  for (const PeSection& s : image.Sections())
    sectionsEnd =
        std::max<std::uint64_t>(sectionsEnd, static_cast<std::uint64_t>(s.rawOffset) + s.rawSize);
  // The content is cut at the start of the table, so a section that reaches past that point would
  // lose data.
  if (cert.address < sectionsEnd ||
      static_cast<std::uint64_t>(cert.address) + cert.size > image.FileSize())
    Fail("the stub's certificate table lies where it cannot be removed");
  if (options.warn)
    options.warn(
        "the stub was signed; its signature is removed (sign the packed executable again)");
  return cert.address;
}

// The limit itself is already too large. The shift by 20 turns bytes into MB for the message:
// 0x40000000 becomes 1024.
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
  // The slot may hold another section's header, whose remaining fields must not survive.
  std::fill(h.begin() + at, h.begin() + at + pe::section::kSize, 0);
  for (std::size_t k = 0; name[k] && k < pe::section::kNameLength; ++k)
    h[at + k] = static_cast<std::uint8_t>(name[k]);
  PutU32(h, at + pe::section::kVirtualSize, virtualSize);
  PutU32(h, at + pe::section::kVirtualAddress, va);
  PutU32(h, at + pe::section::kSizeOfRawData, rawSize);
  PutU32(h, at + pe::section::kPointerToRawData, rawOffset);
  PutU32(h, at + pe::section::kCharacteristics, pe::kScnCntInitializedData | pe::kScnMemRead);
}

// Fills the eight bytes with zeros after the name, so that no tail of the old name is left.
void RenameSection(std::vector<std::uint8_t>& headers, std::uint64_t at, const char* name) {
  for (std::size_t k = 0; k < pe::section::kNameLength; ++k)
    headers[at + k] =
        static_cast<std::uint8_t>(k < std::char_traits<char>::length(name) ? name[k] : 0);
}

// The output file and its checksum, fed together.
class PeOutput {
 public:
  explicit PeOutput(const fs::path& path) : m_file(path) {}
  // File and sum must get the same bytes in the same order; just the checksum field itself goes
  // round this.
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
    // The difference below is unsigned and would wrap into a huge run of zeros.
    if (offset < m_file.Position()) Fail("internal: output layout overlaps");
    Zeros(offset - m_file.Position());
  }
  void CopyFrom(const fs::path& file, std::uint64_t offset, std::uint64_t size) {
    InputFile in(file);
    // Written as a subtraction because offset + size could overflow.
    if (offset > in.Size() || size > in.Size() - offset) Fail(ShowPath(file) + " is cut short");
    in.Seek(offset);
    std::vector<std::uint8_t> piece(kIoPiece);
    while (size > 0) {
      const std::size_t want = size < piece.size() ? static_cast<std::size_t>(size) : piece.size();
      // A read may give fewer bytes than asked for, so the loop counts what came; zero means the
      // file ended.
      const std::size_t got = in.Read(std::span(piece.data(), want));
      if (got == 0) Fail(ShowPath(file) + " ended early");
      Write(std::span(piece.data(), got));
      size -= got;
    }
  }
  std::uint64_t Position() const { return m_file.Position(); }
  // The field held zero while it was summed, as the PE checksum requires, and WriteAt leaves the
  // sum alone. This has to be the last call, since it closes the file.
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

// Three roundings of one content. 0x1234 bytes at address 0x8000, with alignments 0x200 and
// 0x1000, give a contentSize of 0x1234, a rawSize of 0x1400 and an imageSize of 0xA000.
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
  const auto& sections = image.Sections();
  PutU16(headers, image.NumberOfSectionsOffset(), static_cast<std::uint16_t>(n.place.sectionCount));
  // One section by the name, the live one: tools that look ".rsrc" up by name take the first.
  if (n.place.retired)
    RenameSection(headers, image.SectionTableOffset() + *n.place.retired * pe::section::kSize,
                  kRetiredSectionName);
  if (n.place.replaced) {
    // The old section's size leaves the total before the new one is added; min keeps a header that
    // states too small a total from wrapping.
    initialized -= std::min(initialized, sections[*n.place.replaced].rawSize);
    // The sections after it move up one slot, and down to its address.
    for (std::size_t k = 0; k < n.place.moved.size(); ++k) {
      const MovedSection& m = n.place.moved[k];
      const std::uint64_t from = image.SectionTableOffset() + m.from * pe::section::kSize;
      // With slot 3 replaced, the first moved section goes to slot 3 and the next to slot 4.
      const std::uint64_t to =
          image.SectionTableOffset() + (*n.place.replaced + k) * pe::section::kSize;
      // Taken from the image's unchanged headers, so a slot already overwritten in this loop is
      // not read back.
      std::copy_n(image.Headers().begin() + from, pe::section::kSize, headers.begin() + to);
      PutU32(headers, to + pe::section::kVirtualAddress, m.virtualAddress);
      PutU32(headers, to + pe::section::kPointerToRawData, m.rawOffset);
      // The directory holds an address, so it must follow its section: 0xA010 in a section moved
      // from 0xA000 to 0x9000 becomes 0x9010. Comparing with the original address keeps a later
      // round from moving it twice.
      const PeDirectory relocs = image.Directory(pe::kDirBaseReloc);
      const PeSection& s = sections[m.from];
      if (relocs.size != 0 && relocs.address >= s.virtualAddress &&
          relocs.address < s.virtualAddress + std::max(s.virtualSize, s.rawSize))
        PutU32(headers, image.DirectoryOffset(pe::kDirBaseReloc),
               relocs.address - s.virtualAddress + m.virtualAddress);
    }
  }
  // Written after the moves, so that its slot ends up with this header whatever was there.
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
  // With fewer directories this slot does not exist, and the write would hit the bytes after the
  // optional header.
  if (image.DirectoryCount() > pe::kDirSecurity) {
    PutU32(headers, image.DirectoryOffset(pe::kDirSecurity), 0);
    PutU32(headers, image.DirectoryOffset(pe::kDirSecurity) + 4, 0);
  }
  return headers;
}

}  // namespace

void WritePeWithResources(const fs::path& stub, std::vector<ResourceItem> added,
                          const fs::path& out, const PeWriteOptions& options) {
  ResourceChanges changes;
  changes.added = std::move(added);
  WritePeWithResources(stub, std::move(changes), out, options);
}

void WritePeWithResources(const fs::path& stub, ResourceChanges changes, const fs::path& out,
                          const PeWriteOptions& options) {
  InputFile in(stub);
  const PeImage image = PeImage::Read(in, "stub");
  // Items kept from the stub still point into its file, which must stay unchanged until the last
  // copy.
  std::vector<ResourceItem> items =
      ComposeResources(ReadResources(image, stub, in, "stub"), std::move(changes));

  NewSection n;
  n.place = PlaceResourceSection(image, in, ContentEnd(image, options));
  if (n.place.retired && options.warn)
    options.warn("the stub's section " + image.Sections()[*n.place.retired].name +
                 " cannot be replaced in place; it stays in the file as " + kRetiredSectionName);
  // Needs the address chosen above, because data entries hold image addresses. It also reorders
  // items to match dataOffsets.
  const ResourceLayout layout = LayOutResources(items, n.place.virtualAddress);
  n.contentSize = layout.size;
  n.rawSize = AlignUp(layout.size, image.FileAlignment());
  n.imageSize = AlignUp(n.place.virtualAddress + layout.size, image.SectionAlignment());
  // This check and the next come before UpdatedHeaders, which casts these sizes to 32 bits.
  CheckImageSize(image, n.imageSize, options);
  if (n.place.rawOffset + n.rawSize > 0xFFFFFFFFull)
    Fail("the packed executable would exceed 4 GiB");
  const std::vector<std::uint8_t> headers = UpdatedHeaders(image, n);

  PeOutput output(out);
  output.Write(headers);
  // The headers were written from memory, so the copy starts just after them and runs to the end
  // of the part that stays in place.
  output.CopyFrom(stub, headers.size(), n.place.keepEnd - headers.size());
  // The moved sections must come in rising rawOffset, since PadTo cannot go back.
  for (const MovedSection& m : n.place.moved) {
    const PeSection& s = image.Sections()[m.from];
    if (s.rawSize == 0) continue;
    output.PadTo(m.rawOffset);
    output.CopyFrom(stub, s.rawOffset, s.rawSize);
  }
  output.PadTo(n.place.rawOffset);
  output.Write(layout.directory);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Adds nothing for the first item, because the directory was padded up to its data.
    output.PadTo(n.place.rawOffset + layout.dataOffsets[i]);
    const ResourceData& d = items[i].data;
    if (d.where == ResourceData::Where::kMemory)
      output.Write(d.bytes);
    else
      output.CopyFrom(d.file, d.offset, d.size);
  }
  // The section header promises rawSize bytes, so the file is filled up with zeros to that length.
  output.PadTo(n.place.rawOffset + n.rawSize);
  output.FinishChecksum(image.OptionalHeaderOffset() + pe::opt::kCheckSum);
}

}  // namespace sfx::pack
