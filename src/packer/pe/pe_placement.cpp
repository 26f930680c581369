// Placement of the new resource section. A section may move to another address only when
// nothing in the image refers to its address but a data directory the writer updates: the
// base relocation section qualifies once its blocks are seen to fix up neither itself nor
// the resource section it replaces. Anything else stays where the linker put it.
#include "packer/pe/pe_placement.h"

#include <algorithm>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_format.h"

namespace sfx::pack {

namespace {

inline constexpr char kResourceSectionName[] = ".rsrc";

std::uint64_t Extent(const PeSection& s) { return std::max(s.virtualSize, s.rawSize); }

bool Overlaps(std::uint64_t start, std::uint64_t size, const PeSection& s) {
  return size != 0 && start < s.virtualAddress + Extent(s) && s.virtualAddress < start + size;
}

// Whether anything the loader or the code reaches by address lies in s, other than the
// directories given (which the writer rewrites).
bool ReferencedOtherThan(const PeImage& image, const PeSection& s,
                         std::initializer_list<std::uint32_t> rewritten) {
  for (std::uint32_t i = 0; i < image.DirectoryCount(); ++i) {
    if (i == pe::kDirSecurity ||
        std::find(rewritten.begin(), rewritten.end(), i) != rewritten.end())
      continue;
    const PeDirectory d = image.Directory(i);
    if (Overlaps(d.address, d.size, s)) return true;
  }
  const std::uint32_t entry =
      ByteReader(image.Headers(), "the stub's headers")
          .U32(image.OptionalHeaderOffset() + pe::opt::kAddressOfEntryPoint);
  return Overlaps(entry, 1, s);
}

// Whether the relocation blocks in reloc fix up nothing in the sections that change place.
bool RelocationsSpare(const PeImage& image, InputFile& in, const PeSection& reloc,
                      const PeSection& resources) {
  const PeDirectory dir = image.Directory(pe::kDirBaseReloc);
  const auto at = image.FileOffsetOf(dir.address, dir.size);
  if (!at || dir.address < reloc.virtualAddress ||
      dir.address + static_cast<std::uint64_t>(dir.size) > reloc.virtualAddress + Extent(reloc))
    return false;
  std::vector<std::uint8_t> blocks(dir.size);
  in.ReadAt(*at, blocks);
  const ByteReader r(blocks, "the stub's relocations");
  for (std::uint64_t offset = 0; offset + pe::reloc::kBlockHeaderSize <= blocks.size();) {
    const std::uint32_t page = r.U32(offset + pe::reloc::kPageRva);
    const std::uint32_t size = r.U32(offset + pe::reloc::kBlockSize);
    if (size < pe::reloc::kBlockHeaderSize || size > blocks.size() - offset) return false;
    if (Overlaps(page, pe::kPageSize, reloc) || Overlaps(page, pe::kPageSize, resources))
      return false;
    offset += size;
  }
  return true;
}

// The stub's resource section when it holds the resource directory at its start and the
// packer can replace it: only relocations follow it, nothing past the sections but what
// contentEnd drops, and nothing else is reached in either.
std::optional<Placement> ReplaceInPlace(const PeImage& image, InputFile& in,
                                        std::uint64_t contentEnd) {
  const auto& sections = image.Sections();
  const PeDirectory dir = image.Directory(pe::kDirResource);
  std::size_t index = 0;
  while (index < sections.size() && sections[index].virtualAddress != dir.address) ++index;
  if (dir.size == 0 || index == sections.size()) return std::nullopt;
  const PeSection& old = sections[index];
  if (old.rawSize == 0 || dir.size > Extent(old)) return std::nullopt;
  if (ReferencedOtherThan(image, old, {pe::kDirResource})) return std::nullopt;
  std::uint64_t rawEnd = 0;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    if (s.rawSize == 0) continue;
    const std::uint64_t end = static_cast<std::uint64_t>(s.rawOffset) + s.rawSize;
    if (i < index && end > old.rawOffset) return std::nullopt;
    if (i > index && s.rawOffset < old.rawOffset + static_cast<std::uint64_t>(old.rawSize))
      return std::nullopt;
    rawEnd = std::max(rawEnd, end);
  }
  if (AlignUp(rawEnd, image.FileAlignment()) < contentEnd) return std::nullopt;

  Placement p;
  p.replaced = index;
  p.sectionCount = sections.size();
  p.keepEnd = old.rawOffset;
  std::uint64_t va = old.virtualAddress, raw = old.rawOffset;
  for (std::size_t i = index + 1; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    const PeDirectory relocs = image.Directory(pe::kDirBaseReloc);
    if (!Overlaps(relocs.address, relocs.size, s) ||
        ReferencedOtherThan(image, s, {pe::kDirBaseReloc}) || !RelocationsSpare(image, in, s, old))
      return std::nullopt;
    p.moved.push_back(MovedSection{i, static_cast<std::uint32_t>(va),
                                   s.rawSize ? static_cast<std::uint32_t>(raw) : 0});
    va = AlignUp(va + Extent(s), image.SectionAlignment());
    raw = AlignUp(raw + s.rawSize, image.FileAlignment());
  }
  if (va > 0xFFFFFFFFull) return std::nullopt;
  p.index = sections.size() - 1;
  p.virtualAddress = static_cast<std::uint32_t>(va);
  p.rawOffset = PageCongruentOffset(raw, va, image);
  return p;
}

}  // namespace

std::uint64_t PageCongruentOffset(std::uint64_t from, std::uint64_t va, const PeImage& image) {
  const std::uint64_t aligned = AlignUp(from, image.FileAlignment());
  return aligned + (va - aligned) % pe::kPageSize;
}

Placement PlaceResourceSection(const PeImage& image, InputFile& in, std::uint64_t contentEnd) {
  if (auto p = ReplaceInPlace(image, in, contentEnd)) return *p;

  const auto& sections = image.Sections();
  std::uint64_t virtualEnd = 0;
  for (const PeSection& s : sections)
    virtualEnd = std::max<std::uint64_t>(virtualEnd, s.virtualAddress + Extent(s));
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
  Placement p;
  p.index = sections.size();
  p.sectionCount = sections.size() + 1;
  p.virtualAddress = static_cast<std::uint32_t>(va);
  p.rawOffset = PageCongruentOffset(contentEnd, va, image);
  p.keepEnd = contentEnd;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].name == kResourceSectionName) p.retired = i;
  return p;
}

}  // namespace sfx::pack
