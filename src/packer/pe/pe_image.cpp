// Header parsing for the resource writer and for info/verify. A file that is not a PE image
// the packer can rewrite fails with the reason named; nothing is trusted unchecked.
#include "packer/pe/pe_image.h"

#include <algorithm>
#include <cstdio>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_format.h"

namespace sfx::pack {

namespace {

// v & (v - 1) clears the lowest set bit: 0x200 leaves 0, 0x300 leaves 0x200. Zero would pass that
// test, so it is excluded first.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// The DOS header, PE headers and section table all lie within this much of the start.
inline constexpr std::uint64_t kMaxHeaderBytes = 64 * 1024;

}  // namespace

// Each step finds its place from the one before: DOS header, PE signature, COFF header, optional
// header, section table. Any failed check ends in Fail.
PeImage PeImage::Read(InputFile& file, const std::string& what) {
  PeImage image;
  image.m_fileSize = file.Size();
  const std::uint64_t probe = std::min<std::uint64_t>(file.Size(), kMaxHeaderBytes);
  std::vector<std::uint8_t> head(probe);
  file.ReadAt(0, head);
  const ByteReader r(head, "the headers of the " + what);
  // 64 bytes is a whole DOS header, so the PE offset stored in its last field can be read next.
  if (head.size() < 64 || r.U16(0) != pe::kDosMagic)
    Fail("the " + what + " " + ShowPath(file.Path()) +
         " is not a Windows executable (no MZ header)");
  image.m_peOffset = r.U32(pe::kDosLfanewOffset);
  if (!r.Holds(image.m_peOffset, 4 + pe::coff::kSize) ||
      r.U32(image.m_peOffset) != pe::kPeSignature)
    Fail("the " + what + " " + ShowPath(file.Path()) + " is not a PE image (no PE signature)");
  const std::uint32_t coffAt = image.m_peOffset + 4;
  image.m_machine = r.U16(coffAt + pe::coff::kMachine);
  image.m_optionalOffset = coffAt + pe::coff::kSize;
  image.m_optionalSize = r.U16(coffAt + pe::coff::kSizeOfOptionalHeader);
  // The table starts where the declared size of the optional header ends, whatever that size is.
  image.m_sectionTableOffset = image.m_optionalOffset + image.m_optionalSize;
  // Must precede the two calls below, which read from m_headers.
  image.m_headers = std::move(head);
  image.ReadOptionalHeader(what);
  image.ReadSections(what);
  return image;
}

void PeImage::ReadOptionalHeader(const std::string& what) {
  const ByteReader r(m_headers, "the optional header of the " + what);
  // Covers the whole declared optional header, so the directory entries read below lie within the
  // buffer.
  r.Require(m_optionalOffset, m_optionalSize);
  const std::uint16_t magic = r.U16(m_optionalOffset + pe::opt::kMagic);
  if (magic != pe::opt::kMagicPe32 && magic != pe::opt::kMagicPe32Plus)
    Fail("the " + what + " has an optional header of unknown kind (magic " + std::to_string(magic) +
         ")");
  // The two kinds place the directories differently, as PE32+ widens some fields to 64 bits: they
  // start at 112 there and at 96 in PE32.
  m_pe32Plus = magic == pe::opt::kMagicPe32Plus;
  const std::uint32_t countAt =
      m_pe32Plus ? pe::opt::kNumberOfRvaAndSizesPe32Plus : pe::opt::kNumberOfRvaAndSizesPe32;
  const std::uint32_t dirsAt =
      m_pe32Plus ? pe::opt::kDataDirectoriesPe32Plus : pe::opt::kDataDirectoriesPe32;
  // Without this the subtraction that computes room could wrap to a huge number.
  if (m_optionalSize < dirsAt) Fail("the optional header of the " + what + " is cut short");
  m_fileAlignment = r.U32(m_optionalOffset + pe::opt::kFileAlignment);
  m_sectionAlignment = r.U32(m_optionalOffset + pe::opt::kSectionAlignment);
  m_sizeOfHeaders = r.U32(m_optionalOffset + pe::opt::kSizeOfHeaders);
  m_sizeOfImage = r.U32(m_optionalOffset + pe::opt::kSizeOfImage);
  // Later code divides by these values and takes remainders, so zero must not get through.
  if (!IsPowerOfTwo(m_fileAlignment) || !IsPowerOfTwo(m_sectionAlignment) ||
      m_fileAlignment > 0x10000 || m_sectionAlignment < m_fileAlignment)
    Fail("the " + what + " has invalid file or section alignment");
  const std::uint32_t count = r.U32(m_optionalOffset + countAt);
  // A PE32+ optional header of 240 bytes has room for (240 - 112) / 8 = 16 entries.
  const std::uint64_t room = (m_optionalSize - dirsAt) / pe::opt::kDataDirectorySize;
  if (count > room) Fail("the " + what + " lists more data directories than its header holds");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = m_optionalOffset + dirsAt + i * pe::opt::kDataDirectorySize;
    m_directories.push_back(PeDirectory{r.U32(at), r.U32(at + 4)});
  }
  if (m_directories.size() <= pe::kDirResource)
    Fail("the " + what + " has no data directory for resources");
}

