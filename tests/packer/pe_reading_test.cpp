// The packer's readings of resources and PE headers against what Windows reads: one row per
// input, with the command, its exit code and its one line, then what verify says of the
// output; no row changes a file it reads. Wine judges the same outputs in pe_reading_wine.sh.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "packer/base/byte_io.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_version.h"
#include "packer/setup/record_codec.h"
#include "packer_fixture.h"
#include "resource_fixtures.h"

namespace sfx::pack::test {
namespace {

using nlohmann::json;

// The work folder has three parts: in holds the one file to pack, out receives what the commands
// write, and the files a row prepares lie loose beside them. The helpers are public because the
// rows' lambdas and the free functions below call them through a ReadingTest&.
class ReadingTest : public PackerTest {
 public:
  void SetUp() override {
    PackerTest::SetUp();
    WriteFile(Work() / "in" / "setup.exe", "MZ setup");
    fs::create_directories(Work() / "out");
  }
  fs::path Out() const { return Work() / "out" / "Setup.exe"; }
  // Returns the path as a string so that a call can stand directly in an argument list; the file
  // is then on disk before the command that names it runs.
  std::string Put(const std::string& name, const std::string& bytes) {
    WriteFile(Work() / name, bytes);
    return (Work() / name).string();
  }
  // build into out/Setup.exe with the given options.
  std::vector<std::string> Build(std::vector<std::string> extra, const fs::path& out = {}) {
    // An empty out means Out(), the path the table test verifies afterwards. Packed() passes its
    // own path instead, so that its result counts as an input of the row.
    std::vector<std::string> args = {"build",
                                     "--stub",
                                     StubX86().string(),
                                     "--run",
                                     "setup.exe",
                                     "--out",
                                     (out.empty() ? Out() : out).string()};
    // The extra options go in before the folder to pack, which stays the last argument.
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((Work() / "in").string());
    return args;
  }
  std::vector<std::string> BuildWithRes(const std::string& res) {
    return Build({"--resources", Put("extra.res", res)});
  }
  // A packed executable made from the options, as an input of the row.
  fs::path Packed(std::vector<std::string> extra = {}) {
    // The file lies in the work folder itself and not in out, so Inputs() includes it and the
    // table test notices if a later verify or attach changes it.
    const fs::path at = Work() / "packed.exe";
    const CliResult r = Sfxpack(Build(std::move(extra), at));
    // ASSERT_EQ cannot be used in a function that returns a value. After a failed build the path
    // is still returned and the row goes on, with the packer's error text in the log.
    EXPECT_EQ(r.code, 0) << r.err;
    return at;
  }
  // The packed executable with the first occurrence of from replaced by to.
  fs::path Patched(const fs::path& exe, const std::string& from, const std::string& to) {
    // from and to must have the same length: a longer or shorter replacement would shift the bytes
    // behind it, and the offsets in the headers and the resource tree would no longer match. The
    // patch goes to a copy, so the packed file keeps its bytes.
    std::string bytes = ReadFile(exe);
    const std::size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos);
    // Without this check a pattern that is not found would make replace throw out_of_range. The
    // expectation above has already failed the test, and an unpatched copy is written.
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    const fs::path patched = Work() / "patched.exe";
    WriteFile(patched, bytes);
    return patched;
  }
  // The packed executable with a field of its headers set: at is an offset from the
  // optional header (section < 0) or from section's entry in the section table.
  fs::path HeaderPatched(const fs::path& exe, int section, std::uint32_t at,
                         const std::function<std::uint32_t(std::uint32_t)>& change) {
    std::string bytes = ReadFile(exe);
    InputFile in(exe);
    const PeImage image = PeImage::Read(in, "executable");
    // The headers are parsed from the intact file, and the offset found there is applied to the
    // copy in memory. With section 0 and at kVirtualAddress, for example, the field is the address
    // in the first entry of the section table.
    const std::uint64_t field =
        section < 0 ? image.OptionalHeaderOffset() + at
                    : image.SectionTableOffset() + section * pe::section::kSize + at;
    std::span<std::uint8_t> view(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    // change receives the old value, so a row can set a field relative to what the packer wrote (v
    // + 0x1000) or ignore it and return a fixed number. The field is read and written as 32 bits,
    // so at must name a field of that width.
    PutU32(view, field, change(ByteReader(view, "headers").U32(field)));
    const fs::path patched = Work() / "patched.exe";
    WriteFile(patched, bytes);
    return patched;
  }
  // Every file of the work folder but the outputs, with its bytes.
  std::map<fs::path, std::string> Inputs() const {
    // Comparing two of these maps finds a file that was added or removed as well as one whose
    // bytes differ. Files directly in out are skipped, since a build or attach is expected to
    // write there.
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Work()))
      if (e.is_regular_file() && e.path().parent_path() != Work() / "out")
        files[e.path()] = ReadFile(e.path());
    return files;
  }
};

