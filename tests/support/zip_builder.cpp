// ZipBuilder: honest ZIP layout with every field open to override.
#include "support/zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace sfx::test {
namespace {

void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

template <typename T>
T Or(const std::optional<T>& value, T fallback) {
  return value ? *value : fallback;
}

struct Coded {
  std::string bytes;
  std::uint32_t crc;
  std::uint32_t size;
};

Coded Code(const ZipEntrySpec& e) {
  std::string bytes = e.rawData                          ? *e.rawData
                      : e.method == zip::kMethodDeflated ? RawDeflate(e.data)
                                                         : e.data;
  return {std::move(bytes), Crc32(e.data), static_cast<std::uint32_t>(e.data.size())};
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  return static_cast<std::uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string RawDeflate(std::string_view bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string ExtraBlock(std::uint16_t id, std::string_view data) {
  std::string out;
  Put16(out, id);
  Put16(out, static_cast<std::uint16_t>(data.size()));
  out.append(data);
  return out;
}

std::string UnicodePathExtraWithCrc(std::string_view utf8Path, std::uint32_t crc) {
  std::string data(1, static_cast<char>(zip::kUnicodePathVersion));
  Put32(data, crc);
  data.append(utf8Path);
  return ExtraBlock(zip::kExtraUnicodePath, data);
}

std::string UnicodePathExtra(std::string_view utf8Path, std::string_view storedName) {
  return UnicodePathExtraWithCrc(utf8Path, Crc32(storedName));
}

std::vector<std::uint8_t> Truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  if (size < bytes.size()) bytes.resize(size);
  return bytes;
}

ZipBuilder& ZipBuilder::Add(ZipEntrySpec entry) {
  entries.push_back(std::move(entry));
  return *this;
}

ZipBuilder& ZipBuilder::File(std::string name, std::string data, std::uint16_t method) {
  return Add(ZipEntrySpec(std::move(name), std::move(data), method));
}

ZipBuilder& ZipBuilder::Folder(std::string name) {
  ZipEntrySpec entry(std::move(name), {}, zip::kMethodStored);
  entry.externalAttributes = zip::kDosDirectory;
  return Add(std::move(entry));
}

std::vector<std::uint8_t> ZipBuilder::Bytes() const {
  std::string out = prefix;
  std::string central;
  for (const ZipEntrySpec& e : entries) {
    const Coded coded = Code(e);
    const std::uint32_t crc = Or(e.crc32, coded.crc);
    const std::uint32_t packed =
        Or(e.compressedSize, static_cast<std::uint32_t>(coded.bytes.size()));
    const std::uint32_t size = Or(e.uncompressedSize, coded.size);
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::string localName = Or(e.localName, e.name);

    Put32(out, Or(e.localSignature, zip::kLocalHeaderSignature));
    Put16(out, zip::kVersionNeededDefault);
    Put16(out, Or(e.localFlags, e.flags));
    Put16(out, Or(e.localMethod, e.method));
    Put16(out, Or(e.localDosTime, e.dosTime));
    Put16(out, Or(e.localDosDate, e.dosDate));
    Put32(out, Or(e.localCrc32, crc));
    Put32(out, Or(e.localCompressedSize, packed));
    Put32(out, Or(e.localUncompressedSize, size));
    Put16(out, static_cast<std::uint16_t>(localName.size()));
    Put16(out, static_cast<std::uint16_t>(e.localExtra.size()));
    out += localName;
    out += e.localExtra;
    out += coded.bytes;

    Put32(central, Or(e.centralSignature, zip::kCentralHeaderSignature));
    Put16(central, e.versionMadeBy);
    Put16(central, zip::kVersionNeededDefault);
    Put16(central, e.flags);
    Put16(central, Or(e.centralMethod, e.method));
    Put16(central, e.dosTime);
    Put16(central, e.dosDate);
    Put32(central, crc);
    Put32(central, packed);
    Put32(central, size);
    Put16(central, Or(e.centralNameLength, static_cast<std::uint16_t>(e.name.size())));
    Put16(central, static_cast<std::uint16_t>(e.centralExtra.size()));
    Put16(central, static_cast<std::uint16_t>(e.comment.size()));
    Put16(central, Or(e.diskNumberStart, std::uint16_t{0}));
    Put16(central, 0);  // internal attributes
    Put32(central, e.externalAttributes);
    Put32(central, Or(e.localHeaderOffset, offset));
    central += e.name;
    central += e.centralExtra;
    central += e.comment;
  }
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  if (end.zip64Locator) {
    Put32(out, zip::kZip64LocatorSignature);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 1);
  }
  if (!end.omit) {
    const auto count = static_cast<std::uint16_t>(entries.size());
    Put32(out, Or(end.signature, zip::kEndRecordSignature));
    Put16(out, Or(end.diskNumber, std::uint16_t{0}));
    Put16(out, Or(end.centralDisk, std::uint16_t{0}));
    Put16(out, Or(end.entriesOnDisk, Or(end.entries, count)));
    Put16(out, Or(end.entries, count));
    Put32(out, Or(end.centralSize, static_cast<std::uint32_t>(central.size())));
    Put32(out, Or(end.centralOffset, centralOffset));
    Put16(out, Or(end.commentLength, static_cast<std::uint16_t>(end.comment.size())));
    out += end.comment;
  }
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace sfx::test
