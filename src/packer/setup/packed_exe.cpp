// Reading the resources of a packed executable.
#include "packer/setup/packed_exe.h"

#include <algorithm>

#include "format/launch_options.h"
#include "format/sfx_record.h"
#include "packer/base/error.h"
#include "packer/base/progress.h"
#include "packer/pe/pe_format.h"
#include "packer/zip/zlib_stream.h"

namespace sfx::pack {

PackedExe ReadPackedExe(InputFile& exe) {
  PackedExe packed;
  const PeImage image = PeImage::Read(exe, "executable");
  packed.pe32Plus = image.IsPe32Plus();
  packed.fileAlignment = image.FileAlignment();
  packed.sectionAlignment = image.SectionAlignment();
  packed.sections = image.Sections();
  packed.sectionProblems = SectionTableProblems(image);
  const std::vector<ResourceItem> items = ReadResources(image, exe.Path(), exe, "executable");
  const ResourceId rcData = ResourceId::Number(kRtRcData);
  if (const ResourceItem* r = FindResource(items, rcData, ResourceId::Name(kResRecord))) {
    packed.record = *r;
    if (r->data.size == kRecordSize) {
      packed.recordBytes.resize(kRecordSize);
      exe.ReadAt(r->data.offset, packed.recordBytes);
    }
  }
  if (const ResourceItem* o = FindResource(items, rcData, ResourceId::Name(kResOptions))) {
    packed.options = *o;
    if (o->data.size <= kOptionsMaxSize) {
      packed.optionsBytes.resize(static_cast<std::size_t>(o->data.size));
      exe.ReadAt(o->data.offset, packed.optionsBytes);
    }
  }
  if (const ResourceItem* z = FindResource(items, rcData, ResourceId::Name(kResZipData))) {
    packed.zipData = *z;
    for (std::size_t i = 0; i < packed.sections.size(); ++i) {
      const PeSection& s = packed.sections[i];
      if (z->data.offset >= s.rawOffset && z->data.offset - s.rawOffset < s.rawSize)
        packed.payloadSection = i;
    }
  }
  if (const ResourceItem* s = FindResource(items, rcData, ResourceId::Name(kResIdentitySources))) {
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(s->data.size, 1u << 16)));
    exe.ReadAt(s->data.offset, bytes);
    if (s->data.size <= bytes.size()) packed.identitySources = DecodeIdentitySources(bytes);
    packed.identitySourcesMalformed = !packed.identitySources;
  }
  if (const ResourceItem* k = FindResource(items, rcData, ResourceId::Name(kResSetupKind))) {
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::uint64_t>(k->data.size, 1u << 12)));
    exe.ReadAt(k->data.offset, bytes);
    if (k->data.size <= bytes.size()) packed.setupKind = DecodeSetupKindRecord(bytes);
    packed.setupKindMalformed = !packed.setupKind;
  }
  packed.identity = ReadIdentity(exe, image, items);
  packed.unreachable = UnreachableResources(items);
  packed.resources = items;
  return packed;
}

bool IsPackedExecutable(const fs::path& path) {
  try {
    InputFile exe(path);
    const PackedExe packed = ReadPackedExe(exe);
    return packed.record && packed.zipData;
  } catch (const Failure&) {
    return false;
  }
}

bool IsPageCongruent(const PeSection& section) {
  return section.rawOffset % pe::kPageSize == section.virtualAddress % pe::kPageSize;
}

InflateResult InflatePayload(InputFile& exe, const ResourceItem& zipData, const fs::path& to,
                             std::uint64_t keep) {
  OutputFile out(to);
  Inflater inflater(exe, zipData.data.offset, zipData.data.size);
  Progress progress("inflating", keep);
  std::vector<std::uint8_t> piece(kIoPiece);
  InflateResult result;
  for (std::size_t got; (got = inflater.Read(piece)) != 0;) {
    if (result.inflated < keep) {
      const std::uint64_t room = keep - result.inflated;
      const std::size_t n = got < room ? got : static_cast<std::size_t>(room);
      out.Write(std::span(piece.data(), n));
      progress.Advance(n);
    }
    result.inflated += got;
  }
  result.trailingBytes = inflater.TrailingBytes();
  out.Close();
  return result;
}

}  // namespace sfx::pack