// A name as the resource directory stores it: its length, then its UTF-16 units.
std::string DirectoryName(const std::string& ascii) {
  // "EULA" becomes ten bytes: the length 4 as a 16-bit number, then four 16-bit units, with no
  // terminator. The length in front keeps a search from matching the same letters inside a longer
  // name.
  std::string out = Le16(static_cast<std::uint16_t>(ascii.size()));
  for (char c : ascii) out += Le16(static_cast<std::uint8_t>(c));
  return out;
}

struct ReadingRow {
  std::string label;
  // The rows are built when the tests are registered, before a fixture or its work folder exists.
  // So the command is a function that receives the running test and can prepare files in its
  // folder.
  std::function<std::vector<std::string>(ReadingTest&)> command;
  int code;
  std::string line;  // in what the command prints
  // What verify says of out/Setup.exe afterwards; no verify when verifyCode is -1.
  int verifyCode = -1;
  std::string verifyLine = {};
};
// GoogleTest prints a parameter through this operator; without it a failing row would be shown as
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ReadingRow& r) { return os << r.label; }

class ReadingTableTest : public ReadingTest, public ::testing::WithParamInterface<ReadingRow> {};

TEST_P(ReadingTableTest, SaysItsLineAndChangesNoInput) {
  const ReadingRow& row = GetParam();
  // This must come before the snapshot below: building the arguments also writes the row's files,
  // and often packs and patches an executable. Taken earlier, the snapshot would lack those files
  // and the comparison would fail.
  const std::vector<std::string> args = row.command(*this);
  const auto before = Inputs();
  const CliResult r = Sfxpack(args);
  EXPECT_EQ(r.code, row.code) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(row.line), std::string::npos) << r.out << r.err;
  // A refused build must report its reason as exactly one line on stderr. A failing verify is
  // exempt, as it may have several findings to list.
  if (row.code != 0 && args.front() == "build") {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // EXPECT_TRUE over == keeps the contents of whole executables out of the failure message, which
  // EXPECT_EQ would try to print.
  EXPECT_TRUE(Inputs() == before) << "an input file changed";
  // Rows whose command is itself verify, and rows whose build is refused, leave verifyCode at -1
  // and end here, because they have no output to judge.
  if (row.verifyCode < 0) return;
  const CliResult v = Sfxpack({"verify", Out().string()});
  EXPECT_EQ(v.code, row.verifyCode) << v.out << v.err;
  EXPECT_NE((v.out + v.err).find(row.verifyLine), std::string::npos) << v.out << v.err;
}

std::vector<std::string> Verify(const fs::path& exe) { return {"verify", exe.string()}; }

std::string LowerCaseNames() {
  // In these entries {10} is a numeric id, here RT_RCDATA, while {0, u"eula"} is a name. Stored,
  // the names become EULA and LICENSE, in that order, which the patching rows below rely on.
  return Res({ResEntry({10}, {0, u"eula"}, "terms"), ResEntry({10}, {0, u"license"}, "text")});
}