// Runs after ReadOptionalHeader, whose m_sizeOfHeaders bounds the table and the start of raw data.
void PeImage::ReadSections(const std::string& what) {
  const ByteReader r(m_headers, "the section table of the " + what);
  const std::uint16_t count = r.U16(m_peOffset + 4 + pe::coff::kNumberOfSections);
  const std::uint64_t tableEnd =
      static_cast<std::uint64_t>(m_sectionTableOffset) + count * pe::section::kSize;
  // This check and the next two make the resize below a pure cut: the headers fit the file and the
  // buffer, and the table fits the headers.
  if (m_sizeOfHeaders > m_fileSize) Fail("the headers of the " + what + " are cut short");
  if (m_sizeOfHeaders > m_headers.size())
    Fail("the headers of the " + what + " are larger than the packer reads (64 KiB)");
  if (tableEnd > m_sizeOfHeaders)
    Fail("the section table of the " + what + " lies outside its headers");
  // Shrinking a vector does not reallocate it, so r still reads live bytes, and the table lies in
  // the part that is kept.
  m_headers.resize(m_sizeOfHeaders);
  std::uint64_t nextVirtual = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint32_t at = m_sectionTableOffset + i * pe::section::kSize;
    PeSection s;
    // A name of all 8 bytes has no terminating NUL, so the length bounds the loop as well.
    for (std::uint32_t k = 0; k < pe::section::kNameLength; ++k) {
      const char c = static_cast<char>(r.U8(at + k));
      if (c == 0) break;
      s.name.push_back(c);
    }
    s.virtualSize = r.U32(at + pe::section::kVirtualSize);
    s.virtualAddress = r.U32(at + pe::section::kVirtualAddress);
    s.rawSize = r.U32(at + pe::section::kSizeOfRawData);
    s.rawOffset = r.U32(at + pe::section::kPointerToRawData);
    s.characteristics = r.U32(at + pe::section::kCharacteristics);
    // A section without raw data, such as one for zeroed variables, may carry any offset. The sum
    // is taken in 64 bits so that it cannot wrap.
    if (s.rawSize != 0 && (s.rawOffset < m_sizeOfHeaders ||
                           static_cast<std::uint64_t>(s.rawOffset) + s.rawSize > m_fileSize))
      Fail("section " + s.name + " of the " + what + " lies outside the file");
    if (s.virtualAddress < nextVirtual)
      Fail("the sections of the " + what + " are not in address order");
    // Uses the larger size, unaligned: a section at 0x1000 with virtual size 0x1234 and raw size
    // 0x1400 puts the next at 0x2400 or later. Gaps pass.
    nextVirtual = static_cast<std::uint64_t>(s.virtualAddress) + std::max(s.virtualSize, s.rawSize);
    m_sections.push_back(s);
  }
  if (m_sections.empty()) Fail("the " + what + " has no sections");
}

