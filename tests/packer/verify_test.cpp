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
  // Attach encodes the record and compresses the archive only after a row has made its change, so
  // edits to zip and record reach the executable. The optional byte strings replace the encoded
  // result, for contents the encoders would not produce.
  sfx::test::ZipBuilder zip;
  RecordFields record;
  std::optional<std::string> recordBytes;  // instead of the encoded record
  std::optional<std::string> zipData;      // instead of the zlib of the archive
  // False makes attach leave the resource out, through --no-record or --no-zipdata; the matching
  // byte string then has no effect.
  bool withRecord = true, withZipData = true;
  std::optional<fs::path> stub;  // instead of the x64 test stub
};

// Rows address these entries by index: 0 is setup.exe, 1 the folder, 2 the DLL, so new entries
// belong at the end. record.archiveSize is not set here; each test sets it from the archive's
// bytes.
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
  // The record is encoded even when recordBytes replaces it, so its fields must be encodable in
  // every row.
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
  // An ASSERT can't be used in a function that returns a value, so the callers check HasFailure()
  // before they go on with the executable.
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

// Shapes that cost a launcher without an archive file more passes over the payload: verify
// names them for a setup with the option, and says nothing of them for one without.
struct SlowShapeRow {
  const char* label;
  void (*shape)(sfx::test::ZipBuilder&);
  bool option;
  std::vector<std::string> warned;  // the NoArchiveFile warnings, each by a part of it
};
std::ostream& operator<<(std::ostream& os, const SlowShapeRow& r) { return os << r.label; }

class SlowShapeTest : public PackerTest, public ::testing::WithParamInterface<SlowShapeRow> {};

void InOrder(sfx::test::ZipBuilder&) {}

// Central extra fields the reader passes over, enough to push the directory's start before the
// last 4 MiB.
void LargeDirectory(sfx::test::ZipBuilder& zip) {
  for (int i = 0; i < 70; ++i)
    zip.File("f" + std::to_string(100 + i) + ".txt", "x").Last().centralExtra =
        sfx::test::ExtraBlock(0xCAFE, std::string(60000, 'e'));
}

// Two entries of the same bytes and name length, each listed at the other's local header: the
// directory lists the later one first.
void ListedBackwards(sfx::test::ZipBuilder& zip) {
  zip.File("a.txt", "same bytes", zip::kMethodStored);
  zip.File("b.txt", "same bytes", zip::kMethodStored);
  // The two lie before the last 4 MiB, which the launcher reads from memory.
  zip.File("filler.bin", std::string(5 << 20, 'f'), zip::kMethodStored);
  // The local headers' places, in the order they lie: a's and b's come before the filler's.
  const std::vector<std::uint8_t> honest = zip.Bytes();
  const std::string bytes(honest.begin(), honest.end());
  const std::string signature("PK\x03\x04", 4);
  std::vector<std::uint32_t> locals;
  for (std::size_t at = 0; (at = bytes.find(signature, at)) != std::string::npos; ++at)
    locals.push_back(static_cast<std::uint32_t>(at));
  ASSERT_EQ(locals.size(), zip.entries.size());
  zip.entries[locals.size() - 3].localHeaderOffset = locals[locals.size() - 2];
  zip.entries[locals.size() - 2].localHeaderOffset = locals[locals.size() - 3];
}