// The rows that build show which names are accepted, converted or refused. The last three pack a
// good file first and then damage a stored name, because build would not write such a name itself.
INSTANTIATE_TEST_SUITE_P(
    ResourceNames, ReadingTableTest,
    ::testing::Values(
        ReadingRow{"LowerCaseNamesAreStoredUpperCase",
                   [](ReadingTest& t) { return t.BuildWithRes(LowerCaseNames()); }, 0, "wrote", 0,
                   ": OK ("},
        ReadingRow{"UpperCaseNames",
                   [](ReadingTest& t) {
                     return t.BuildWithRes(Res({ResEntry({10}, {0, u"EULA"}, "terms")}));
                   },
                   0, "wrote", 0, ": OK ("},
        ReadingRow{"LowerCaseTypeName",
                   [](ReadingTest& t) {
                     return t.BuildWithRes(Res({ResEntry({0, u"text"}, {0, u"eula"}, "terms")}));
                   },
                   0, "wrote", 0, ": OK ("},
        ReadingRow{"NonAsciiLowerCase",
                   [](ReadingTest& t) {
                     // Upper-casing has to reach beyond ASCII: U+00FC becomes U+00DC and U+03C9
                     // becomes U+03A9. If either stayed lower-case, verify would report a name
                     // that Windows never finds instead of OK.
                     return t.BuildWithRes(Res({ResEntry({10}, {0, u"\u00fcber"}, "x"),
                                                ResEntry({10}, {0, u"\u03c9"}, "y")}));
                   },
                   0, "wrote", 0, ": OK ("},
        ReadingRow{"NamesDifferingOnlyInCase",
                   [](ReadingTest& t) {
                     // The two names differ as given and collide only once both are upper-cased to
                     // EULA, so the check for duplicates has to work on the stored form.
                     return t.BuildWithRes(Res(
                         {ResEntry({10}, {0, u"eula"}, "a"), ResEntry({10}, {0, u"EULA"}, "b")}));
                   },
                   1, "holds resource RT_RCDATA EULA twice (names count upper-cased"},
        ReadingRow{"LowerCaseRecordNameReplacesNothing",
                   [](ReadingTest& t) {
                     // Upper-cased, the name equals the launcher's own SFXRECORD. A comparison of
                     // the name as written would miss the clash.
                     return t.BuildWithRes(Res({ResEntry({10}, {0, u"sfxrecord"}, "rec")}));
                   },
                   1, "it would replace the launcher's own resource RT_RCDATA SFXRECORD"},
        ReadingRow{"NameLedByHash",
                   [](ReadingTest& t) {
                     // FindResource takes a string such as "#5" as the number 5, so a resource
                     // stored under that text could not be reached by its name.
                     return t.BuildWithRes(Res({ResEntry({10}, {0, u"#5"}, "x")}));
                   },
                   1, "holds a resource named \"#5\": Windows reads a name that starts with #"},
        ReadingRow{
            "VerifyALowerCaseNameInTheFile",
            [](ReadingTest& t) {
              // Build upper-cases the names, so the lower-case one has to be put back afterwards.
              // The length in front stays 4, and nothing else in the file moves.
              const fs::path exe = t.Packed({"--resources", t.Put("r.res", LowerCaseNames())});
              return Verify(t.Patched(exe, DirectoryName("EULA"), DirectoryName("eula")));
            },
            1,
            "resource RT_RCDATA eula has a lower-case name: Windows looks names up "
            "upper-cased (RT_RCDATA EULA) and never finds it"},
        ReadingRow{
            "VerifyATableOutOfOrder",
            [](ReadingTest& t) {
              // ZULA now stands where EULA was, ahead of LICENSE. Windows finds names by a binary
              // search that needs ascending order, so an entry out of place can be missed although
              // it is there.
              const fs::path exe = t.Packed({"--resources", t.Put("r.res", LowerCaseNames())});
              return Verify(t.Patched(exe, DirectoryName("EULA"), DirectoryName("ZULA")));
            },
            1, "resource RT_RCDATA ZULA cannot be found: its table is not in the order"},
        ReadingRow{"VerifyAPayloadWindowsCannotFind",
                   [](ReadingTest& t) {
                     // One changed letter leaves the payload's data in the file but no resource
                     // under the expected name. The A also sorts before the R of SFXRECORD, so the
                     // table is out of order too; the row asks only for the missing payload.
                     const fs::path exe = t.Packed();
                     return Verify(
                         t.Patched(exe, DirectoryName("SFXZIPDATA"), DirectoryName("SFXAIPDATA")));
                   },
                   1, "SFXZIPDATA is missing"}),
    [](const auto& info) { return info.param.label; });