// Pads to eight digits, so 0x1000 shows as 0x00001000; the buffer also fits all sixteen digits of
// a 64-bit value.
std::string HexAddress(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

// Gathers every problem instead of stopping at the first; an empty list means none was found. The
// remainders are defined because Read admits only nonzero alignments.
std::vector<std::string> SectionTableProblems(const PeImage& image) {
  std::vector<std::string> problems;
  const std::uint64_t va = image.SectionAlignment(), fa = image.FileAlignment();
  // The headers take up whole pages too: 0x400 bytes at an alignment of 0x1000 end at 0x1000, the
  // lowest address open to the first section.
  std::uint64_t end = AlignUp(image.SizeOfHeaders(), va);
  std::string before = "the headers";
  for (const PeSection& s : image.Sections()) {
    const std::string named = "section " + s.name;
    if (s.virtualAddress % va != 0)
      problems.push_back(named + "'s address " + HexAddress(s.virtualAddress) +
                         " is not a multiple of the section alignment " + HexAddress(va) +
                         "; Windows refuses to load the image");
    if (s.rawSize != 0 && s.rawOffset % fa != 0)
      problems.push_back(named + "'s file offset " + HexAddress(s.rawOffset) +
                         " is not a multiple of the file alignment " + HexAddress(fa) +
                         "; Windows maps other bytes there");
    // Stricter than the order check in ReadSections, since end is rounded up: a section at 0x1000
    // of 0x1001 bytes ends at 0x3000, so one at 0x2000 overlaps it.
    if (s.virtualAddress < end)
      problems.push_back(before + " and " + named + " overlap (" + HexAddress(end) + " > " +
                         HexAddress(s.virtualAddress) + "); Windows refuses to load the image");
    // The loader maps VirtualSize, or SizeOfRawData where VirtualSize is 0.
    const std::uint64_t size = s.virtualSize != 0 ? s.virtualSize : s.rawSize;
    // The maximum keeps end from moving back when a section ends below an earlier one.
    end = std::max(end, AlignUp(static_cast<std::uint64_t>(s.virtualAddress) + size, va));
    before = named;
  }
  if (image.SizeOfImage() < end)
    problems.push_back("SizeOfImage " + HexAddress(image.SizeOfImage()) + " ends before " + before +
                       " does (" + HexAddress(end) + "); Windows refuses to load the image");
  return problems;
}

// An index past the list gives a zero address and size, as an unused entry has, so callers need
// not check the count.
PeDirectory PeImage::Directory(std::uint32_t index) const {
  return index < m_directories.size() ? m_directories[index] : PeDirectory{};
}

// Offsets count from the start of the file and so also index Headers(). The index is not compared
// with DirectoryCount() here.
std::uint32_t PeImage::DirectoryOffset(std::uint32_t index) const {
  const std::uint32_t dirsAt =
      m_pe32Plus ? pe::opt::kDataDirectoriesPe32Plus : pe::opt::kDataDirectoriesPe32;
  return m_optionalOffset + dirsAt + index * pe::opt::kDataDirectorySize;
}

std::uint32_t PeImage::NumberOfSectionsOffset() const {
  return m_peOffset + 4 + pe::coff::kNumberOfSections;
}

// ReadSections refused sections that overlap by this same extent, so at most one can match. The
// pointer leads into m_sections and lasts no longer than that list.
const PeSection* PeImage::SectionAt(std::uint32_t rva) const {
  for (const PeSection& s : m_sections) {
    const std::uint64_t span = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < span) return &s;
  }
  return nullptr;
}

std::optional<std::uint64_t> PeImage::FileOffsetOf(std::uint32_t rva, std::uint32_t size) const {
  const PeSection* s = SectionAt(rva);
  if (!s) return std::nullopt;
  const std::uint64_t into = rva - s->virtualAddress;
  // Addresses past the raw data have no bytes in the file. With a section at 0x1000 holding 0x200
  // raw bytes at offset 0x400, 0x10 bytes at 0x1010 map to 0x410, while 0x1200 gives nothing.
  if (into + size > s->rawSize) return std::nullopt;
  return s->rawOffset + into;
}

}  // namespace sfx::pack
