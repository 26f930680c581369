// sfxpack build end to end through its command line: what a packed executable holds when
// read back with info (record and listing against the folder), the archive's own bits,
// flags, reproducibility, and one row per refused input with its message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "format/zip_format.h"
#include "packer/base/file_io.h"
#include "packer/setup/packed_exe.h"
#include "packer/zip/file_byte_source.h"
#include "packer_fixture.h"
#include "support/zip_builder.h"
#include "zip/zip_reader.h"

namespace sfx::pack::test {
namespace {

// Files get this modification time; with TZ=UTC it is 2021-03-04 05:06:08 in the archive.
const auto kFileTime = std::chrono::sys_seconds(std::chrono::seconds(1614834368));

void SetTime(const fs::path& path) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(kFileTime));
}

struct Listed {
  std::string name, attributes, time;
  std::uint64_t size;
  bool operator==(const Listed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << l.name << " " << l.size << " " << l.attributes << " " << l.time;
}

// The listing lines of info: size, compressed size, method, date, time, attributes, name.
std::vector<Listed> Listing(const std::string& info) {
  std::vector<Listed> listed;
  std::istringstream lines(info.substr(info.find("Archive:")));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Listed l;
    std::uint64_t compressed;
    std::string method, date, time;
    fields >> l.size >> compressed >> method >> date >> time >> l.attributes;
    std::getline(fields, l.name);
    l.name = l.name.substr(1);
    l.time = date + " " + time;
    listed.push_back(l);
  }
  return listed;
}

class BuildTest : public PackerTest {
 protected:
  void SetUp() override {
    PackerTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
    unsetenv("SOURCE_DATE_EPOCH");
  }
  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }

  // A setup folder with a sub-folder, a read-only file, a dot file, an empty folder and a
  // name that is not ASCII.
  fs::path MakeSetupFolder(const fs::path& at) {
    WriteFile(at / "setup.exe", std::string("MZ\x90\0setup", 9));
    WriteFile(at / "bin" / "tool.dll", std::string(5000, 'T'));
    WriteFile(at / "docs" / "readme.txt", "read me\n");
    WriteFile(at / ".config", "k=v\n");
    WriteFile(at / "Übersicht" / "файл.txt", "unicode\n");
    fs::create_directories(at / "empty");
    fs::permissions(at / "docs" / "readme.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    for (const auto& e : fs::recursive_directory_iterator(at)) SetTime(e.path());
    return at;
  }

  CliResult Build(const fs::path& input, const fs::path& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"build", "--stub", StubX86().string(), "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(input.string());
    return Sfxpack(NoRunFileMeant(args));
  }
};

TEST_F(BuildTest, InfoReadsBackTheRecordAndTheFolder) {
  const fs::path folder = MakeSetupFolder(Work() / "MySetup");
  const fs::path exe = Work() / "Setup.exe";
  const CliResult built = Build(folder, exe, {"--run", "setup.exe"});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err, "");

  const CliResult info = Sfxpack({"info", exe.string()});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_EQ(InfoField(info.out, "Version"), "256");
  EXPECT_EQ(InfoField(info.out, "ArchiveName"), "Setup.zip");  // Setup.exe's, not the folder's
  EXPECT_EQ(InfoField(info.out, "Unpack"), "1");
  EXPECT_EQ(InfoField(info.out, "UnpackWithoutRunFile"), "0");
  EXPECT_EQ(InfoField(info.out, "RunFile"), "setup.exe");
  const std::string size = InfoField(info.out, "ArchiveSize");
  EXPECT_NE(info.out.find("inflates to " + size + ")"), std::string::npos) << info.out;

  const std::string t = "2021-03-04 05:06:08";
  const std::vector<Listed> expected{
      {".config", "-H--A", t, 4},         {"bin/tool.dll", "----A", t, 5000},
      {"docs/readme.txt", "R---A", t, 8}, {"empty/", "---D-", t, 0},
      {"setup.exe", "----A", t, 9},       {"Übersicht/файл.txt", "----A", t, 8},
  };
  EXPECT_EQ(Listing(info.out), expected) << info.out;
}