// The input mixes cases, is not sorted and holds one named type, so the listing shows both the
// conversion to upper case and the sorting.
TEST_F(ReadingTest, ResourcesAreStoredAsWindowsLooksThemUpAndInItsOrder) {
  const std::string res =
      Res({ResEntry({10}, {0, u"eula"}, "a"), ResEntry({10}, {0, u"Zeta"}, "b"),
           ResEntry({10}, {0, u"alpha"}, "c"), ResEntry({10}, {0, u"\u00fcber"}, "d"),
           ResEntry({0, u"text"}, {0, u"x_y"}, "e")});
  const CliResult built = Sfxpack(BuildWithRes(res));
  ASSERT_EQ(built.code, 0) << built.err;
  const json info = json::parse(Sfxpack({"info", "--json", Out().string()}).out);
  std::vector<std::string> names;
  // A numeric type appears in the JSON as a number and a named one as a string. SFXIDENTITY and
  // the other types are filtered out, so the expected list need not name them.
  for (const json& r : info["resources"])
    if ((r["type"] == 10 || r["type"] == "TEXT") && r["name"] != "SFXIDENTITY")
      names.push_back(r["name"]);
  // By UTF-16 units: upper-case Latin, then U+00DC.
  EXPECT_EQ(names, (std::vector<std::string>{"X_Y", "ALPHA", "EULA", "SFXRECORD", "SFXSTUB",
                                             "SFXZIPDATA", "ZETA", "\u00dcBER"}));
  EXPECT_EQ(info["unreachable"], json::array());
}

std::string VersionEntry(const ResId& name, std::uint16_t language, const std::string& product) {
  // The language goes into the version data as well as into the directory entry, so the two agree.
  // The product name is what tells apart entries that otherwise carry the same version.
  return ResEntry({16}, name, VersionBytes("4.3.2.1", product, language), language);
}

