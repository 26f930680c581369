// sfxpack verify over executables made with attach, honest and broken: each row breaks one
// thing the launcher's run depends on and names the problem verify must report.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "format/utf.h"
#include "packer/setup/record_codec.h"
#include "packer_fixture.h"
#include "support/zip_builder.h"
#include "support/zlib_compress.h"

namespace sfx::pack::test {
namespace {

// The zlib stream of bytes, as the text WriteFile takes.
std::string Zlib(const std::vector<std::uint8_t>& bytes) {
  const std::vector<std::uint8_t> stream = sfx::test::ZlibCompress(bytes);
  return std::string(stream.begin(), stream.end());
}

// What attach is given: the record's fields and bytes, and the payload.
struct Parts {
  sfx::test::ZipBuilder zip;
  RecordFields record;
  std::optional<std::string> recordBytes;  // instead of the encoded record
  std::optional<std::string> zipData;      // instead of the zlib of the archive
  bool withRecord = true, withZipData = true;
  std::optional<fs::path> stub;  // instead of the x64 test stub
};

Parts HonestParts() {
  Parts p;
  p.zip.File("setup.exe", "MZ program");
  p.zip.Folder("tools/");
  p.zip.File("tools/helper.dll", std::string(3000, 'h'), zip::kMethodStored);
  p.record.runFile = u"setup.exe";
  return p;
}

struct VerifyRow {
  std::string label;
  std::function<void(Parts&)> breakIt;
  std::string problem;  // empty: verify passes
  std::string code;     // the problem's code in verify --json
};
std::ostream& operator<<(std::ostream& os, const VerifyRow& r) { return os << r.label; }

class VerifyTest : public PackerTest, public ::testing::WithParamInterface<VerifyRow> {};

// The executable attach makes of the parts, in work.
fs::path Attach(const fs::path& work, const Parts& parts) {
  const std::vector<std::uint8_t> zipBytes = parts.zip.Bytes();
  const auto encoded = EncodeRecord(parts.record);
  WriteFile(work / "record.bin",
            parts.recordBytes.value_or(std::string(encoded.begin(), encoded.end())));
  WriteFile(work / "zipdata.bin", parts.zipData.value_or(Zlib(zipBytes)));

  const fs::path exe = work / "out.exe";
  std::vector<std::string> args{"attach", "--stub", parts.stub.value_or(StubX64()).string(),
                                "--out", exe.string()};
  if (parts.withRecord)
    args.insert(args.end(), {"--record", (work / "record.bin").string()});
  else
    args.push_back("--no-record");
  if (parts.withZipData)
    args.insert(args.end(), {"--zipdata", (work / "zipdata.bin").string()});
  else
    args.push_back("--no-zipdata");
  const CliResult attached = Sfxpack(args);
  EXPECT_EQ(attached.code, 0) << attached.err;
  return exe;
}

TEST_P(VerifyTest, NamesTheProblem) {
  Parts parts = HonestParts();
  const std::vector<std::uint8_t> archive = parts.zip.Bytes();
  parts.record.archiveSize = static_cast<std::int32_t>(archive.size());
  GetParam().breakIt(parts);
  const fs::path exe = Attach(Work(), parts);
  ASSERT_FALSE(HasFailure());

  const CliResult verified = Sfxpack({"verify", exe.string()});
  if (GetParam().problem.empty()) {
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find(": OK ("), std::string::npos) << verified.out;
  } else {
    EXPECT_EQ(verified.code, 1) << verified.out;
    EXPECT_NE(verified.out.find(GetParam().problem), std::string::npos) << verified.out;
  }
  // verify --json names the problem under its stable code.
  const CliResult json = Sfxpack({"verify", "--json", exe.string()});
  const nlohmann::json problems = nlohmann::json::parse(json.out)["problems"];
  bool named = GetParam().problem.empty() && problems.empty();
  for (const nlohmann::json& p : problems)
    named = named || (p["code"] == GetParam().code &&
                      p["text"].get<std::string>().find(GetParam().problem) != std::string::npos);
  EXPECT_TRUE(named) << problems.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, VerifyTest,
    ::testing::Values(
        VerifyRow{"Honest", [](Parts&) {}, "", ""},
        VerifyRow{"NoZipData", [](Parts& p) { p.withZipData = false; }, "SFXZIPDATA is missing",
                  "zipdata-missing"},
        VerifyRow{"NoRecord", [](Parts& p) { p.withRecord = false; }, "SFXRECORD is missing",
                  "record-missing"},
        VerifyRow{"Record2095Bytes",
                  [](Parts& p) {
                    const auto bytes = EncodeRecord(p.record);
                    p.recordBytes = std::string(bytes.begin(), bytes.end() - 1);
                  },
                  "SFXRECORD has 2095 bytes, not 2096", "record-size"},
        VerifyRow{"Record2097Bytes",
                  [](Parts& p) {
                    const auto bytes = EncodeRecord(p.record);
                    p.recordBytes = std::string(bytes.begin(), bytes.end()) + '\0';
                  },
                  "SFXRECORD has 2097 bytes, not 2096", "record-size"},
        VerifyRow{"Version255", [](Parts& p) { p.record.version = 255; }, "version 255, not 256",
                  "record-version"},
        VerifyRow{"ArchiveSizeTooLarge", [](Parts& p) { p.record.archiveSize += 1; },
                  "but ArchiveSize is", "archive-size"},
        VerifyRow{"ArchiveSizeTooSmall", [](Parts& p) { p.record.archiveSize -= 1; },
                  "but ArchiveSize is", "archive-size"},
        VerifyRow{"ArchiveSizeZeroMeansAll", [](Parts& p) { p.record.archiveSize = 0; }, "", ""},
        VerifyRow{"NotZlib", [](Parts& p) { p.zipData = "PK\x03\x04 raw bytes"; },
                  "does not inflate: incorrect header check", "archive"},
        VerifyRow{"ZlibCutShort",
                  [](Parts& p) {
                    const std::string full = Zlib(p.zip.Bytes());
                    p.zipData = full.substr(0, full.size() / 2);
                  },
                  "ends before its zlib stream does", "archive"},
        VerifyRow{"CrcMismatch", [](Parts& p) { p.zip.entries[2].crc32 = 1; }, "CRC-32", "archive"},
        VerifyRow{"UnsafeName",
                  [](Parts& p) {
                    p.zip.entries[1].name = "../to/"; /* same length */
                  },
                  "is refused by the launcher", "archive"},
        VerifyRow{"RunFileMissing", [](Parts& p) { p.record.runFile = u"install.exe"; },
                  "run file \"install.exe\" is not in the archive", "run-file"},
        VerifyRow{"RunFileIsAFolder", [](Parts& p) { p.record.runFile = u"tools/"; },
                  "names a folder", "run-file"},
        VerifyRow{"CasePairLandsOnOnePath",
                  [](Parts& p) {
                    p.record.archiveSize = 0;  // the whole stream
                    p.zip.File("Ü.txt", "upper").Last().flags |= zip::kFlagUtf8;
                    p.zip.File("ü.txt", "lower").Last().flags |= zip::kFlagUtf8;
                  },
                  "entries \"Ü.txt\" and \"ü.txt\" land on one path", "archive"},
        VerifyRow{"UnicodePathOntoTheRunFile",
                  [](Parts& p) {
                    p.record.archiveSize = 0;
                    p.zip.File("docs/readme.txt", "other program").Last().localExtra =
                        sfx::test::UnicodePathExtra("setup.exe", "docs/readme.txt");
                  },
                  "entries \"setup.exe\" and \"docs/readme.txt\" both land at \"setup.exe\"",
                  "archive"},
        VerifyRow{"FileWhereAFolderIsNeeded",
                  [](Parts& p) {
                    p.record.archiveSize = 0;
                    p.zip.File("setup.exe/x.txt", "x");
                  },
                  "entry \"setup.exe\" is a file, but entry \"setup.exe/x.txt\" needs a folder",
                  "archive"},
        VerifyRow{"StubWithoutTheMark",
                  [](Parts& p) { p.stub = fs::path(SFX_TEST_NOT_STUBS) / "unmarked.exe"; },
                  "out.exe has no SFXSTUB resource, so it is not a setup made by sfxpack",
                  "not-a-launcher"},
        VerifyRow{"RunFileIgnoredWithoutUnpack",
                  [](Parts& p) {
                    p.record.runFile = u"install.exe";
                    p.record.unpack = false;
                  },
                  "", ""}),
    [](const auto& info) { return info.param.label; });

// A setup built with --no-archive-file whose record was changed afterwards: where the record
// unpacks nothing the launcher writes the archive file all the same, which verify says (build
// refuses to make such a setup).
struct NoArchiveRecordRow {
  const char* label;
  void (*change)(RecordFields&);
  bool warned;
};
std::ostream& operator<<(std::ostream& os, const NoArchiveRecordRow& r) { return os << r.label; }

class NoArchiveRecordTest : public PackerTest,
                            public ::testing::WithParamInterface<NoArchiveRecordRow> {};

const char kNoArchiveUnused[] =
    "NoArchiveFile is set, but the record unpacks nothing: the launcher writes the archive file "
    "all the same";

TEST_P(NoArchiveRecordTest, WarnsWhereTheRecordUnpacksNothing) {
  WriteFile(Work() / "in" / "setup.exe", "MZ program");
  const fs::path built = Work() / "built.exe";
  const CliResult build =
      Sfxpack({"build", "--stub", StubX64().string(), "--run", "setup.exe", "--no-archive-file",
               "--out", built.string(), (Work() / "in").string()});
  ASSERT_EQ(build.code, 0) << build.err;
  Parts parts = HonestParts();
  parts.zip = sfx::test::ZipBuilder();
  parts.zip.File("setup.exe", "MZ program");
  parts.record.archiveSize = static_cast<std::int32_t>(parts.zip.Bytes().size());
  GetParam().change(parts.record);
  parts.stub = built;  // its SFXOPTIONS stays; the record and the payload are attach's
  const fs::path exe = Attach(Work(), parts);
  ASSERT_FALSE(HasFailure());

  const CliResult json = Sfxpack({"verify", "--json", exe.string()});
  EXPECT_EQ(json.code, 0) << json.out;
  const nlohmann::json read = nlohmann::json::parse(json.out);
  EXPECT_EQ(read["options"]["noArchiveFile"], true) << read["options"];
  const std::vector<std::string> warnings = read["warnings"];
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), kNoArchiveUnused),
            GetParam().warned ? 1 : 0)
      << read["warnings"].dump(2);
  // The text form says the same.
  const CliResult text = Sfxpack({"verify", exe.string()});
  EXPECT_EQ((text.out + text.err).find(kNoArchiveUnused) != std::string::npos, GetParam().warned)
      << text.out << text.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NoArchiveRecordTest,
    ::testing::Values(
        NoArchiveRecordRow{"Unpacking", [](RecordFields&) {}, false},
        NoArchiveRecordRow{"UnpackOff", [](RecordFields& r) { r.unpack = false; }, true},
        NoArchiveRecordRow{"NoRunFile", [](RecordFields& r) { r.runFile.clear(); }, true},
        NoArchiveRecordRow{"UnpackingWithoutRunFile",
                           [](RecordFields& r) {
                             r.runFile.clear();
                             r.unpackWithoutRunFile = true;
                           },
                           false}),
    [](const auto& info) { return std::string(info.param.label); });