TEST_F(BuildTest, ArchiveFlagsUtf8NamesAndNamesTheMsDosHost) {
  const fs::path folder = MakeSetupFolder(Work() / "in");
  const fs::path exe = Work() / "out.exe";
  ASSERT_EQ(Build(folder, exe, {"--run", "setup.exe"}).code, 0);

  InputFile file(exe);
  const PackedExe packed = ReadPackedExe(file);
  ASSERT_TRUE(packed.zipData);
  const fs::path archive = Work() / "archive.zip";
  InflatePayload(file, *packed.zipData, archive, kMaxArchiveSize);
  InputFile zipFile(archive);
  FileByteSource source(zipFile);
  ZipReader reader(source, u"archive");
  ASSERT_EQ(reader.Count(), 6u);
  for (std::size_t i = 0; i < reader.Count(); ++i) {
    const ZipEntryInfo& e = reader.Entry(i);
    const bool ascii = IsAscii(e.nameBytes);
    EXPECT_EQ((e.flags & zip::kFlagUtf8) != 0, !ascii) << e.nameBytes;
    EXPECT_EQ(e.versionMadeBy >> 8, zip::kHostMsDos) << e.nameBytes;
    EXPECT_EQ(e.method, zip::kMethodStored) << e.nameBytes;
  }
}

TEST_F(BuildTest, DeflatedEntriesReadBackAndStoreWhatDoesNotShrink) {
  const fs::path folder = MakeSetupFolder(Work() / "in");
  WriteFile(folder / "tiny", "x");
  const fs::path exe = Work() / "out.exe";
  ASSERT_EQ(Build(folder, exe, {"--deflate", "--run", "setup.exe"}).code, 0);
  const CliResult info = Sfxpack({"info", exe.string()});
  ASSERT_EQ(info.code, 0) << info.err;
  std::istringstream lines(info.out);
  int deflated = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("bin/tool.dll") != std::string::npos) {
      EXPECT_NE(line.find("deflated"), std::string::npos) << line;
    }
    if (line.find(" tiny") != std::string::npos) {
      EXPECT_NE(line.find("stored"), std::string::npos) << line;
    }
    deflated += line.find("deflated") != std::string::npos;
  }
  EXPECT_GE(deflated, 1);
  EXPECT_EQ(Sfxpack({"verify", exe.string()}).code, 0);
}

struct FlagRow {
  std::string label;
  std::vector<std::string> args;
  std::string unpack, unpackWithoutRunFile, runFile;
};
std::ostream& operator<<(std::ostream& os, const FlagRow& r) { return os << r.label; }

class BuildFlagsTest : public BuildTest, public ::testing::WithParamInterface<FlagRow> {};

TEST_P(BuildFlagsTest, RecordCarriesTheFlags) {
  WriteFile(Work() / "in" / "Bin" / "Setup.exe", "MZ");
  const fs::path exe = Work() / "out.exe";
  const CliResult built = Build(Work() / "in", exe, GetParam().args);
  ASSERT_EQ(built.code, 0) << built.err;
  const CliResult info = Sfxpack({"info", exe.string()});
  EXPECT_EQ(InfoField(info.out, "Unpack"), GetParam().unpack);
  EXPECT_EQ(InfoField(info.out, "UnpackWithoutRunFile"), GetParam().unpackWithoutRunFile);
  EXPECT_EQ(InfoField(info.out, "RunFile"), GetParam().runFile);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BuildFlagsTest,
    ::testing::Values(
        FlagRow{"RunFile", {"--run", "Bin/Setup.exe"}, "1", "0", "Bin/Setup.exe"},
        FlagRow{"RunFileInArchiveSpelling", {"--run", "bin/setup.EXE"}, "1", "0", "Bin/Setup.exe"},
        FlagRow{"NoUnpack", {"--no-unpack", "--run", "Bin/Setup.exe"}, "0", "0", "Bin/Setup.exe"},
        FlagRow{"UnpackWithoutRunFile", {"--unpack-without-run-file"}, "1", "1", ""},
        FlagRow{"ArchiveOnly", {"--no-unpack"}, "0", "0", ""}),
    [](const auto& info) { return info.param.label; });

