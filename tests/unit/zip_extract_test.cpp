// Extracting archives onto the in-memory host as the launcher does: every entry by its own
// name into the extraction folder. Each row says what lands on disk or which failure ends
// the run, and every row checks that nothing is written outside the extraction folder.
#include "rtl/zip_extract.h"

#include <gtest/gtest.h>

#include <map>

#include "format/failure.h"
#include "format/utf.h"
#include "host/memory/memory_host.h"
#include "support/failure_text.h"
#include "support/zip_builder.h"

namespace sfx {
namespace {

using test::FailureText;
using test::kNoFailure;
using test::ZipBuilder;

// The archive's path is the beginning of the extraction folder's path. The '\' that ends kFolder
// keeps prefix tests from taking a neighbour such as "C:\x\Setup.0x" for something inside the
// folder.
constexpr char16_t kArchive[] = u"C:\\x\\Setup";
constexpr char16_t kFolder[] = u"C:\\x\\Setup.0\\";

std::size_t CountCalls(const std::vector<HostCall>& calls, HostOp op) {
  std::size_t n = 0;
  for (const HostCall& call : calls) n += call.op == op;
  return n;
}

// A host holding the archive file and an empty extraction folder, as the launcher has them.
class Extraction {
 public:
  explicit Extraction(const ZipBuilder& zip) {
    host.AddFile(kArchive, zip.Bytes());
    host.AddFolder(kFolder);
    // The snapshot is taken after the archive and the folder are in place; otherwise
    // WrittenOutside would report both as new.
    for (const TreeItem& item : host.Tree()) m_before.push_back(item.path);
  }

  // Extracts every entry; the failure's message, or kNoFailure.
  std::string Run() {
    // The archive is opened inside the lambda, so a failure while opening it is caught as well,
    // and its destructor has run before a test looks at the open handles. The first failure ends
    // the loop, and files of earlier entries stay on disk.
    return FailureText([&] {
      ZipArchive archive(host, kArchive);
      for (std::size_t i = 0; i < archive.Count(); ++i) {
        // The entry is asked for by name, not by index. An archive that holds a name twice
        // therefore asks for that name twice.
        archive.ExtractEntry(archive.Name(i), kFolder);
      }
    });
  }

  // Files (relative path -> content) and folders (relative, ending in '\') in the folder.
  std::map<std::string, std::string> Extracted() const {
    std::map<std::string, std::string> items;
    const Text root = kFolder;
    for (const TreeItem& item : host.Tree()) {
      // Skips the extraction folder itself, whose path is no longer than root, and all that lies
      // elsewhere. For "C:\x\Setup.0\a\b.txt" the key becomes "a\b.txt".
      if (item.path.size() <= root.size() || !item.path.starts_with(root)) continue;
      const std::string relative = Utf16ToUtf8(item.path.substr(root.size()));
      // The added '\' tells a folder from an empty file, since both have empty content in the map.
      if (item.attributes & win::kFileAttributeDirectory) {
        items[relative + "\\"] = "";
      } else {
        items[relative] = host.ReadFileBytes(item.path);
      }
    }
    return items;
  }

  // Items that appeared anywhere but beneath the extraction folder, and device opens.
  std::vector<std::string> WrittenOutside() const {
    std::vector<std::string> outside;
    for (const TreeItem& item : host.Tree()) {
      const bool known = std::find(m_before.begin(), m_before.end(), item.path) != m_before.end();
      if (!known && !item.path.starts_with(Text(kFolder))) outside.push_back(Narrow(item.path));
    }
    // Device opens are listed on their own, because comparing the tree before and after shows only
    // items that have a path in it.
    for (const Text& device : host.DeviceOpens()) outside.push_back("device " + Narrow(device));
    return outside;
  }

  // Public, so that a test can set up failures between construction and Run and inspect the result
  // afterwards.
  MemoryHost host;

