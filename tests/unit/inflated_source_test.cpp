// The archive read straight from its zlib stream: every read gives the bytes the archive
// holds there, in any order, and the ZIP reader meets the same archive over it as over those
// bytes in memory, with the stream started afresh only where a read goes back.
#include "rtl/inflated_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "rtl/stream_copy.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"
#include "support/zip_transcript.h"

namespace sfx::test {
namespace {

constexpr std::size_t kTail = InflatedSource::kTailBytes;

// The launcher's two passes: the stream inflated once into the source, which keeps the tail,
// then set back for the reads.
struct Inflated {
  explicit Inflated(const Bytes& archive, std::int64_t length = -1)
      : payload(ZlibCompress(archive, 1)),
        inflater(payload.data(), payload.size()),
        source(inflater, length < 0 ? archive.size() : static_cast<std::uint64_t>(length)) {
    CopyStream(inflater, source, source.Size());
    inflater.Reset();
  }
  Bytes payload;
  InflateStream inflater;
  InflatedSource source;
};

std::string Pattern(std::size_t size, std::uint32_t seed = 7) {
  const Bytes bytes = PatternBytes(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

// ---- Reads at any offset ----

struct ReadOrder {
  const char* name;
  std::size_t length;  // of the archive
  bool ascending;      // each read starts at or after the previous one's end
  bool restarts;       // the stream starts afresh at least once
};

std::ostream& operator<<(std::ostream& out, const ReadOrder& r) { return out << r.name; }

class InflatedReads : public testing::TestWithParam<ReadOrder> {};

TEST_P(InflatedReads, GiveTheArchivesBytes) {
  const ReadOrder& r = GetParam();
  const Bytes archive = PatternBytes(r.length, 3);
  Inflated in(archive);
  std::mt19937 random(17);
  const std::size_t sizes[] = {1, 4, 30, 46, 1000, 8191, 8192, 65536, 200000};
  std::uint64_t at = 0;
  for (int read = 0; read < 400; ++read) {
    std::size_t n = sizes[random() % std::size(sizes)];
    std::uint64_t offset = r.ascending ? at + random() % 3000 : random() % r.length;
    if (offset >= r.length) break;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, r.length - offset));
    Bytes got(n);
    ASSERT_TRUE(in.source.ReadAt(offset, got.data(), n)) << offset << " " << n;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), archive.begin() + offset))
        << "read " << read << " at " << offset << " of " << n;
    at = offset + n;
  }
  EXPECT_EQ(in.source.Restarts() > 0, r.restarts) << in.source.Restarts();
  // At and past the end.
  std::uint8_t byte = 0;
  EXPECT_TRUE(in.source.ReadAt(r.length, &byte, 0));
  EXPECT_FALSE(in.source.ReadAt(r.length, &byte, 1));
  EXPECT_FALSE(in.source.ReadAt(r.length - 1, &byte, 2));
  EXPECT_FALSE(in.source.ReadAt(~std::uint64_t{0}, &byte, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, InflatedReads,
    testing::Values(ReadOrder{"all in the tail, any order", 300000, false, false},
                    ReadOrder{"before the tail, ascending", kTail + 3000000, true, false},
                    ReadOrder{"before the tail, any order", kTail + 3000000, false, true},
                    ReadOrder{"exactly the tail", kTail, false, false},
                    ReadOrder{"one byte before the tail", kTail + 1, false, false}),
    [](const auto& info) { return "Order" + std::to_string(info.index); });

// A read that spans the tail's start takes its first part from the stream, the rest from
// memory; a small step back behind the last read (a local header read twice) is served from
// the window without starting afresh.
TEST(InflatedSource, ReadsAcrossTheTailsStartAndStepsBackWithinTheWindow) {
  const std::size_t length = kTail + 100000;
  const Bytes archive = PatternBytes(length, 5);
  Inflated in(archive);
  const std::uint64_t tailStart = length - kTail;
  for (const std::uint64_t offset : {std::uint64_t{10}, std::uint64_t{20}, tailStart - 50,
                                     tailStart - 80, tailStart - 1, std::uint64_t{length - 9}}) {
    Bytes got(60);
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(60, length - offset));
    ASSERT_TRUE(in.source.ReadAt(offset, got.data(), n));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, archive.begin() + offset)) << offset;
  }
  EXPECT_EQ(in.source.Restarts(), 0u);
  Bytes got(8);
  ASSERT_TRUE(in.source.ReadAt(0, got.data(), got.size()));
  EXPECT_TRUE(std::equal(got.begin(), got.end(), archive.begin()));
  EXPECT_EQ(in.source.Restarts(), 1u);
}

// ---- The ZIP reader over it ----

struct Shape {
  const char* name;
  Bytes (*make)();
  std::int64_t length;  // the record's count; -1: the archive's own length
  bool restarts;        // the stream starts afresh (a read went back)
};

std::ostream& operator<<(std::ostream& out, const Shape& s) { return out << s.name; }