// Where the launcher's two passes without an archive file cost as much each, build says so
// and names the layout that inflates each entry once.
struct TwiceInflatedRow {
  std::string label;
  bool compressible;
  std::size_t size;
  std::vector<std::string> args;
  bool noted;
};
std::ostream& operator<<(std::ostream& os, const TwiceInflatedRow& r) { return os << r.label; }

class TwiceInflatedTest : public BuildTest,
                          public ::testing::WithParamInterface<TwiceInflatedRow> {};

TEST_P(TwiceInflatedTest, NotedForALargeCompressedStreamOverStoredEntries) {
  const TwiceInflatedRow& row = GetParam();
  WriteFile(Work() / "in" / "setup.exe", "MZ");
  if (row.compressible) {
    std::ofstream data(Work() / "in" / "data.txt", std::ios::binary);
    std::string lines;
    for (int i = 0; lines.size() < (1 << 20); ++i) lines += "line " + std::to_string(i) + "\n";
    for (std::size_t written = 0; written < row.size; written += lines.size())
      data.write(lines.data(),
                 static_cast<std::streamsize>(std::min(lines.size(), row.size - written)));
  } else {
    WriteRandom(Work() / "in" / "data.bin", row.size);
  }
  std::vector<std::string> args{"--run", "setup.exe", "--level", "1"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  const CliResult built = Build(Work() / "in", Work() / "Setup.exe", args);
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(
      built.err.find("NoArchiveFile: the launcher inflates this archive (") != std::string::npos,
      row.noted)
      << built.err;
  if (row.noted) {
    EXPECT_NE(built.err.find("with --deflate each entry is inflated once"), std::string::npos)
        << built.err;
  }
}

constexpr std::size_t kLarge = 65 << 20;
INSTANTIATE_TEST_SUITE_P(
    Rows, TwiceInflatedTest,
    ::testing::Values(
        TwiceInflatedRow{"LargeCompressibleStored", true, kLarge, {"--no-archive-file"}, true},
        TwiceInflatedRow{"WithoutTheOption", true, kLarge, {}, false},
        TwiceInflatedRow{
            "DeflatedEntries", true, kLarge, {"--no-archive-file", "--deflate"}, false},
        TwiceInflatedRow{"Incompressible", false, kLarge, {"--no-archive-file"}, false},
        TwiceInflatedRow{"BelowTheSize", true, 60 << 20, {"--no-archive-file"}, false}),
    [](const auto& info) { return info.param.label; });

TEST_F(BuildTest, ZipInputIsCarriedByteForByte) {
  sfx::test::ZipBuilder zip;
  zip.File("setup.exe", "MZ program");
  zip.Folder("data/");
  zip.File("data/a.txt", "alpha", zip::kMethodStored);
  const std::vector<std::uint8_t> bytes = zip.Bytes();
  WriteFile(Work() / "payload.zip", std::string(bytes.begin(), bytes.end()));
  const fs::path exe = Work() / "out.exe";
  const CliResult built = Build(Work() / "payload.zip", exe, {"--run", "setup.exe"});
  ASSERT_EQ(built.code, 0) << built.err;

  InputFile file(exe);
  const PackedExe packed = ReadPackedExe(file);
  const fs::path archive = Work() / "back.zip";
  const InflateResult inflated = InflatePayload(file, *packed.zipData, archive, kMaxArchiveSize);
  EXPECT_EQ(ReadBytes(archive), bytes);
  const CliResult info = Sfxpack({"info", exe.string()});
  EXPECT_EQ(InfoField(info.out, "ArchiveName"), "payload.zip");
  EXPECT_EQ(InfoField(info.out, "ArchiveSize"), std::to_string(inflated.inflated));
}

TEST_F(BuildTest, SameInputsGiveIdenticalBytes) {
  // The same files made in opposite orders, in folders of the same name.
  const std::vector<std::string> names{"a.txt", "b/c.txt", "d/e/f.bin", "z.txt", "A-b.txt"};
  for (const char* side : {"one", "two"}) {
    std::vector<std::string> order = names;
    if (std::string(side) == "two") std::reverse(order.begin(), order.end());
    for (const std::string& n : order) WriteFile(Work() / side / "in" / n, "content of " + n);
    for (const auto& e : fs::recursive_directory_iterator(Work() / side / "in")) SetTime(e.path());
  }
  // Each output of the same name, in a folder of its own: the name is part of the setup.
  const auto out = [&](const char* folder) {
    fs::create_directories(Work() / folder);
    return Work() / folder / "Setup.exe";
  };
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--deflate"}}) {
    ASSERT_EQ(Build(Work() / "one" / "in", out("one-out"), extra).code, 0);
    ASSERT_EQ(Build(Work() / "two" / "in", out("two-out"), extra).code, 0);
    ASSERT_EQ(Build(Work() / "one" / "in", out("again-out"), extra).code, 0);
    EXPECT_EQ(ReadBytes(out("one-out")), ReadBytes(out("two-out")));
    EXPECT_EQ(ReadBytes(out("one-out")), ReadBytes(out("again-out")));
  }
}

