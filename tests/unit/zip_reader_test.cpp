// The ZIP reader over bytes in memory: directory validation, names, lookup and entry data.
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include "format/failure.h"
#include "format/utf.h"
#include "support/failure_text.h"
#include "support/zip_builder.h"

namespace sfx {
namespace {

using test::ZipBuilder;

// Members are initialised in declaration order, so bytes must stay declared ahead of source:
// source is built from the member, and the other order would hand it a vector that does not exist
// yet.
struct Opened {
  explicit Opened(const ZipBuilder& zip) : bytes(zip.Bytes()), source(bytes) {}
  std::vector<std::uint8_t> bytes;
  MemoryByteSource source;
};

// Fetches the local header first because ReadData takes it as an argument, then joins the pieces
// in the order the callback receives them. The size check on each piece is non-fatal, so a piece
// over the limit is reported and the text is still collected for the caller to compare.
std::string ReadAll(ZipReader& reader, std::size_t i) {
  std::string out;
  const ZipLocalHeader local = reader.ReadLocalHeader(i);
  reader.ReadData(i, local, [&](const std::uint8_t* b, std::size_t n) {
    EXPECT_LE(n, ZipReader::kPieceSize);
    out.append(reinterpret_cast<const char*>(b), n);
  });
  return out;
}

using test::FailureText;

TEST(ZipReader, ReadsNamesAndDataOfStoredAndDeflatedEntries) {
  ZipBuilder zip;
  const std::string big(300'000, 'x');  // several pieces either way
  // The first entry names its method, while the second takes the builder's default, which the
  // check on Entry(1) below expects to be deflate; so both ways of reading data are run. The
  // folder has no data and must read back as an empty string.
  zip.File("a.txt", "alpha", zip::kMethodStored).File("bin/big.bin", big).Folder("docs/");
  Opened archive(zip);
  ZipReader reader(archive.source, u"C:\\d\\Setup");
  // Fatal on purpose: the calls below index entries 0 to 2.
  ASSERT_EQ(reader.Count(), 3u);
  EXPECT_EQ(reader.Name(0), u"a.txt");
  EXPECT_EQ(reader.Name(1), u"bin/big.bin");
  EXPECT_EQ(reader.Name(2), u"docs/");
  EXPECT_EQ(ReadAll(reader, 0), "alpha");
  EXPECT_EQ(ReadAll(reader, 1), big);
  EXPECT_EQ(ReadAll(reader, 2), "");
  EXPECT_EQ(reader.Entry(1).method, zip::kMethodDeflated);
  EXPECT_EQ(reader.Entry(1).uncompressedSize, big.size());
}

TEST(ZipReader, EmptyArchiveAndCommentedArchive) {
  ZipBuilder empty;
  Opened a(empty);
  // An end record with no entries is a valid archive that holds nothing, unlike a file of zero
  // bytes, which the refusal table expects to fail.
  EXPECT_EQ(ZipReader(a.source, u"e").Count(), 0u);
  ZipBuilder commented;
  commented.File("x", "1");
  // The comment length is a 16-bit field, so this is the longest comment possible. It puts the
  // 22-byte end record 65,557 bytes before the end of the file, the furthest back a search for it
  // has to reach.
  commented.end.comment = std::string(65535, 'c');
  Opened b(commented);
  EXPECT_EQ(ZipReader(b.source, u"c").Count(), 1u);
}

TEST(ZipReader, LookupFoldsOnlyAsciiLettersAndKeepsTheFirstEntry) {
  ZipBuilder zip;
  // Entries 0, 1 and, further down, 4 differ only in ASCII case, so they share one folded name.
  // Whatever spelling is asked for, Find has to give 0, the lowest index.
  zip.File("README.TXT", "first").File("readme.txt", "second");
  zip.File("\xC3\x84.txt", "upper umlaut").Last().flags = zip::kFlagUtf8;
  // Without the UTF-8 flag, byte 0x8E is read as code page 437, where it is U+00C4. Entry 3 thus
  // decodes to the same name as entry 2, whose flagged bytes C3 84 are that letter in UTF-8, and
  // the lookup below must settle on 2.
  zip.File("\x8E.txt", "the same name in code page 437").File("ReadMe.txt", "third");
  Opened archive(zip);
  ZipReader reader(archive.source, u"a");
  EXPECT_EQ(reader.Find(u"readme.txt"), 0u);
  EXPECT_EQ(reader.Find(u"ReadMe.Txt"), 0u);
  EXPECT_EQ(reader.Find(u"README.TXT"), 0u);
  EXPECT_EQ(reader.Find(u"\u00C4.txt"), 2u);
  EXPECT_EQ(reader.Name(3), u"\u00C4.txt");             // each name decoded by its own flag
  EXPECT_EQ(reader.Find(u"\u00E4.txt"), std::nullopt);  // only A-Z fold
  EXPECT_EQ(reader.Find(u"readme.tx"), std::nullopt);
}

TEST(ZipReader, UnicodePathFieldCountsOnlyWithMatchingCrc) {
  ZipLocalHeader local;
  local.nameBytes = "\x81.txt";
  local.extra = {};
  // The block with id 0x1234 comes first so that the search has to step over a field it does not
  // want. The path bytes E6 97 A5 are UTF-8 for U+65E5, and the checksum is made from the same raw
  // name the header carries.
  const std::string good =
      test::ExtraBlock(0x1234, "zz") + test::UnicodePathExtra("\xE6\x97\xA5.txt", local.nameBytes);
  local.extra.assign(good.begin(), good.end());
  EXPECT_EQ(ZipReader::UnicodePath(local), u"\u65E5.txt");
  // Here the checksum belongs to a different raw name, as when an entry is renamed and its extra
  // field left behind. The field is well formed, yet must be ignored.
  const std::string stale = test::UnicodePathExtra("\xE6\x97\xA5.txt", "other name");
  local.extra.assign(stale.begin(), stale.end());
  EXPECT_EQ(ZipReader::UnicodePath(local), std::nullopt);
  std::string cut = good;
  cut.resize(cut.size() - 3);  // the field claims more bytes than there are
  local.extra.assign(cut.begin(), cut.end());
  EXPECT_EQ(ZipReader::UnicodePath(local), std::nullopt);
}

// One damaged or unsupported archive, and what the reader says about it.
struct BadArchiveRow {
  const char* label;
  // Runs on a builder that already holds setup.exe, before the bytes are made, so Last() is that
  // entry unless the row adds another.
  std::function<void(ZipBuilder&)> damage;
  // Rows are filled by position and message comes after this member, so each row has to write the
  // value out even when it is 0; only atOpen can be left off.
  std::size_t cutBytes = 0;  // bytes cut off the archive's end
  const char* message;       // part of the failure's message
  bool atOpen = true;        // else when the first entry is read
};

// GoogleTest prints a parameter through this operator, so a failing row shows its label instead of
// a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const BadArchiveRow& row) { return out << row.label; }

class ZipReaderRefuses : public testing::TestWithParam<BadArchiveRow> {};

// Each row damages one archive and checks both the wording of the failure and when it comes. The
// archive path must appear in every message; the quoted entry name is required only for failures
// met while reading an entry.
TEST_P(ZipReaderRefuses, WithAMessageNamingTheProblem) {
  const BadArchiveRow& row = GetParam();
  ZipBuilder zip;
  // 5,003 bytes in all. The sizes set in the rows are chosen against this: 6000 claims more than
  // the stream yields, and 100 is less than the stored data.
  zip.File("setup.exe", std::string(5000, 'M') + "end");
  row.damage(zip);
  std::vector<std::uint8_t> bytes = zip.Bytes();
  // The subtraction is unsigned, so cutBytes must not exceed the archive's size. Cutting 10 bytes
  // leaves the 22-byte end record incomplete.
  bytes = test::Truncated(bytes, bytes.size() - row.cutBytes);
  MemoryByteSource source(bytes);
  const std::string text = FailureText([&] {
    ZipReader reader(source, u"C:\\d\\Setup");
    // Rows marked atOpen must fail in the constructor above, so getting here is itself an error,
    // and returning keeps a later read failure from passing for the expected one.
    if (row.atOpen) {
      ADD_FAILURE() << "opened";
      return;
    }
    ReadAll(reader, 0);
  });
  EXPECT_NE(text.find(row.message), std::string::npos) << text;
  EXPECT_NE(text.find("C:\\d\\Setup"), std::string::npos) << text;
  if (!row.atOpen) {
    EXPECT_NE(text.find("\"setup.exe\""), std::string::npos) << text;
  }
}

// Rows up to the cut archive fail in the constructor, which checks the end record and the
// directory. From "bad local signature" on they pass false: local headers, methods, encryption and
// data are judged only on reading, so an archive with an unsupported entry still opens.
INSTANTIATE_TEST_SUITE_P(
    Archives, ZipReaderRefuses,
    testing::Values(
        BadArchiveRow{"empty file",
                      [](ZipBuilder& z) {
                        // With the entries gone as well, no bytes are left, which has its own
                        // message; the next row keeps the entry and gets the one for a missing end
                        // record.
                        z.end.omit = true;
                        z.entries.clear();
                      },
                      0, "the archive file is empty"},
        BadArchiveRow{"no end record", [](ZipBuilder& z) { z.end.omit = true; }, 0,
                      "no end of central directory record"},
        BadArchiveRow{"bad end signature", [](ZipBuilder& z) { z.end.signature = 0x06054B51; }, 0,
                      "no end of central directory record"},
        BadArchiveRow{"bad central signature",
                      [](ZipBuilder& z) { z.Last().centralSignature = 0x02014B51; }, 0,
                      "central directory record 0 lacks its signature"},
        BadArchiveRow{"central record cut", [](ZipBuilder& z) { z.end.centralSize = 40; }, 0,
                      "cut short"},
        BadArchiveRow{"name runs past the directory",
                      [](ZipBuilder& z) { z.Last().centralNameLength = 200; }, 0, "cut short"},
        BadArchiveRow{"count too high", [](ZipBuilder& z) { z.end.entries = 2; }, 0, "cut short"},
        BadArchiveRow{"count too low",
                      [](ZipBuilder& z) {
                        z.File("b", "b");
                        // Two records are present but one is declared, so directory bytes remain
                        // after the last counted record. The row above is the reverse: a second
                        // record is declared and the directory runs out.
                        z.end.entries = 1;
                      },
                      0, "does not match its entry count"},
        BadArchiveRow{"directory outside", [](ZipBuilder& z) { z.end.centralOffset = 90000; }, 0,
                      "lies outside"},
        BadArchiveRow{"local offset outside",
                      [](ZipBuilder& z) { z.Last().localHeaderOffset = 5000; }, 0,
                      "points outside"},
        BadArchiveRow{"zip64 locator", [](ZipBuilder& z) { z.end.zip64Locator = true; }, 0,
                      "ZIP64 archives are not supported"},
        BadArchiveRow{"zip64 sizes", [](ZipBuilder& z) { z.Last().uncompressedSize = 0xFFFFFFFF; },
                      0, "ZIP64 entries are not supported"},
        BadArchiveRow{"several disks", [](ZipBuilder& z) { z.end.diskNumber = 1; }, 0,
                      "several disks"},
        BadArchiveRow{"archive cut before its end", [](ZipBuilder&) {}, 10,
                      "no end of central directory record"},
        BadArchiveRow{"bad local signature",
                      [](ZipBuilder& z) { z.Last().localSignature = 0x04034B51; }, 0,
                      "local header lacks its signature", false},
        BadArchiveRow{"method 12", [](ZipBuilder& z) { z.Last().method = 12; }, 0,
                      "compression method 12 is not supported", false},
        BadArchiveRow{"method 14", [](ZipBuilder& z) { z.Last().method = 14; }, 0,
                      "compression method 14 is not supported", false},
        BadArchiveRow{"encrypted", [](ZipBuilder& z) { z.Last().flags = zip::kFlagEncrypted; }, 0,
                      "encrypted entries are not supported", false},
        BadArchiveRow{"deflate data invalid",
                      [](ZipBuilder& z) { z.Last().rawData = std::string("\xFF\xFF\xFF\xFF", 4); },
                      0, "deflated data is invalid", false},
        BadArchiveRow{"deflate data cut short",
                      [](ZipBuilder& z) {
                        auto& e = z.Last();
                        // A prefix of a valid stream holds nothing wrong in itself, so the failure
                        // has to come from the input running out, not from invalid data as in the
                        // row before.
                        e.rawData = test::RawDeflate(e.data).substr(0, 10);
                      },
                      0, "ends before its size is reached", false},
        BadArchiveRow{"deflated stream shorter than its size",
                      [](ZipBuilder& z) { z.Last().uncompressedSize = 6000; }, 0,
                      "ends before its size is reached", false},
        BadArchiveRow{"stored data cut short",
                      [](ZipBuilder& z) {
                        z.Last().method = zip::kMethodStored;
                        // Only 100 of the 5,003 stored bytes count as the entry's data, so reading
                        // stops short of the full size.
                        z.Last().compressedSize = 100;
                      },
                      0, "ends before its size is reached", false},
        BadArchiveRow{"data runs into the directory",
                      [](ZipBuilder& z) { z.Last().compressedSize = 100000; }, 0,
                      "runs past the end of the entries", false},
        BadArchiveRow{"crc mismatch", [](ZipBuilder& z) { z.Last().crc32 = 0x12345678; }, 0,
                      "does not match its CRC-32", false}));

TEST(ZipReader, NameProbesStayLinearOverManyEntries) {
  ZipBuilder zip;
  constexpr std::size_t kCount = zip::kMaxEntries;
  for (std::size_t i = 0; i < kCount; ++i) {
    zip.File("f" + std::to_string(i), "", zip::kMethodStored);
  }
  Opened archive(zip);
  ZipReader reader(archive.source, u"many");
  ASSERT_EQ(reader.Count(), kCount);
  // Taken after opening, so that only the probes made by the lookups are counted.
  const std::uint64_t before = reader.NameProbes();
  // The names are all different, so each must find its own index. Two probes per lookup on average
  // allows 131,070 in total, whereas scanning from the first entry would take about 2.1 billion;
  // counting probes shows this without timing.
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_EQ(reader.Find(reader.Name(i)), i);
  EXPECT_LE(reader.NameProbes() - before, 2 * kCount);
}

}  // namespace
}  // namespace sfx