Bytes SmallArchive() {
  ZipBuilder zip;
  zip.File("setup.exe", "MZ setup");
  zip.File("data/readme.txt", Pattern(5000), zip::kMethodStored);
  zip.Folder("empty/");
  return zip.Bytes();
}

// Data before the tail, the directory in it.
Bytes LargeEntries() {
  ZipBuilder zip;
  zip.File("first.bin", Pattern(3000000), zip::kMethodStored);
  zip.File("second.bin", Pattern(2500000, 9));
  for (int i = 0; i < 50; ++i) zip.File("small/" + std::to_string(i), Pattern(700, i));
  zip.File("last.bin", Pattern(1500000, 11), zip::kMethodStored);
  return zip.Bytes();
}

// Entry comments make the directory larger than the tail: the reader reads its start from
// the stream, and extraction starts the stream afresh.
Bytes LargeDirectory() {
  ZipBuilder zip;
  zip.File("setup.exe", Pattern(400000), zip::kMethodStored);
  for (int i = 0; i < 70; ++i) {
    zip.File("f" + std::to_string(i), Pattern(3000, i));
    zip.Last().comment = std::string(64000, static_cast<char>('a' + i % 26));
  }
  return zip.Bytes();
}

// The central directory in the reverse order of the data: every entry's data lies behind
// the one read before it.
Bytes ReversedDirectory() {
  ZipBuilder zip;
  for (int i = 0; i < 6; ++i) {
    zip.File("part" + std::to_string(i), Pattern(1200000, i), i % 2 ? 0 : zip::kMethodDeflated);
  }
  Bytes bytes = zip.Bytes();
  // Each record's length, from the end record's offset on; then the records in reverse.
  const std::size_t endAt = bytes.size() - zip::end::kSize;
  const std::uint32_t dirAt = bytes[endAt + zip::end::kCentralOffset] |
                              bytes[endAt + zip::end::kCentralOffset + 1] << 8 |
                              bytes[endAt + zip::end::kCentralOffset + 2] << 16 |
                              bytes[endAt + zip::end::kCentralOffset + 3] << 24;
  std::vector<Bytes> records;
  for (std::size_t at = dirAt; at < endAt;) {
    const auto u16 = [&](std::size_t o) { return bytes[at + o] | bytes[at + o + 1] << 8; };
    const std::size_t size = zip::central::kSize + u16(zip::central::kNameLength) +
                             u16(zip::central::kExtraLength) + u16(zip::central::kCommentLength);
    records.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    at += size;
  }
  std::size_t at = dirAt;
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    std::copy(r->begin(), r->end(), bytes.begin() + at);
    at += r->size();
  }
  return bytes;
}

// Damaged in its directory, in a local header and in an entry's data, each beyond the tail.
Bytes DamagedDirectory() {
  ZipBuilder zip;
  zip.File("big.bin", Pattern(kTail + 1000), zip::kMethodStored);
  zip.File("x", "y").Last().centralSignature = 0x12345678;
  return zip.Bytes();
}
Bytes DamagedLocalHeader() {
  ZipBuilder zip;
  zip.File("a", "first").Last().localSignature = 0;
  zip.File("big.bin", Pattern(kTail + 1000), zip::kMethodStored);
  return zip.Bytes();
}
Bytes DamagedData() {
  ZipBuilder zip;
  zip.File("a", Pattern(100000)).Last().crc32 = 1;
  zip.File("b", Pattern(100000)).Last().rawData = std::string(5000, '\xff');
  zip.File("big.bin", Pattern(kTail + 1000), zip::kMethodStored);
  return zip.Bytes();
}
Bytes NoArchive() { return PatternBytes(kTail + 5000); }

class InflatedZip : public testing::TestWithParam<Shape> {};

TEST_P(InflatedZip, ReadsAsTheBytesInMemoryDo) {
  const Shape& s = GetParam();
  Bytes archive = s.make();
  Inflated in(archive, s.length);
  if (s.length >= 0) archive.resize(static_cast<std::size_t>(s.length));
  MemoryByteSource memory(archive);
  const std::string expected = ZipTranscript(memory);
  EXPECT_EQ(ZipTranscript(in.source), expected);
  EXPECT_EQ(in.source.Restarts() > 0, s.restarts) << in.source.Restarts();
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, InflatedZip,
    testing::Values(Shape{"directory in the tail", SmallArchive, -1, false},
                    Shape{"data before the tail", LargeEntries, -1, false},
                    Shape{"directory larger than the tail", LargeDirectory, -1, true},
                    Shape{"entries out of offset order", ReversedDirectory, -1, true},
                    Shape{"damaged directory", DamagedDirectory, -1, false},
                    Shape{"damaged local header", DamagedLocalHeader, -1, false},
                    Shape{"damaged data", DamagedData, -1, false},
                    Shape{"no archive at all", NoArchive, -1, false},
                    Shape{"a record's count short of the archive", LargeEntries, 6000000, false}),
    [](const auto& info) { return "Shape" + std::to_string(info.index); });

}  // namespace
}  // namespace sfx::test