TEST_F(BuildTest, OneFolderUnderTwoNamesGivesTheSameBytes) {
  // What a CI does: the same files, copied into folders of passing names.
  for (const char* folder : {"dist", "tmp.Xq3kF9/payload"}) {
    WriteFile(Work() / folder / "setup.exe", "MZ setup");
    WriteFile(Work() / folder / "docs" / "readme.txt", "read me");
    for (const auto& e : fs::recursive_directory_iterator(Work() / folder)) SetTime(e.path());
  }
  fs::create_directories(Work() / "a");
  fs::create_directories(Work() / "b");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--run", "setup.exe"},
        std::vector<std::string>{"--run", "setup.exe", "--archive-name", "payload.zip"}}) {
    ASSERT_EQ(Build(Work() / "dist", Work() / "a" / "Setup.exe", extra).code, 0);
    ASSERT_EQ(Build(Work() / "tmp.Xq3kF9" / "payload", Work() / "b" / "Setup.exe", extra).code, 0);
    EXPECT_EQ(ReadBytes(Work() / "a" / "Setup.exe"), ReadBytes(Work() / "b" / "Setup.exe"));
    EXPECT_EQ(
        InfoField(Sfxpack({"info", (Work() / "a" / "Setup.exe").string()}).out, "ArchiveName"),
        extra.size() == 2 ? "Setup.zip" : "payload.zip");
  }
}

TEST_F(BuildTest, SourceDateEpochSetsEveryTime) {
  WriteFile(Work() / "in" / "a.txt", "a");
  WriteFile(Work() / "in" / "sub" / "b.txt", "b");
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);  // 2023-11-14 22:13:20 UTC
  setenv("TZ", "America/New_York", 1);           // must not matter
  tzset();
  const fs::path exe = Work() / "out.exe";
  ASSERT_EQ(Build(Work() / "in", exe).code, 0);
  const std::vector<Listed> listed = Listing(Sfxpack({"info", exe.string()}).out);
  ASSERT_EQ(listed.size(), 2u);
  for (const Listed& l : listed) EXPECT_EQ(l.time, "2023-11-14 22:13:20") << l;

  setenv("SOURCE_DATE_EPOCH", "soon", 1);
  const CliResult bad = Build(Work() / "in", Work() / "bad.exe");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("SOURCE_DATE_EPOCH"), std::string::npos) << bad.err;
}