INSTANTIATE_TEST_SUITE_P(
    VersionResources, ReadingTableTest,
    ::testing::Values(
        ReadingRow{
            "NamedVsVersionInfoMovesToOne",
            [](ReadingTest& t) {
              // The single version resource has a name where Windows looks for the number 1. Build
              // moves it and says so, and verify then finds nothing to complain of.
              return t.BuildWithRes(Res({VersionEntry({0, u"VS_VERSION_INFO"}, 0x0409, "A")}));
            },
            0,
            "holds its version as RT_VERSION VS_VERSION_INFO, language 0x0409; Windows reads "
            "only RT_VERSION #1, so it is stored as #1",
            0, ": OK ("},
        ReadingRow{
            "NumberTwoMovesToOne",
            [](ReadingTest& t) { return t.BuildWithRes(Res({VersionEntry({2}, 0x0409, "A")})); }, 0,
            "holds its version as RT_VERSION #2, language 0x0409", 0, ": OK ("},
        ReadingRow{
            "NumberOne",
            [](ReadingTest& t) { return t.BuildWithRes(Res({VersionEntry({1}, 0x0409, "A")})); }, 0,
            "wrote", 0, ": OK ("},
        ReadingRow{"TwoNames",
                   [](ReadingTest& t) {
                     // With one version under another id, build can move it to #1. With two ids, a
                     // move would put both under #1 or drop one, so the build is refused.
                     return t.BuildWithRes(
                         Res({VersionEntry({1}, 0x0409, "A"), VersionEntry({2}, 0x0409, "B")}));
                   },
                   1,
                   "holds version resources RT_VERSION #1 and RT_VERSION #2: Windows reads "
                   "RT_VERSION #1 only"},
        ReadingRow{"Malformed",
                   [](ReadingTest& t) {
                     // In 92 zero bytes the first block's length is 0, so no block can be read
                     // from them. No language is passed here, and the expected line shows that the
                     // entry then gets 0x0409.
                     return t.BuildWithRes(Res({ResEntry({16}, {1}, std::string(92, '\0'))}));
                   },
                   1,
                   "holds a version resource (RT_VERSION #1, language 0x0409) that Windows cannot "
                   "read: its blocks' lengths and keys do not fit in its 92 bytes"},
        ReadingRow{"WrongRootKey",
                   [](ReadingTest& t) {
                     std::string bytes = VersionBytes("1.0", "A");
                     // Three 16-bit fields take the first 6 bytes, then the key follows in UTF-16.
                     // Its last letter is number 14 counted from 0, so the letter lies at 6 + 28 =
                     // 34.
                     bytes[6 + 2 * 14] = 'X';  // VS_VERSION_INFO becomes VS_VERSION_INFX
                     return t.BuildWithRes(Res({ResEntry({16}, {1}, bytes)}));
                   },
                   1, "its first block is \"VS_VERSION_INFX\", not VS_VERSION_INFO"},
        ReadingRow{"TwoLanguagesWindowsShowsEnglish",
                   [](ReadingTest& t) {
                     // Both languages are stored under #1 and the build succeeds. Verify still
                     // exits with 0, since the German one is valid and merely not shown; it gives
                     // a warning and not an error.
                     return t.BuildWithRes(
                         Res({VersionEntry({1}, 0x0407, "De"), VersionEntry({1}, 0x0409, "En")}));
                   },
                   0, "wrote", 0,
                   "warning: the version resource RT_VERSION #1, language 0x0407 is not the one "
                   "Windows shows (it shows RT_VERSION #1, language 0x0409)"},
        ReadingRow{"NeutralBeforeEnglish",
                   [](ReadingTest& t) {
                     // Language 0 wins over 0x0409 here, whereas 0x0409 wins over 0x0407 in the
                     // row above. Together the two rows fix the order of preference.
                     return t.BuildWithRes(
                         Res({VersionEntry({1}, 0x0000, "N"), VersionEntry({1}, 0x0409, "En")}));
                   },
                   0, "wrote", 0,
                   "RT_VERSION #1, language 0x0409 is not the one Windows shows (it shows "
                   "RT_VERSION #1, language 0x0000)"},
        ReadingRow{"VerifyAMalformedVersionInTheFile",
                   [](ReadingTest& t) {
                     // Build refuses a malformed version resource, so a good one is made through
                     // --file-version and damaged afterwards. The pattern is the bare key without
                     // the 6 bytes in front of it, so its last letter is at 28 and not at 34.
                     const fs::path exe = t.Packed({"--file-version", "1.2"});
                     std::string key;
                     for (char c : std::string("VS_VERSION_INFO")) key += Le16(c);
                     std::string bad = key;
                     bad[28] = 'X';
                     return Verify(t.Patched(exe, key, bad));
                   },
                   1,
                   "the version resource RT_VERSION #1, language 0x0409 is malformed: its first "
                   "block is \"VS_VERSION_INFX\", not VS_VERSION_INFO; Windows shows no version"}),
    [](const auto& info) { return info.param.label; });

TEST_F(ReadingTest, InfoShowsTheVersionWindowsShowsAndNamesTheOthers) {
  const std::string res = Res({VersionEntry({1}, 0x0407, "De"), VersionEntry({1}, 0x0409, "En"),
                               VersionEntry({1}, 0x040C, "Fr")});
  ASSERT_EQ(Sfxpack(BuildWithRes(res)).code, 0);
  const json info = json::parse(Sfxpack({"info", "--json", Out().string()}).out);
  EXPECT_EQ(info["version"]["resource"], "RT_VERSION #1, language 0x0409");
  EXPECT_EQ(info["version"]["strings"]["ProductName"], "En");
  // The languages that are not shown keep their ascending order, and the hexadecimal digits are
  // printed in lower case.
  EXPECT_EQ(info["versionsNotRead"],
            json({"RT_VERSION #1, language 0x0407", "RT_VERSION #1, language 0x040c"}));
  const std::string text = Sfxpack({"info", Out().string()}).out;
  EXPECT_NE(text.find("Version information not read by Windows: RT_VERSION #1, language 0x040c"),
            std::string::npos)
      << text;
}

