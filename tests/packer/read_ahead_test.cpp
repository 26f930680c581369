// The ZIP writer with its files read ahead on reader threads: over a folder of files on and
// beside the edges of a whole read and of a block, empty files and more small files than the
// reading may hold ahead, every job count and both methods write the very archive the
// one-by-one writer does, and every entry reads back to its file. A file that is not what
// the scan saw (gone, shorter, longer), far beyond the first files read ahead, fails naming
// that file and no other.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "packer/base/error.h"
#include "packer/base/ordered_work.h"
#include "packer/zip/folder_scan.h"
#include "packer/zip/zip_writer.h"
#include "packer_fixture.h"
#include "zip/byte_source.h"
#include "zip/zip_reader.h"

namespace sfx::pack::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1 << 20;
constexpr std::size_t kKiB = 1 << 10;

// Bytes of a file that differ from every other file's, in part compressible.
std::string Content(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] =
        i % 512 < 256 ? static_cast<char>('a' + (i / 7 + seed) % 26) : static_cast<char>(rng());
  return bytes;
}

class MemorySink : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
  }
  Bytes data;
};

Bytes Archive(const std::vector<SourceEntry>& entries, EntryMethod method, unsigned jobs, bool all,
              const fs::path& scratch) {
  OrderedWork work(jobs);
  MemorySink sink;
  ZipWriter writer(sink, work, {method, 6, scratch, nullptr});
  if (all) {
    writer.AddAll(entries);
  } else {
    for (const SourceEntry& e : entries) writer.Add(e);
  }
  writer.Finish();
  work.DeliverAll();
  return sink.data;
}

struct Row {
  std::string label;
  EntryMethod method;
  unsigned jobs;
};
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.label; }

class ReadAheadTest : public PackerTest, public ::testing::WithParamInterface<Row> {
 protected:
  // The folder, once per test; its entries as the scan gives them.
  std::vector<SourceEntry> Folder() {
    const fs::path in = Work() / "in";
    unsigned seed = 1;
    for (const std::size_t size :
         {kMiB - 1, kMiB, kMiB + 1, 256 * kKiB - 1, 256 * kKiB, 256 * kKiB + 1, 3 * kMiB + 5})
      WriteFile(in / "edges" / ("f" + std::to_string(size)), Content(size, seed++));
    // More files than are read ahead, and more bytes than the reading holds ahead.
    for (int i = 0; i < 700; ++i) {
      const std::size_t size = i % 9 == 0 ? 0 : (i * 7919) % (40 * kKiB);
      WriteFile(in / ("d" + std::to_string(i / 100)) / ("s" + std::to_string(i)),
                Content(size, seed++));
    }
    fs::create_directories(in / "empty-folder");
    return ScanFolder(in, {});
  }
};

TEST_P(ReadAheadTest, WritesTheArchiveOfOneByOneAndEveryFileReadsBack) {
  const Row& row = GetParam();
  const std::vector<SourceEntry> entries = Folder();
  ASSERT_GT(entries.size(), 700u);
  const Bytes expected = Archive(entries, row.method, 1, false, Work());
  const Bytes got = Archive(entries, row.method, row.jobs, true, Work());
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "AddAll at " << row.jobs << " jobs wrote other bytes";

  MemoryByteSource source(got);
  ZipReader reader(source, u"archive");
  ASSERT_EQ(reader.Count(), entries.size());
  for (std::size_t i = 0; i < reader.Count(); ++i) {
    const SourceEntry& e = entries[i];
    ASSERT_EQ(reader.Entry(i).nameBytes, e.name);
    if (e.isFolder) continue;
    std::string data;
    reader.ReadData(i, reader.ReadLocalHeader(i), [&](const std::uint8_t* bytes, std::size_t n) {
      data.append(reinterpret_cast<const char*>(bytes), n);
    });  // the CRC checked on the way
    ASSERT_TRUE(data == ReadFile(e.path)) << e.name << " reads back otherwise";
  }
}

TEST_P(ReadAheadTest, AFileNotAsScannedFailsNamingItAlone) {
  const Row& row = GetParam();
  std::vector<SourceEntry> entries = Folder();
  // Well past the first reads ahead; each case spoils one entry.
  std::size_t small = 0, large = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].isFolder) continue;
    if (entries[i].size > 2 * kMiB) large = i;
    if (i > 500 && small == 0 && entries[i].size > 1000) small = i;
  }
  ASSERT_NE(small, 0u);
  ASSERT_NE(large, 0u);
  struct Spoil {
    std::string what;
    std::size_t index;
    std::function<void(SourceEntry&)> change;
    std::string expected;
  };
  const std::vector<Spoil> spoils{
      {"gone", small, [&](SourceEntry& e) { e.path = Work() / "in" / "no such file"; },
       "cannot open"},
      {"shorter", small, [](SourceEntry& e) { ++e.size; }, "changed while it was being packed"},
      {"longer", small, [](SourceEntry& e) { --e.size; }, "changed while it was being packed"},
      {"large shorter", large, [](SourceEntry& e) { ++e.size; },
       "changed while it was being packed"},
      {"large longer", large, [](SourceEntry& e) { --e.size; },
       "changed while it was being packed"},
  };
  for (const Spoil& spoil : spoils) {
    std::vector<SourceEntry> spoilt = entries;
    spoil.change(spoilt[spoil.index]);
    try {
      Archive(spoilt, row.method, row.jobs, true, Work());
      ADD_FAILURE() << spoil.what << ": packed";
    } catch (const Failure& failure) {
      const std::string message = MessageOf(failure);
      EXPECT_NE(message.find(ShowPath(spoilt[spoil.index].path)), std::string::npos)
          << spoil.what << ": " << message;
      EXPECT_NE(message.find(spoil.expected), std::string::npos) << spoil.what << ": " << message;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadAheadTest,
                         ::testing::Values(Row{"Stored1", EntryMethod::kStored, 1},
                                           Row{"Stored2", EntryMethod::kStored, 2},
                                           Row{"Stored7", EntryMethod::kStored, 7},
                                           Row{"Deflated1", EntryMethod::kDeflated, 1},
                                           Row{"Deflated7", EntryMethod::kDeflated, 7}),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace sfx::pack::test