// A reproducible build is told when its SOURCE_DATE_EPOCH cannot be the entries' time.
TEST_F(BuildTest, SourceDateEpochOutsideMsDosTimeIsWarnedOf) {
  WriteFile(Work() / "in" / "a.txt", "a");
  struct Row {
    const char* epoch;
    const char* warning;  // empty: none
    const char* time;
  };
  for (const Row& row :
       {Row{"0", "every entry gets 1980-01-01 00:00:00", "1980-01-01 00:00:00"},
        Row{"315532799", "every entry gets 1980-01-01 00:00:00", "1980-01-01 00:00:00"},
        Row{"315532800", "", "1980-01-01 00:00:00"}, Row{"4354819198", "", "2107-12-31 23:59:58"},
        Row{"4354819200", "every entry gets 2107-12-31 23:59:58", "2107-12-31 23:59:58"}}) {
    setenv("SOURCE_DATE_EPOCH", row.epoch, 1);
    const fs::path exe = Work() / (std::string(row.epoch) + ".exe");
    const CliResult r = Build(Work() / "in", exe);
    ASSERT_EQ(r.code, 0) << row.epoch << r.err;
    EXPECT_EQ(r.err.find("SOURCE_DATE_EPOCH") != std::string::npos, *row.warning != 0)
        << row.epoch << r.err;
    if (*row.warning) {
      EXPECT_NE(r.err.find(row.warning), std::string::npos) << r.err;
    }
    const std::vector<Listed> listed = Listing(Sfxpack({"info", exe.string()}).out);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].time, row.time) << row.epoch;
  }
}

TEST_F(BuildTest, TimesBefore1980BecomeTheFirstMsDosTime) {
  WriteFile(Work() / "in" / "old.txt", "from 1970");
  fs::last_write_time(
      Work() / "in" / "old.txt",
      std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(0))));
  const fs::path exe = Work() / "out.exe";
  ASSERT_EQ(Build(Work() / "in", exe).code, 0);
  const std::vector<Listed> listed = Listing(Sfxpack({"info", exe.string()}).out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].time, "1980-01-01 00:00:00");
}

// Refusals: each row makes an input in the work folder and names the message's key words.
struct RefusalRow {
  std::string label;
  std::function<std::vector<std::string>(const fs::path& work)> make;  // extra args + input
  std::string message;
};
std::ostream& operator<<(std::ostream& os, const RefusalRow& r) { return os << r.label; }

fs::path ZipFile(const fs::path& work, const sfx::test::ZipBuilder& zip) {
  const auto bytes = zip.Bytes();
  WriteFile(work / "in.zip", std::string(bytes.begin(), bytes.end()));
  return work / "in.zip";
}

std::vector<std::string> FolderWith(const fs::path& work, const std::vector<std::string>& files,
                                    std::vector<std::string> args = {}) {
  for (const std::string& f : files) WriteFile(work / "in" / f, "x");
  args.push_back((work / "in").string());
  return args;
}

class RefusalTest : public BuildTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusalTest, RefusesWithItsMessageAndWritesNothing) {
  const fs::path outFolder = Work() / "out";
  fs::create_directories(outFolder);
  const std::vector<std::string> rest = GetParam().make(Work());
  std::vector<std::string> args{"build"};
  if (std::find(rest.begin(), rest.end(), "--out") == rest.end())
    args.insert(args.end(), {"--out", (outFolder / "Setup.exe").string()});
  if (std::find(rest.begin(), rest.end(), "--stub") == rest.end())
    args.insert(args.end(), {"--stub", StubX86().string()});
  args.insert(args.end(), rest.begin(), rest.end());
  const CliResult result = Sfxpack(NoRunFileMeant(args));
  EXPECT_EQ(result.code, 1) << result.out;
  EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(FilesIn(outFolder), std::vector<std::string>{});
}