std::vector<std::string> BuildWithIco(ReadingTest& t, const std::string& ico) {
  return t.Build({"--icon", t.Put("app.ico", ico)});
}

// An RT_GROUP_ICON of count entries of 32x32, each naming RT_ICON id; claim overrides the
// count in its header.
std::string Group(int count, std::uint16_t id, int claim = -1) {
  // The header is three 16-bit numbers, the last being the count. A claim above count gives a
  // group cut short: Group(1, 1, 3) is 20 bytes long where three entries would need 6 + 3 * 14 =
  // 48.
  std::string out = Le16(0) + Le16(1) + Le16(claim < 0 ? count : claim);
  // An entry takes 14 bytes. The 4264 is the size of a 32x32 image at 32 bits: 40 for the header,
  // 32 * 32 * 4 = 4096 for the colours and 32 * 4 = 128 for the mask.
  for (int i = 0; i < count; ++i)
    out += std::string{32, 32, 0, 0} + Le16(1) + Le16(32) + Le32(4264) + Le16(id);
  return out;
}

std::vector<std::string> BuildWithGroup(ReadingTest& t, const std::string& group) {
  // RT_ICON #1 is the one image supplied, so a group whose entries name id 1 resolves, and one
  // that names id 9 points at nothing.
  return t.BuildWithRes(Res({ResEntry({3}, {1}, Bitmap(32, 5)), ResEntry({14}, {1}, group)}));
}

// A damaged .ico file is refused by build. A damaged group that arrives ready-made in a .res file
// is stored as given, and verify is what reports it.
INSTANTIATE_TEST_SUITE_P(
    Icons, ReadingTableTest,
    ::testing::Values(
        ReadingRow{"Whole",
                   [](ReadingTest& t) {
                     return BuildWithIco(t, Ico({{16, Bitmap(16, 1)}, {256, Png(2)}}));
                   },
                   0, "wrote", 0, ": OK ("},
        ReadingRow{
            "BitmapClaimingMorePixelsThanItHolds",
            [](ReadingTest& t) {
              std::string header = Bitmap(16, 1).substr(0, 40);
              // Offsets 4 and 8 hold width and height, and an icon's height counts colours and
              // mask together, hence the double. The need is 40 + 100000 * 100000 * 4 + 100000 *
              // 12500 = 41250000040 bytes, which does not fit in 32 bits.
              header.replace(4, 8, Le32(100000) + Le32(200000));
              return BuildWithIco(t, Ico({{32, header}}));
            },
            1,
            "image 1 of 1 is a bitmap of 100000x100000 pixels, which needs 41250000040 bytes, "
            "but holds 40, so Windows shows no icon"},
        ReadingRow{"BitmapOneByteShort",
                   [](ReadingTest& t) {
                     // The whole bitmap takes 40 + 16 * 16 * 4 + 16 * 4 = 1128 bytes, as each mask
                     // row of 16 bits is padded to 4 bytes. One byte less is the smallest
                     // shortfall there can be.
                     const std::string bitmap = Bitmap(16, 1);
                     return BuildWithIco(t, Ico({{16, bitmap.substr(0, bitmap.size() - 1)}}));
                   },
                   1, "is a bitmap of 16x16 pixels, which needs 1128 bytes, but holds 1127"},
        ReadingRow{"BitmapOfThreeBits",
                   [](ReadingTest& t) {
                     std::string bitmap = Bitmap(16, 1);
                     bitmap.replace(14, 2, Le16(3));
                     return BuildWithIco(t, Ico({{16, bitmap}}));
                   },
                   1, "is a bitmap of 3 bits per pixel"},
        ReadingRow{"PngWithoutItsHeader",
                   [](ReadingTest& t) {
                     // The explicit length 8 covers just the signature. The chunk type of a PNG's
                     // first chunk is at offset 12, and the 16 bytes added here do not spell IHDR
                     // there.
                     return BuildWithIco(
                         t, Ico({{256, std::string("\x89PNG\r\n\x1a\n", 8) + "IDATxxxxxxxxxxxx"}}));
                   },
                   1, "is a PNG without its IHDR header"},
        ReadingRow{"GroupNamingAMissingImage",
                   [](ReadingTest& t) { return BuildWithGroup(t, Group(1, 9)); }, 0, "wrote", 1,
                   "the icon group #1's image RT_ICON #9 is not there; Windows shows no icon at "
                   "32x32"},
        ReadingRow{"GroupOver64KiB",
                   [](ReadingTest& t) { return BuildWithGroup(t, Group(5000, 1)); }, 0, "wrote", 0,
                   ": OK ("},
        ReadingRow{"GroupCutShort",
                   [](ReadingTest& t) { return BuildWithGroup(t, Group(1, 1, 3)); }, 0, "wrote", 1,
                   "the icon group #1 is malformed"},
        ReadingRow{"VerifyAnImageCutInTheFile",
                   [](ReadingTest& t) {
                     // The patch doubles as a check that verify computes the size from the
                     // bitmap's own header: 40 + 64 * 64 * 4 + 64 * 8 = 16936 bytes. The group
                     // entry still says 16x16, which is why the message ends with that size.
                     const fs::path exe =
                         t.Packed({"--icon", t.Put("app.ico", Ico({{16, Bitmap(16, 1)}}))});
                     // The bitmap's header in the file now claims 64 pixels a side.
                     return Verify(t.Patched(exe, Le32(40) + Le32(16) + Le32(32),
                                             Le32(40) + Le32(64) + Le32(128)));
                   },
                   1,
                   "the icon group #1's image RT_ICON #1 is a bitmap of 64x64 pixels, which needs "
                   "16936 bytes, but holds 1128; Windows shows no icon at 16x16"}),
    [](const auto& info) { return info.param.label; });

