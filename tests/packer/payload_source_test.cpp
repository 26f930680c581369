// PayloadSource reads a packed executable's archive in place: each row reads a sequence of
// ranges and gets the very bytes the archive holds (inflated to a file beside it as the
// reference), and the stream is inflated from its start no more often than the row says.
#include <gtest/gtest.h>

#include <functional>

#include "packer/setup/packed_exe.h"
#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

// May reach or start past the archive's end; such a range is one that ReadAt has to refuse.
struct Range {
  std::uint64_t offset;
  std::size_t size;
};

// One access pattern, with the number of times the stream may be inflated for it. The count is
// what tells cheap reading from reading that starts over each time.
struct PayloadRow {
  std::string label;
  int smallFiles;  // with 40-character names: 1000 make a directory past the end kept at once
  // Gets the unpacked archive, so a row can place its ranges relative to the real end or
  // directory.
  std::function<std::vector<Range>(const std::vector<std::uint8_t>& archive)> reads;
  int passes;  // inflations from the start: the measuring pass included
};
std::ostream& operator<<(std::ostream& os, const PayloadRow& r) { return os << r.label; }

class PayloadSourceTest : public PackerTest, public ::testing::WithParamInterface<PayloadRow> {};

// Unpacks the archive once in full as the reference, then makes the row's reads through one
// PayloadSource. The reads share its state, so their order decides the number of passes.
TEST_P(PayloadSourceTest, ReadsTheArchiveInPlace) {
  const fs::path in = Work() / "in";
  WriteFile(in / "a.txt", "a");
  // Random bytes do not compress, so the archive stays about 1 MiB long even with --deflate and
  // the rows' offsets up to 900000 lie inside it.
  WriteRandom(in / "random.bin", 1u << 20);
  // Counting from 10000 keeps five digits, so each name has 1 + 34 + 5 = 40 characters. A
  // directory record is 46 bytes plus the name, so 1000 files make at least 86000 bytes of
  // directory.
  for (int i = 0; i < GetParam().smallFiles; ++i)
    WriteFile(in / ("f" + std::string(34, 'n') + std::to_string(10000 + i)), "x");
  const fs::path exePath = Work() / "out.exe";
  const CliResult built = Sfxpack({"build", "--deflate", "--unpack-without-run-file", "--stub",
                                   StubX64().string(), "--out", exePath.string(), in.string()});
  ASSERT_EQ(built.code, 0) << built.err;

  InputFile exe(exePath);
  const PackedExe packed = ReadPackedExe(exe);
  ASSERT_TRUE(packed.zipData);
  InflatePayload(exe, *packed.zipData, Work() / "archive.zip", kMaxArchiveSize);
  const std::vector<std::uint8_t> reference = ReadBytes(Work() / "archive.zip");

  PayloadSource source(exe, packed.zipData->data,
                       ScanPayload(exe, packed.zipData->data, kMaxArchiveSize));
  ASSERT_EQ(source.Size(), reference.size());
  for (const Range& r : GetParam().reads(reference)) {
    std::vector<std::uint8_t> got(r.size);
    // Subtracts instead of adding, so a huge offset cannot wrap around; the first test keeps the
    // subtraction from going below zero.
    const bool inside = r.offset <= reference.size() && r.size <= reference.size() - r.offset;
    ASSERT_EQ(source.ReadAt(r.offset, got.data(), got.size()), inside) << r.offset;
    if (!inside) continue;
    const std::vector<std::uint8_t> want(reference.begin() + r.offset,
                                         reference.begin() + r.offset + r.size);
    ASSERT_TRUE(got == want) << "bytes at " << r.offset << ", " << r.size;
  }
  EXPECT_EQ(source.Passes(), GetParam().passes);
}

// Where the central directory starts, by the end record (the archive has no comment).
std::uint64_t DirectoryStart(const std::vector<std::uint8_t>& archive) {
  // The end record is 22 bytes long without a comment, and the directory's offset is at byte 16 of
  // it.
  const std::uint8_t* field = archive.data() + archive.size() - 22 + 16;
  // Little-endian. The top byte is widened before the shift, since as an int a value of 128 or
  // more would run into the sign bit.
  return field[0] | field[1] << 8 | field[2] << 16 | std::uint64_t(field[3]) << 24;
}

std::vector<Range> Forward(const std::vector<std::uint8_t>& archive) {
  const std::uint64_t size = archive.size();
  std::vector<Range> reads;
  // Reads of 65536 bytes in steps of 40000: 0 to 65536, then 40000 to 105536, so each full piece
  // goes back 25536 bytes. The last ones are cut at the archive's end.
  for (std::uint64_t at = 0; at < size; at += 40000)
    reads.push_back({at, static_cast<std::size_t>(std::min<std::uint64_t>(65536, size - at))});
  return reads;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PayloadSourceTest,
    ::testing::Values(
        PayloadRow{"ForwardInOverlappingPieces", 3, Forward, 2},
        PayloadRow{"ForwardWithADirectoryPastTheKeptEnd", 1000, Forward, 3},
        PayloadRow{"JustBeforeADirectoryPastTheKeptEnd", 1000,
                   [](const std::vector<std::uint8_t>& a) {
                     const std::uint64_t directory = DirectoryStart(a);
                     // The first range ends exactly where the directory starts; the second begins
                     // 50 bytes before it and runs 150 bytes into it.
                     return std::vector<Range>{{directory - 100, 100}, {directory - 50, 200}};
                   },
                   3},
        PayloadRow{"TheEndAloneNeedsNoPass", 3,
                   [](const std::vector<std::uint8_t>& a) {
                     const std::uint64_t size = a.size();
                     return std::vector<Range>{{size - 22, 22}};
                   },
                   1},
        PayloadRow{"StepsBackWithinTheWindow", 3,
                   [](const std::vector<std::uint8_t>&) {
                     // After the first read ends at 501000, the second goes back to 300000, and no
                     // new pass is allowed for that.
                     return std::vector<Range>{{500000, 1000}, {300000, 4096}, {420000, 70000}};
                   },
                   2},
        PayloadRow{"BackPastTheWindowStartsOver", 3,
                   [](const std::vector<std::uint8_t>&) {
                     // The measuring pass, one to reach 900000 and one begun again for offset 10;
                     // the last read continues forward in that third pass.
                     return std::vector<Range>{{900000, 1000}, {10, 100}, {900000, 10}};
                   },
                   3},
        PayloadRow{"AcrossTheKeptEnd", 3,
                   [](const std::vector<std::uint8_t>& a) {
                     const std::uint64_t size = a.size();
                     return std::vector<Range>{{size - 70000, 10000}, {size - 1, 1}};
                   },
                   2},
        PayloadRow{"PastTheEndRefused", 3,
                   [](const std::vector<std::uint8_t>& a) {
                     const std::uint64_t size = a.size();
                     // One byte too many, an empty range starting past the end, and an empty range
                     // exactly at the end. Only the last is accepted, and none of them costs a
                     // pass.
                     return std::vector<Range>{{size - 10, 11}, {size + 1, 0}, {size, 0}};
                   },
                   1}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace sfx::pack::test