TEST_P(SlowShapeTest, VerifyNamesWhatCostsPasses) {
  Parts parts = HonestParts();
  GetParam().shape(parts.zip);
  ASSERT_FALSE(HasFailure());
  parts.record.archiveSize = static_cast<std::int32_t>(parts.zip.Bytes().size());
  if (GetParam().option) {
    WriteFile(Work() / "in" / "setup.exe", "MZ program");
    const fs::path built = Work() / "built.exe";
    const CliResult build =
        Sfxpack({"build", "--stub", StubX64().string(), "--run", "setup.exe", "--no-archive-file",
                 "--out", built.string(), (Work() / "in").string()});
    ASSERT_EQ(build.code, 0) << build.err;
    parts.stub = built;  // its SFXOPTIONS stays
  }
  const fs::path exe = Attach(Work(), parts);
  ASSERT_FALSE(HasFailure());
  const CliResult json = Sfxpack({"verify", "--json", exe.string()});
  EXPECT_EQ(json.code, 0) << json.out;
  const std::vector<std::string> warnings = nlohmann::json::parse(json.out)["warnings"];
  std::vector<std::string> slow;
  for (const std::string& w : warnings)
    if (w.starts_with("NoArchiveFile: ")) slow.push_back(w);
  ASSERT_EQ(slow.size(), GetParam().warned.size()) << json.out;
  for (std::size_t i = 0; i < slow.size(); ++i)
    EXPECT_NE(slow[i].find(GetParam().warned[i]), std::string::npos) << slow[i];
  // build says the same of the archive as an input .zip.
  const std::vector<std::uint8_t> zip = parts.zip.Bytes();
  WriteFile(Work() / "input.zip", std::string(zip.begin(), zip.end()));
  std::vector<std::string> args{"build",
                                "--stub",
                                StubX64().string(),
                                "--run",
                                "setup.exe",
                                "--out",
                                (Work() / "FromZip.exe").string()};
  if (GetParam().option) args.push_back("--no-archive-file");
  args.push_back((Work() / "input.zip").string());
  const CliResult fromZip = Sfxpack(args);
  ASSERT_EQ(fromZip.code, 0) << fromZip.err;
  std::string expected;
  for (const std::string& w : slow) expected += w + "\n";
  EXPECT_EQ(fromZip.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlowShapeTest,
    ::testing::Values(
        SlowShapeRow{"InOrder", InOrder, true, {}},
        SlowShapeRow{"LargeDirectory",
                     LargeDirectory,
                     true,
                     {"are more than the 4 MiB the launcher keeps in memory: it inflates the "
                      "payload once more to read them"}},
        SlowShapeRow{"ListedBackwards",
                     ListedBackwards,
                     true,
                     {"1 of the directory's entries lies before an entry listed before it"}},
        SlowShapeRow{"LargeDirectoryWithTheArchiveFile", LargeDirectory, false, {}},
        SlowShapeRow{"ListedBackwardsWithTheArchiveFile", ListedBackwards, false, {}}),
    [](const auto& info) { return std::string(info.param.label); });

// A crafted record's texts reach the terminal with every control character escaped: no
// escape sequence of the file's own, no line of its making. JSON keeps the texts as they are.
TEST_F(PackerTest, InfoEscapesControlCharactersFromTheFile) {
  Parts parts = HonestParts();
  // No row runs here to adjust the parts, so the size is set straight from the final archive.
  parts.record.archiveSize = static_cast<std::int32_t>(parts.zip.Bytes().size());
  // The text holds a window title sequence, a clear-screen sequence, a newline that would start a
  // line looking like info's own, and U+009B, the one-character form of ESC [. The literal is
  // split after \x9b because a hexadecimal escape would take in the following 1 as another digit.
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
    // Newline is allowed because info's own output has lines. Bytes from 0x80 up pass as parts of
    // UTF-8 characters, so U+009B is not caught here and needs the check after the loop.
    EXPECT_TRUE((u >= 0x20 && u != 0x7F) || u == '\n') << "raw control " << int(u);
  }
  EXPECT_EQ(text.out.find("\xC2\x9B"), std::string::npos) << "raw U+009B";
  EXPECT_EQ(InfoField(text.out, "ArchiveName"),
            "\\u001b]0;pwned\\u0007\\u001b[2J\\u000aSFXRECORD forged\\u009b1m");

  const CliResult json = Sfxpack({"info", "--json", exe.string()});
  ASSERT_EQ(json.code, 0) << json.err;
  // Parsing undoes JSON's own escapes, so the value must equal the original text in UTF-8, control
  // characters included.
  EXPECT_EQ(nlohmann::json::parse(json.out)["record"]["archiveName"], Utf16ToUtf8(hostile));
}

}  // namespace
}  // namespace sfx::pack::test