// 5000 entries make a group of 6 + 5000 * 14 = 70006 bytes, so its size does not fit in 16 bits
// although the count in its header does.
TEST_F(ReadingTest, InfoShowsAGroupOver64KiB) {
  ASSERT_EQ(Sfxpack(BuildWithGroup(*this, Group(5000, 1))).code, 0);
  const json info = json::parse(Sfxpack({"info", "--json", Out().string()}).out);
  ASSERT_TRUE(info["icon"].is_object()) << info["icon"];
  EXPECT_EQ(info["icon"]["images"].size(), 5000u);
  EXPECT_EQ(info["icon"]["problem"], nullptr);
}

// Each row changes one field of a packed test stub's headers.
std::vector<std::string> VerifyHeaderPatched(ReadingTest& t, int section, std::uint32_t at,
                                             std::function<std::uint32_t(std::uint32_t)> change) {
  // The executable is packed afresh for the row, so one row's damage cannot carry over into the
  // next.
  return Verify(t.HeaderPatched(t.Packed(), section, at, change));
}

INSTANTIATE_TEST_SUITE_P(
    SectionTable, ReadingTableTest,
    ::testing::Values(
        ReadingRow{"AsPacked",
                   [](ReadingTest& t) {
                     // The value is written back unchanged. This control row shows that reading
                     // and patching the headers does not itself cause a finding.
                     return VerifyHeaderPatched(t, -1, pe::opt::kSizeOfImage,
                                                [](std::uint32_t v) { return v; });
                   },
                   0, ": OK ("},
        ReadingRow{"SizeOfImageBeforeTheLastSection",
                   [](ReadingTest& t) {
                     // Here the image ends one page too early for the last section, which is an
                     // error; the next row adds a page and is accepted.
                     return VerifyHeaderPatched(t, -1, pe::opt::kSizeOfImage,
                                                [](std::uint32_t v) { return v - 0x1000; });
                   },
                   1, "ends before section .rsrc does"},
        ReadingRow{"SizeOfImagePastTheLastSection",
                   [](ReadingTest& t) {
                     return VerifyHeaderPatched(t, -1, pe::opt::kSizeOfImage,
                                                [](std::uint32_t v) { return v + 0x1000; });
                   },
                   0, ": OK ("},
        ReadingRow{"AddressOffTheSectionAlignment",
                   [](ReadingTest& t) {
                     return VerifyHeaderPatched(t, 0, pe::section::kVirtualAddress,
                                                [](std::uint32_t v) { return v + 0x10; });
                   },
                   1, "is not a multiple of the section alignment 0x00001000"},
        ReadingRow{"FirstSectionOverTheHeaders",
                   [](ReadingTest& t) {
                     return VerifyHeaderPatched(t, 0, pe::section::kVirtualAddress,
                                                [](std::uint32_t) { return 0; });
                   },
                   1, "the headers and section .text overlap"},
        ReadingRow{"SectionsOverlapOnceAligned",
                   [](ReadingTest& t) {
                     // The first section's size reaches into the second's first page.
                     InputFile in(t.Packed());
                     const PeImage image = PeImage::Read(in, "executable");
                     // A size of gap + 1 rounds up to a whole page more than the gap. With a gap
                     // of 0x5000, 0x5001 becomes 0x6000 and the first section runs 0x1000 into the
                     // second.
                     const std::uint32_t gap =
                         image.Sections()[1].virtualAddress - image.Sections()[0].virtualAddress;
                     return VerifyHeaderPatched(t, 0, pe::section::kVirtualSize,
                                                [gap](std::uint32_t) { return gap + 1; });
                   },
                   1, "the sections of the executable are not in address order"},
        ReadingRow{"FileOffsetOffTheFileAlignment",
                   [](ReadingTest& t) {
                     return VerifyHeaderPatched(t, 0, pe::section::kPointerToRawData,
                                                [](std::uint32_t v) { return v + 1; });
                   },
                   1, "is not a multiple of the file alignment"}),
    [](const auto& info) { return info.param.label; });