sfx::test::ZipBuilder OneFileZip(const std::string& name) {
  sfx::test::ZipBuilder zip;
  zip.File(name, "data");
  return zip;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusalTest,
    ::testing::Values(
        RefusalRow{"Zip64",
                   [](const fs::path& w) {
                     auto zip = OneFileZip("a.txt");
                     zip.end.zip64Locator = true;
                     return std::vector<std::string>{ZipFile(w, zip).string()};
                   },
                   "ZIP64"},
        RefusalRow{"TooManyEntries",
                   [](const fs::path& w) {
                     for (int d = 0; d < 66; ++d) {
                       const fs::path dir = w / "in" / std::to_string(d);
                       fs::create_directories(dir);
                       for (int f = 0; f < 1000; ++f) std::ofstream(dir / std::to_string(f));
                     }
                     return std::vector<std::string>{(w / "in").string()};
                   },
                   "66000 entries; at most 65535"},
        RefusalRow{"ArchiveOver2GiB",
                   [](const fs::path& w) {
                     fs::create_directories(w / "in");
                     std::ofstream(w / "in" / "big.bin");
                     fs::resize_file(w / "in" / "big.bin", 0x80000000ull);  // sparse
                     return std::vector<std::string>{(w / "in").string()};
                   },
                   "at most 2147483647"},
        RefusalRow{"EntryOf4GiBDeflated",
                   [](const fs::path& w) {
                     fs::create_directories(w / "in");
                     std::ofstream(w / "in" / "big.bin");
                     fs::resize_file(w / "in" / "big.bin", 0x100000000ull);
                     return std::vector<std::string>{"--deflate", (w / "in").string()};
                   },
                   "big.bin has 4 GiB or more"},
        RefusalRow{"ReservedDeviceName",
                   [](const fs::path& w) {
                     return FolderWith(w, {"ok.txt", "sub/nul.txt"});
                   },
                   "\"sub/nul.txt\" is refused by the launcher"},
        RefusalRow{"WildcardInName", [](const fs::path& w) { return FolderWith(w, {"what?.txt"}); },
                   "\"what?.txt\" is refused by the launcher"},
        RefusalRow{"TrailingDot", [](const fs::path& w) { return FolderWith(w, {"name."}); },
                   "\"name.\" is refused by the launcher"},
        RefusalRow{"ZipTraversal",
                   [](const fs::path& w) {
                     return std::vector<std::string>{
                         ZipFile(w, OneFileZip("../evil.txt")).string()};
                   },
                   "\"../evil.txt\" is refused by the launcher"},
        RefusalRow{"ZipAbsolute",
                   [](const fs::path& w) {
                     return std::vector<std::string>{ZipFile(w, OneFileZip("/abs.txt")).string()};
                   },
                   "\"/abs.txt\" is refused by the launcher"},
        RefusalRow{"ZipDriveLetter",
                   [](const fs::path& w) {
                     return std::vector<std::string>{ZipFile(w, OneFileZip("C:x.txt")).string()};
                   },
                   "\"C:x.txt\" is refused by the launcher"},
        RefusalRow{"ZipUnicodePathTraversal",
                   [](const fs::path& w) {
                     auto zip = OneFileZip("x.txt");
                     zip.Last().localExtra = sfx::test::UnicodePathExtra("../x.txt", "x.txt");
                     return std::vector<std::string>{ZipFile(w, zip).string()};
                   },
                   "entry path \"../x.txt\" is refused by the launcher"},
        RefusalRow{"ZipCrcMismatch",
                   [](const fs::path& w) {
                     auto zip = OneFileZip("a.txt");
                     zip.Last().crc32 = 0x12345678;
                     return std::vector<std::string>{ZipFile(w, zip).string()};
                   },
                   "does not match its CRC-32"},
        RefusalRow{"ZipNotAnArchive",
                   [](const fs::path& w) {
                     WriteFile(w / "in.zip", "this is text");
                     return std::vector<std::string>{(w / "in.zip").string()};
                   },
                   "no end of central directory record"},
        RefusalRow{"NamesEqualButForCase",
                   [](const fs::path& w) {
                     return FolderWith(w, {"README.TXT", "readme.txt"});
                   },
                   "differ only in letter case"},
        RefusalRow{"RunFileNotInArchive",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"}, {"--run", "install.exe"});
                   },
                   "run file \"install.exe\" is not in the archive"},
        RefusalRow{"RunFileIsAFolder",
                   [](const fs::path& w) {
                     fs::create_directories(w / "in" / "tools");
                     return std::vector<std::string>{"--run", "tools/", (w / "in").string()};
                   },
                   "names a folder"},
        RefusalRow{"RunFileWithBackslash",
                   [](const fs::path& w) {
                     return FolderWith(w, {"bin/setup.exe"}, {"--run", "bin\\setup.exe"});
                   },
                   "with '/'"},
        RefusalRow{"RunFileOver520Units",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"}, {"--run", std::string(521, 'a')});
                   },
                   "521 UTF-16 units; the setup record holds at most 520"},
        // The launcher gets the bytes given, not U+FFFD in place of what is not UTF-8.
        RefusalRow{"RunArgumentsNotUtf8",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"},
                                       {"--run", "setup.exe", "--run-arguments", "/S /\x92x"});
                   },
                   "--run-arguments is not valid UTF-8"},
        RefusalRow{"QuietSwitchNotUtf8",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"},
                                       {"--run", "setup.exe", "--quiet-switch", "/\xC3"});
                   },
                   "--quiet-switch is not valid UTF-8"},
        RefusalRow{"QuietSwitchOfTwoArguments",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"},
                                       {"--run", "setup.exe", "--pass-arguments", "--quiet-switch",
                                        "/qn /norestart"});
                   },
                   "--quiet-switch \"/qn /norestart\" holds white space"},
        RefusalRow{"QuietSwitchLongerThanWingetTakes",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"},
                                       {"--run", "setup.exe", "--pass-arguments", "--quiet-switch",
                                        "/" + std::string(600, 'q')});
                   },
                   "--quiet-switch has 601 characters; a winget manifest takes a switch of at "
                   "most 512"},
        RefusalRow{"LinkToFolder",
                   [](const fs::path& w) {
                     WriteFile(w / "elsewhere" / "f.txt", "f");
                     fs::create_directories(w / "in");
                     fs::create_directory_symlink(w / "elsewhere", w / "in" / "link");
                     return std::vector<std::string>{(w / "in").string()};
                   },
                   "a link to a folder"},
        RefusalRow{"LinkLoop",  // not "a dangling link"
                   [](const fs::path& w) {
                     fs::create_directories(w / "in");
                     WriteFile(w / "in" / "setup.exe", "MZ");
                     fs::create_symlink("loop-b", w / "in" / "loop-a");
                     fs::create_symlink("loop-a", w / "in" / "loop-b");
                     return std::vector<std::string>{(w / "in").string()};
                   },
                   "a link that leads round in a loop"},
        RefusalRow{"DanglingLink",
                   [](const fs::path& w) {
                     fs::create_directories(w / "in");
                     fs::create_symlink("nowhere", w / "in" / "gone");
                     return std::vector<std::string>{(w / "in").string()};
                   },
                   "gone: a dangling link"},
        RefusalRow{"OutputFolderMissing",
                   [](const fs::path& w) {
                     return FolderWith(w, {"setup.exe"},
                                       {"--out", (w / "out" / "no" / "Setup.exe").string()});
                   },
                   "the folder"},
        RefusalRow{
            "InputMissing",
            [](const fs::path& w) { return std::vector<std::string>{(w / "nothing").string()}; },
            "does not exist"},
        RefusalRow{"StubNotAnExecutable",
                   [](const fs::path& w) {
                     WriteFile(w / "notes.txt", "not a program");
                     return FolderWith(w, {"setup.exe"}, {"--stub", (w / "notes.txt").string()});
                   },
                   "is not a Windows executable"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace sfx::pack::test