// A crafted record's texts reach the terminal with every control character escaped: no
// escape sequence of the file's own, no line of its making. JSON keeps the texts as they are.
TEST_F(PackerTest, InfoEscapesControlCharactersFromTheFile) {
  Parts parts = HonestParts();
  parts.record.archiveSize = static_cast<std::int32_t>(parts.zip.Bytes().size());
  const std::u16string hostile =
      u"\x1b]0;pwned\x07\x1b[2J\nSFXRECORD forged\x9b"
      u"1m";
  parts.record.archiveName = hostile;
  const fs::path exe = Attach(Work(), parts);
  ASSERT_FALSE(HasFailure());

  const CliResult text = Sfxpack({"info", exe.string()});
  ASSERT_EQ(text.code, 0) << text.err;
  for (const char c : text.out) {
    const auto u = static_cast<unsigned char>(c);
    EXPECT_TRUE((u >= 0x20 && u != 0x7F) || u == '\n') << "raw control " << int(u);
  }
  EXPECT_EQ(text.out.find("\xC2\x9B"), std::string::npos) << "raw U+009B";
  EXPECT_EQ(InfoField(text.out, "ArchiveName"),
            "\\u001b]0;pwned\\u0007\\u001b[2J\\u000aSFXRECORD forged\\u009b1m");

  const CliResult json = Sfxpack({"info", "--json", exe.string()});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["record"]["archiveName"], Utf16ToUtf8(hostile));
}

}  // namespace
}  // namespace sfx::pack::test