// attach over a stub that is itself a packed executable.
std::vector<std::string> AttachOver(ReadingTest& t, bool record, bool zipData) {
  // The stub already carries a record and a payload of its own. Where --no-record or --no-zipdata
  // is given, the rows expect that resource to be missing from the output, so the stub's old one
  // must not survive.
  const fs::path stub = t.Packed();
  const auto encoded = EncodeRecord(RecordFields{});
  std::vector<std::string> args{"attach", "--stub", stub.string(), "--out", t.Out().string()};
  if (record)
    args.insert(args.end(),
                {"--record", t.Put("rec.bin", std::string(encoded.begin(), encoded.end()))});
  else
    args.push_back("--no-record");
  // The bytes are not a zlib stream on purpose: when verify says that the archive does not
  // inflate, the output holds this new payload and not the stub's intact one.
  if (zipData)
    args.insert(args.end(), {"--zipdata", t.Put("zip.bin", "not zlib")});
  else
    args.push_back("--no-zipdata");
  return args;
}

INSTANTIATE_TEST_SUITE_P(
    AttachOverAPackedStub, ReadingTableTest,
    ::testing::Values(
        ReadingRow{"NoZipData", [](ReadingTest& t) { return AttachOver(t, true, false); }, 0,
                   "wrote", 1, "SFXZIPDATA is missing"},
        ReadingRow{"NoRecord", [](ReadingTest& t) { return AttachOver(t, false, true); }, 0,
                   "wrote", 1, "SFXRECORD is missing"},
        ReadingRow{"Neither", [](ReadingTest& t) { return AttachOver(t, false, false); }, 0,
                   "wrote", 1, "SFXZIPDATA is missing"},
        ReadingRow{"BothReplaced", [](ReadingTest& t) { return AttachOver(t, true, true); }, 0,
                   "wrote", 1, "the compressed archive does not inflate"}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace sfx::pack::test