 private:
  std::vector<Text> m_before;
};

// An empty failure marks a row that must succeed and be compared with expected. With a failure
// set, expected is not looked at.
struct ExtractRow {
  const char* label;
  std::function<void(ZipBuilder&)> build;
  std::map<std::string, std::string> expected;  // with an empty failure
  const char* failure = "";                     // part of the message
  const char* entry = "";                       // the entry the message names
};

std::ostream& operator<<(std::ostream& out, const ExtractRow& row) { return out << row.label; }

class ExtractTable : public testing::TestWithParam<ExtractRow> {};

TEST_P(ExtractTable, WritesWhatTheArchiveHoldsAndNothingOutside) {
  const ExtractRow& row = GetParam();
  ZipBuilder zip;
  row.build(zip);
  Extraction run(zip);
  const std::string failure = run.Run();
  if (*row.failure == '\0') {
    EXPECT_EQ(failure, kNoFailure);
    EXPECT_EQ(run.Extracted(), row.expected) << Narrow(run.host.TreeText());
  } else {
    // Only a part of the message is compared, so a row need not repeat the wording around it. The
    // entry is searched for with its quotes, which keeps a longer name from matching. Rows whose
    // message names no entry leave it empty.
    EXPECT_NE(failure.find(row.failure), std::string::npos) << failure;
    if (*row.entry != '\0') {
      EXPECT_NE(failure.find(std::string("\"") + row.entry + "\""), std::string::npos) << failure;
    }
  }
  // Checked for failing rows too: a refused entry must not have left anything elsewhere before the
  // run stopped.
  EXPECT_EQ(run.WrittenOutside(), std::vector<std::string>{}) << Narrow(run.host.TreeText());
  EXPECT_TRUE(run.host.OpenHandles().empty()) << run.host.Dump();
}

using Files = std::map<std::string, std::string>;

ExtractRow Good(const char* label, std::function<void(ZipBuilder&)> build, Files expected) {
  // failure and entry keep their empty defaults, which is what makes this a succeeding row.
  return {label, std::move(build), std::move(expected)};
}

ExtractRow Bad(const char* label, std::function<void(ZipBuilder&)> build, const char* failure,
               const char* entry) {
  return {label, std::move(build), {}, failure, entry};
}

// An archive with a harmless entry first and then the given name.
std::function<void(ZipBuilder&)> Named(std::string name) {
  // The name is captured by value because the builder runs long after this call has returned. As a
  // std::string it can also carry a NUL byte.
  return [name](ZipBuilder& z) { z.File("ok.txt", "fine").File(name, "payload"); };
}

// The expected maps list folders as well, so a folder created needlessly fails a row just as a
// missing one does. Names that differ only in case count as duplicates: "readme.txt" must not
// replace the content of "README.TXT".
INSTANTIATE_TEST_SUITE_P(
    Good, ExtractTable,
    testing::Values(
        Good("stored", [](ZipBuilder& z) { z.File("a.txt", "alpha", zip::kMethodStored); },
             {{"a.txt", "alpha"}}),
        Good("deflated",
             [](ZipBuilder& z) { z.File("big.bin", std::string(200'000, 'z') + "end"); },
             {{"big.bin", std::string(200'000, 'z') + "end"}}),
        Good("empty file", [](ZipBuilder& z) { z.File("empty", ""); }, {{"empty", ""}}),
        Good("empty archive", [](ZipBuilder&) {}, {}),
        Good("directory entries",
             [](ZipBuilder& z) { z.Folder("docs/").Folder("docs/img/").File("docs/r.txt", "r"); },
             {{"docs\\", ""}, {"docs\\img\\", ""}, {"docs\\r.txt", "r"}}),
        Good("nested folders without directory entries",
             [](ZipBuilder& z) { z.File("a/b/c.txt", "c").File("a/d.txt", "d"); },
             {{"a\\", ""}, {"a\\b\\", ""}, {"a\\b\\c.txt", "c"}, {"a\\d.txt", "d"}}),
        Good("unicode path with its CRC",
             [](ZipBuilder& z) {
               // The second argument is the name whose CRC goes into the extra field. It equals
               // the stored name, so the Unicode path replaces "old.txt", and its folder part is
               // created too.
               z.File("old.txt", "u").Last().localExtra =
                   test::UnicodePathExtra("\xE6\x97\xA5/new.txt", "old.txt");
             },
             {{"\xE6\x97\xA5\\", ""}, {"\xE6\x97\xA5\\new.txt", "u"}}),
        Good("unicode path with a stale CRC",
             [](ZipBuilder& z) {
               // Here the CRC belongs to another name, as when a tool renames an entry but leaves
               // the extra field alone. The Unicode path is ignored and the stored name counts.
               z.File("old.txt", "u").Last().localExtra =
                   test::UnicodePathExtra("new.txt", "something else");
             },
             {{"old.txt", "u"}}),
        Good("code page 437",
             [](ZipBuilder& z) {
               // Byte 0x81 is U+00FC in code page 437, which is C3 BC in UTF-8. The literal is
               // split because a hex escape takes in every hex digit after it, and 'b' and 'e' are
               // hex digits.
               z.File(
                   "\x81"
                   "ber.txt",
                   "cp");
             },
             {{"\xC3\xBC"
               "ber.txt",
               "cp"}}),
        Good("UTF-8 with bit 11",
             [](ZipBuilder& z) {
               // The stored bytes are already UTF-8. With the flag set they give the same file
               // name that the single byte 0x81 gives without it.
               z.File(
                    "\xC3\xBC"
                    "ber.txt",
                    "u8")
                   .Last()
                   .flags = zip::kFlagUtf8;
             },
             {{"\xC3\xBC"
               "ber.txt",
               "u8"}}),
        Good("duplicate names: the first wins",
             [](ZipBuilder& z) { z.File("README.TXT", "first").File("readme.txt", "second"); },
             {{"README.TXT", "first"}}),
        Good("dot components dropped", [](ZipBuilder& z) { z.File("./a/./b.txt", "b"); },
             {{"a\\", ""}, {"a\\b.txt", "b"}})));

// The first rows damage one field of an otherwise valid entry; the rows with Named use a sound
// entry whose name alone must be refused. Each row expects its own reason, so a refusal for a
// different cause fails the test.
INSTANTIATE_TEST_SUITE_P(
    Bad, ExtractTable,
    testing::Values(
        Bad(
            "bad local signature",
            [](ZipBuilder& z) { z.File("a.txt", "a").Last().localSignature = 0x04034B51; },
            "lacks its signature", "a.txt"),
        Bad(
            "method 12", [](ZipBuilder& z) { z.File("a.txt", "a").Last().method = 12; },
            "compression method 12", "a.txt"),
        Bad(
            "invalid deflate data",
            [](ZipBuilder& z) { z.File("a.txt", "a").Last().rawData = "\xFF\xFF\xFF"; },
            "deflated data is invalid", "a.txt"),
        Bad(
            "data cut short",
            [](ZipBuilder& z) {
              auto& e = z.File("a.txt", std::string(10000, 'q') + "tail").Last();
              // The sizes still speak of 10,004 bytes, but only the first 8 bytes of the
              // compressed stream remain. The data starts out valid and then runs dry, unlike the
              // row with invalid data.
              e.rawData = test::RawDeflate(e.data).substr(0, 8);
            },
            "ends before its size is reached", "a.txt"),
        Bad(
            "CRC mismatch",
            [](ZipBuilder& z) { z.File("setup.exe", "MZ").Last().crc32 = 0xDEADBEEF; },
            "does not match its CRC-32", "setup.exe"),
        Bad(
            "encrypted",
            [](ZipBuilder& z) { z.File("a.txt", "a").Last().flags = zip::kFlagEncrypted; },
            "encrypted entries are not supported", "a.txt"),
        Bad("dot dot slash", Named("../x.txt"), "leads out", "../x.txt"),
        Bad("dot dot backslash", Named("..\\x.txt"), "leads out", "..\\x.txt"),
        Bad("deep climb", Named("a/../../x.txt"), "leads out", "a/../../x.txt"),
        Bad("leading slash", Named("/x.txt"), "absolute", "/x.txt"),
        Bad("leading backslash", Named("\\x.txt"), "absolute", "\\x.txt"),
        Bad("drive relative", Named("C:x.txt"), "absolute", "C:x.txt"),
        Bad("drive absolute", Named("C:\\x.txt"), "absolute", "C:\\x.txt"),
        Bad("UNC", Named("\\\\server\\share\\x"), "absolute", "\\\\server\\share\\x"),
        Bad("device path", Named("\\\\?\\C:\\x"), "absolute", "\\\\?\\C:\\x"),
        Bad("colon", Named("a.txt:stream"), "':'", "a.txt:stream"),
        Bad("star", Named("a*.txt"), "'*'", "a*.txt"),
        Bad("question mark", Named("a?.txt"), "'?'", "a?.txt"),
        Bad("trailing dot", Named("dir./x.txt"), "ends in a dot or a blank", "dir./x.txt"),
        Bad("trailing blank", Named("x.txt "), "ends in a dot or a blank", "x.txt "),
        Bad("CON", Named("CON"), "reserved device name", "CON"),
        Bad("nul.txt", Named("sub/nul.txt"), "reserved device name", "sub/nul.txt"),
        Bad("COM1 blank extension", Named("COM1 .txt"), "reserved device name", "COM1 .txt"),
        Bad("LPT9", Named("LPT9"), "reserved device name", "LPT9"),
        // The message shows the NUL as U+FFFD, since a box would end its text at a NUL.
        Bad("NUL byte", Named(std::string("a\0b.txt", 7)), "control character U+0000",
            "a\xEF\xBF\xBD"
            "b.txt"),
        Bad("pipe", Named("a|b"), "'|'", "a|b"),
        Bad(
            "unicode path that climbs",
            [](ZipBuilder& z) {
              // The CRC matches, so the climbing path is the one in force although the stored name
              // is harmless. The check must see the final name, while the message still quotes the
              // stored one.
              z.File("safe.txt", "s").Last().localExtra =
                  test::UnicodePathExtra("../evil.txt", "safe.txt");
            },
            "leads out", "safe.txt"),
        Bad(
            "read-only file left by an earlier entry",
            [](ZipBuilder& z) {
              // Both names mean the same file, and the first entry has left it read-only. Creating
              // it again is denied, and the message shows "ro.txt" because the second name leads
              // to the first entry.
              z.File("ro.txt", "r").Last().externalAttributes = zip::kDosReadOnly;
              z.File("RO.TXT", "again");
            },
            "Cannot create file \"C:\\x\\Setup.0\\ro.txt\". Access is denied", "")));

TEST(ZipExtract, UnsafeEntryWritesNothingForItself) {
  ZipBuilder zip;
  zip.File("a.txt", "a").File("sub/../../x.txt", "x");
  Extraction run(zip);
  EXPECT_NE(run.Run(), kNoFailure);
  // No "sub\" may appear either, so the whole name has to be checked before its first folder is
  // made. The extra parentheses keep the macro from splitting the braces at their comma.
  EXPECT_EQ(run.Extracted(), (Files{{"a.txt", "a"}})) << Narrow(run.host.TreeText());
}

TEST(ZipExtract, TimesAndMsDosAttributesAreApplied) {
  ZipBuilder zip;
  auto& ro = zip.File("ro.txt", "r").Last();
  // The volume label bit has no counterpart among the file attributes expected below, so it has to
  // be dropped on the way.
  ro.externalAttributes = zip::kDosReadOnly | zip::kDosHidden | zip::kDosVolumeLabel;
  // An MS-DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below
  // that.
  ro.localDosDate = (2021 - 1980) << 9 | 3 << 5 | 4;  // the local header's time counts
  // Hours start at bit 11 and minutes at bit 5. Seconds are stored halved, so 7 stands for 14.
  ro.localDosTime = 5 << 11 | 6 << 5 | 7;
  zip.File("unix.txt", "u").Last().versionMadeBy = zip::kHostUnix << 8 | 20;
  // The MS-DOS read-only bit is set here as well, but the entry says it was made on Unix, so the
  // bit must not reach the file.
  zip.Last().externalAttributes = 0x81A40000 | zip::kDosReadOnly;
  zip.File("badtime.txt", "b").Last().localDosDate = (2021 - 1980) << 9 | 2 << 5 | 30;
  Extraction run(zip);
  run.host.SetTimeZoneBias(-60);  // local time is UTC + 1 h
  // A file made before the run shows which times the host gives by itself. The later comparison
  // holds only while the host's clock stands still in between.
  const FileTimes before = [&] {
    run.host.AddFile(u"C:\\probe", "");
    return run.host.FileTimesOf(u"C:\\probe");
  }();
  // ASSERT rather than EXPECT, since the checks below read files that exist only after a complete
  // run.
  ASSERT_EQ(run.Run(), kNoFailure);

  EXPECT_EQ(run.host.AttributesOf(u"C:\\x\\Setup.0\\ro.txt"),
            win::kFileAttributeReadOnly | win::kFileAttributeHidden);
  EXPECT_EQ(run.host.AttributesOf(u"C:\\x\\Setup.0\\unix.txt") & win::kFileAttributeReadOnly, 0u);
  // 2021-03-04 05:06:14 local is 04:06:14 UTC.
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;
  constexpr std::uint64_t k20210304 = 13'259'289'600ull;  // seconds from 1601 to 2021-03-04
  // The time of day is 4 * 3600 + 6 * 60 + 14 = 14,774 seconds. A tick is 100 ns, hence the factor
  // of 10,000,000.
  const std::uint64_t expected = (k20210304 + 4 * 3600 + 6 * 60 + 14) * kTicksPerSecond;
  const FileTimes times = run.host.FileTimesOf(u"C:\\x\\Setup.0\\ro.txt");
  EXPECT_EQ(times.creation.ticks, expected);
  EXPECT_EQ(times.write.ticks, expected);
  // February 30th is no date: the host's own times stay.
  const FileTimes bad = run.host.FileTimesOf(u"C:\\x\\Setup.0\\badtime.txt");
  EXPECT_EQ(bad.write.ticks, before.write.ticks);
}

TEST(ZipExtract, FolderThatCannotBeCreatedNamesFolderAndEntry) {
  ZipBuilder zip;
  zip.File("sub/a.txt", "a");
  Extraction denied(zip);
  // The failure is tied to the folder's path without a final '\', the form in which the message
  // shows it.
  denied.host.FailPath(HostOp::kCreateDirectory, u"C:\\x\\Setup.0\\sub", win::kErrorAccessDenied);
  EXPECT_EQ(denied.Run(),
            "Cannot create folder \"C:\\x\\Setup.0\\sub\" for entry \"sub/a.txt\". "
            "Access is denied");

  ZipBuilder blocked;
  // The first entry puts a file where the second needs a folder. An item already there must not
  // pass for the folder, and the file must survive with its content.
  blocked.File("sub", "a file").File("sub/a.txt", "a");
  Extraction run(blocked);
  const std::string failure = run.Run();
  EXPECT_NE(failure.find("Cannot create folder \"C:\\x\\Setup.0\\sub\""), std::string::npos)
      << failure;
  EXPECT_EQ(run.Extracted(), (Files{{"sub", "a file"}})) << Narrow(run.host.TreeText());
}

TEST(ZipExtract, PathTooLongForTheHostFails) {
  ZipBuilder zip;
  // The folder takes 13 units, so the full path has 313, more than the 260 of MAX_PATH.
  zip.File(std::string(300, 'n'), "long");
  Extraction run(zip);
  const std::string failure = run.Run();
  EXPECT_NE(failure.find("Cannot create file \"C:\\x\\Setup.0\\nnn"), std::string::npos) << failure;
  EXPECT_EQ(run.Extracted(), Files{});
}

TEST(ZipExtract, DiskFullNamesTheFile) {
  ZipBuilder zip;
  zip.File("big.bin", std::string(100'000, 'b'));
  Extraction run(zip);
  // Set after the archive has been placed, so the limit is met by the extracted file. Creating
  // that file still succeeds, which is why the message speaks of writing.
  run.host.DiskFullAfter(1000);
  const std::string failure = run.Run();
  EXPECT_NE(failure.find("Cannot write file \"C:\\x\\Setup.0\\big.bin\""), std::string::npos)
      << failure;
}

TEST(ZipExtract, MissingOrEmptyArchiveFileFails) {
  MemoryHost host;
  EXPECT_THROW(ZipArchive(host, u"C:\\none"), Failure);
  // A file of zero bytes is a failure, whereas an archive without entries extracts to nothing and
  // succeeds.
  host.AddFile(u"C:\\empty", "");
  EXPECT_EQ(FailureText([&] { ZipArchive archive(host, u"C:\\empty"); }),
            "Damaged archive \"C:\\empty\": the archive file is empty");
  // Both constructors threw, and no destructor runs for an object whose constructor fails. The
  // handle must be released on that way out too.
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
}

// 65,535 small entries in nested folders: host calls per entry stay a small constant (no
// existence checks per entry, each folder made once), and the name lookup stays linear.
TEST(ZipExtract, ManyEntriesCostLinearWork) {
  ZipBuilder zip;
  constexpr std::size_t kCount = zip::kMaxEntries;
  for (std::size_t i = 0; i < kCount; ++i) {
    // i % 100 spreads the files over 100 folders, so the last entry, 65,534, is "d34/f65534".
    // Storing the data keeps compression out of the work.
    zip.File("d" + std::to_string(i % 100) + "/f" + std::to_string(i), "x", zip::kMethodStored);
  }
  Extraction run(zip);
  // Calls made while setting up the host are cut off at this point.
  const std::size_t callsBefore = run.host.Calls().size();
  // Run is not used here because its archive is gone when it returns, and the probe count is read
  // from the archive afterwards.
  ZipArchive archive(run.host, kArchive);
  for (std::size_t i = 0; i < archive.Count(); ++i) {
    archive.ExtractEntry(archive.Name(i), kFolder);
  }
  const std::vector<HostCall> all = run.host.Calls();
  const std::vector<HostCall> calls(all.begin() + static_cast<std::ptrdiff_t>(callsBefore),
                                    all.end());
  EXPECT_EQ(CountCalls(calls, HostOp::kCreateFile), kCount + 1);  // + the archive
  EXPECT_EQ(CountCalls(calls, HostOp::kCreateDirectory), 100u);
  EXPECT_LE(CountCalls(calls, HostOp::kGetFileAttributes), 2u);
  EXPECT_LE(calls.size(), 6 * kCount);
  // At most 131,070 probes. Searching the list from the start for every name would take about two
  // thousand million.
  EXPECT_LE(archive.Reader().NameProbes(), 2 * kCount);
  EXPECT_EQ(run.host.ReadFileBytes(u"C:\\x\\Setup.0\\d34\\f65534"), "x");
}

}  // namespace
}  // namespace sfx
