// sfxpack build with an icon, version information and a .res: what info reads back, the same
// bytes from the same inputs, and one row per input that must be refused with its one line
// and no output. Outside readers (pefile, wrestool, Wine) judge the same output elsewhere.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "packer/base/byte_io.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
#include "packer_fixture.h"
#include "resource_fixtures.h"

namespace sfx::pack::test {
namespace {

using nlohmann::json;

// The fixture shared by the suites below. SetUp leaves one small program in the input folder,
// Build packs that folder into out/Setup.exe with whatever options a test adds, and Put places
// option files beside the input folder, so they are not packed themselves. Its members are public
// because the rows' lambdas and IconOption are no members of it and call Put through a reference.
class IdentityTest : public PackerTest {
 public:
  void SetUp() override {
    PackerTest::SetUp();
    // Fixes the build time by the reproducible-builds convention, so that two builds made moments
    // apart cannot differ by a time stamp. The final 1 overwrites a value already in the
    // environment.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    WriteFile(Work() / "in" / "setup.exe", "MZ setup");
  }
  // The environment belongs to the whole process, so the variable is removed before later tests
  // run.
  void TearDown() override { unsetenv("SOURCE_DATE_EPOCH"); }
  // Hands back the result unchecked, because the refusal rows need the failure itself. The extra
  // options go in before the input folder, which is the last argument.
  CliResult Build(std::vector<std::string> extra, const std::string& out = "Setup.exe") {
    std::vector<std::string> args = {"build",
                                     "--stub",
                                     StubX86().string(),
                                     "--run",
                                     "setup.exe",
                                     "--out",
                                     (Work() / "out" / out).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back((Work() / "in").string());
    // Made before sfxpack runs, so the folder is there to be listed even when the build is
    // refused.
    fs::create_directories(Work() / "out");
    return Sfxpack(args);
  }
  // Returns the full path as a string, ready to be the value of an option. A second call with the
  // same name writes to the same path.
  std::string Put(const std::string& name, const std::string& bytes) {
    WriteFile(Work() / name, bytes);
    return (Work() / name).string();
  }
};

TEST_F(IdentityTest, InfoReadsBackIconVersionAndTheResFilesResources) {
  // Bitmaps and a PNG in one icon, so the read-back has to tell the two kinds apart and keep the
  // three images in order.
  const std::string ico =
      Put("app.ico", Ico({{16, Bitmap(16, 1)}, {32, Bitmap(32, 2)}, {256, Png(3)}}));
  const std::string res = Put("extra.res", Res({ResEntry({10}, {0, u"LICENSE"}, "license text"),
                                                ResEntry({6}, {1}, std::string(20, 's'))}));
  // No product version, description, language or code page is given here; what is expected of
  // those fields further down is what the packer fills in by itself.
  const CliResult r =
      Build({"--icon", ico, "--file-version", "2.5.1", "--product-name", "Demo App",
             "--company-name", "Demo Co", "--version-string", "Build=42", "--resources", res});
  ASSERT_EQ(r.code, 0) << r.err;
  const json info =
      json::parse(Sfxpack({"info", "--json", (Work() / "out" / "Setup.exe").string()}).out);
  // An assertion that stops the test: info is const, and the library's const operator[] must not
  // be used with a key that is absent, so icon has to be an object before its fields are read.
  ASSERT_TRUE(info["icon"].is_object()) << info.dump();
  EXPECT_EQ(info["icon"]["group"], "#1");
  std::vector<std::string> images;
  // Boils each image down to a text such as "16 bmp", so one comparison covers number, order,
  // width and kind. An icon directory has one byte for the width and stores 256 as 0, so "256 png"
  // also shows that the real width is reported.
  for (const json& i : info["icon"]["images"])
    images.push_back(std::to_string(int(i["width"])) + (i["png"] ? " png" : " bmp"));
  EXPECT_EQ(images, (std::vector<std::string>{"16 bmp", "32 bmp", "256 png"}));
  const json& v = info["version"];
  // The numeric version has four parts, so 2.5.1 is filled up with a zero, while the FileVersion
  // string below stays as it was typed. The product version follows the file version when it is
  // not given.
  EXPECT_EQ(v["fileVersion"], "2.5.1.0");
  EXPECT_EQ(v["productVersion"], "2.5.1.0");
  // The defaults: US English and 1200, the code page number of UTF-16.
  EXPECT_EQ(v["language"], 0x0409);
  EXPECT_EQ(v["codePage"], 1200);
  // Compares the whole object, so a missing string and an unexpected one both fail; the order does
  // not matter. FileDescription is the product name with " Setup" added, and OriginalFilename is
  // the name passed to --out.
  EXPECT_EQ(v["strings"], json({{"CompanyName", "Demo Co"},
                                {"FileDescription", "Demo App Setup"},
                                {"FileVersion", "2.5.1"},
                                {"OriginalFilename", "Setup.exe"},
                                {"ProductName", "Demo App"},
                                {"ProductVersion", "2.5.1"},
                                {"Build", "42"}}));
  EXPECT_EQ(info["signature"]["certificateTable"], false);
  EXPECT_EQ(info["signature"]["checksum"]["right"], true);
  const std::vector<std::string> names = [&] {
    std::vector<std::string> n;
    for (const json& s : info["sections"]) n.push_back(s["name"]);
    return n;
  }();
  // Counts instead of searching, so that a second .rsrc section would fail as well.
  EXPECT_EQ(std::count(names.begin(), names.end(), ".rsrc"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".oldrsrc"), 0);
  EXPECT_EQ(Sfxpack({"verify", (Work() / "out" / "Setup.exe").string()}).code, 0);
}

TEST_F(IdentityTest, SameInputsGiveTheSameBytes) {
  const std::string ico = Put("app.ico", Ico({{48, Bitmap(48, 7)}}));
  const std::vector<std::string> options = {"--icon",
                                            ico,
                                            "--file-version",
                                            "1.0",
                                            "--comments",
                                            "caf\xc3\xa9",
                                            "--version-language",
                                            "0x0407",
                                            "--version-codepage",
                                            "1252"};
  ASSERT_EQ(Build(options).code, 0);
  // Moves the first result away so that the second build can use the same output name;
  // OriginalFilename is taken from that name, so another one would change the bytes.
  fs::rename(Work() / "out" / "Setup.exe", Work() / "first.exe");
  ASSERT_EQ(Build(options).code, 0);
  // Compared inside EXPECT_TRUE so that a failure does not print two whole executables.
  EXPECT_TRUE(ReadFile(Work() / "first.exe") == ReadFile(Work() / "out" / "Setup.exe"));
  const json info =
      json::parse(Sfxpack({"info", "--json", (Work() / "out" / "Setup.exe").string()}).out);
  EXPECT_EQ(info["version"]["language"], 0x0407);
  EXPECT_EQ(info["version"]["codePage"], 1252);
  EXPECT_EQ(info["version"]["strings"]["Comments"], "caf\xc3\xa9");
}

TEST_F(IdentityTest, AResVersionReplacesTheStubsAndTheStubKeepsItsOwn) {
  // The stub's mark and manifest stay; a version resource of the .res is the only one.
  const std::string res =
      Put("v.res", Res({ResEntry({16}, {1}, VersionBytes("4.3.2.1", "From Res"))}));
  // Works only without version options: a .res with a version resource next to --file-version is
  // refused, as a row below shows.
  ASSERT_EQ(Build({"--resources", res}).code, 0);
  const json info =
      json::parse(Sfxpack({"info", "--json", (Work() / "out" / "Setup.exe").string()}).out);
  EXPECT_EQ(info["version"]["fileVersion"], "4.3.2.1");  // the .res's, carried as it was
  EXPECT_EQ(info["version"]["strings"]["ProductName"], "From Res");
  EXPECT_EQ(info["versionsNotRead"], json::array());
  EXPECT_NE(info["resources"].dump().find("SFXSTUB"), std::string::npos);
  EXPECT_EQ(Sfxpack({"verify", (Work() / "out" / "Setup.exe").string()}).code, 0);
}

struct Refusal {
  std::string label;
  // Called in the test body, after SetUp, because the rows are built when the tests are registered
  // and no work folder or fixture exists then.
  std::function<std::vector<std::string>(IdentityTest&)> options;
  int code;
  // Only a part of the error line, so a row need not know the file's path in front of it.
  std::string message;
};
// Lets GoogleTest print a row by its label instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Refusal& r) { return os << r.label; }

// Adds only the parameter interface, not TestWithParam, because IdentityTest already brings in the
// GoogleTest base class and a second one would be ambiguous.
class RefusedIdentityTest : public IdentityTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedIdentityTest, IsRefusedWithOneLineAndNoOutput) {
  const CliResult r = Build(GetParam().options(*this));
  EXPECT_EQ(r.code, GetParam().code) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  // One line break in the whole error output means one line, so neither a second message nor a raw
  // line break from the input can slip in.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // Build has already made the folder, so an empty list also rules out a partly written file.
  EXPECT_EQ(FilesIn(Work() / "out"), std::vector<std::string>{});
}

// Declared ahead because the rows use it; the body stands at the end of the namespace.
std::vector<std::string> IconOption(IdentityTest& t, const std::string& bytes);

// An .ico whose count entries all point at one image.
std::string SharedImageIco(std::uint16_t count, const std::string& image) {
  std::string out = Le16(0) + Le16(1) + Le16(count);
  // The one image follows the 6-byte header and all 16-byte entries: for 257 entries it starts at
  // 6 + 4112 = 4118.
  const std::uint32_t at = 6 + 16u * count;
  // Each entry claims the full size of the same image, so the claimed total grows with the count
  // while the file hardly does: 249 entries for an image of about 270 KB claim some 67.2 million
  // bytes, just over 64 MiB (67108864), in a file of about 274 KB. The braces make a string of
  // four bytes, zeros included.
  for (std::uint16_t i = 0; i < count; ++i)
    out += std::string{16, 16, 0, 0} + Le16(1) + Le16(32) + Le32(image.size()) + Le32(at);
  return out + image;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedIdentityTest,
    ::testing::Values(
        Refusal{"TruncatedIco",
                [](IdentityTest& t) {
                  std::string ico = Ico({{32, Bitmap(32, 1)}});
                  // Takes the bytes off the end, so the directory stays whole and only the image
                  // data is short.
                  ico.resize(ico.size() - 10);
                  return IconOption(t, ico);
                },
                1, "is cut short: image 1 of 1 lies past the end of the file"},
        Refusal{"IcoOfMoreEntriesThanAnyIconNeeds",
                [](IdentityTest& t) { return IconOption(t, SharedImageIco(257, Bitmap(16, 1))); },
                1, "holds 257 images; an icon may hold at most 256"},
        Refusal{"IcoWhoseEntriesShareOneImageTooOften",  // 249 x 270 KB counted once each
                [](IdentityTest& t) { return IconOption(t, SharedImageIco(249, Bitmap(256, 1))); },
                1, "'s images come to more than 64 MiB, counted once for each entry"},
        Refusal{"IcoClaimsMoreImagesThanItHolds",
                [](IdentityTest& t) {
                  // The second argument replaces the true count. Five entries would need 6 + 80 =
                  // 86 bytes, but an image that follows a single entry starts at byte 22.
                  return IconOption(t, Ico({{32, Bitmap(32, 1)}}, 5));
                },
                1, "claims 5 images, but its directory runs into the images' data"},
        Refusal{"IcoDirectoryCutShort",
                [](IdentityTest& t) { return IconOption(t, Ico({}, 3) + std::string(20, 'd')); }, 1,
                "claims 3 images, but its directory is cut short after 1"},
        Refusal{"IcoClaimingOneImageWithoutADirectory",
                [](IdentityTest& t) { return IconOption(t, Ico({}, 1) + std::string(4, 'd')); }, 1,
                "claims 1 image, but its directory is cut short after 0"},
        Refusal{"VersionStringWithAnEscapeSequence",
                [](IdentityTest&) {
                  return std::vector<std::string>{"--company-name", "\x1b]0;pwned\x07\x1b[2J"};
                },
                1, "--company-name: the value of CompanyName holds the control character \\u001b"},
        Refusal{"VersionStringWithALineBreak",
                [](IdentityTest&) {
                  // Quoting this value raw would also split the message and fail the one-line
                  // check.
                  return std::vector<std::string>{"--version-string", "Note=a\nb"};
                },
                1, "--version-string: the value of Note holds the control character \\u000a"},
        Refusal{"VersionStringOfC1Control",
                [](IdentityTest&) {
                  // C2 9B is the UTF-8 form of U+009B, valid text but a control character all the
                  // same. The literal is split because the 1 would otherwise be read as part of
                  // the hex escape.
                  return std::vector<std::string>{"--comments",
                                                  "a\xc2\x9b"
                                                  "1m"};
                },
                1, "--comments: the value of Comments holds the control character \\u009b"},
        Refusal{"ProductNameNotUtf8",
                [](IdentityTest&) {
                  // A lone E9 is an accented e in Latin-1; in UTF-8 it opens a three-byte sequence
                  // that never comes.
                  return std::vector<std::string>{"--product-name", "caf\xe9"};
                },
                1, "--product-name: the value of ProductName is not valid UTF-8"},
        Refusal{"VersionKeyNotUtf8",
                [](IdentityTest&) {
                  return std::vector<std::string>{"--version-string", "K\xff=v"};
                },
                1, "--version-string: the key is not valid UTF-8"},
        Refusal{"VersionKeyWithBackslash",
                [](IdentityTest&) {
                  return std::vector<std::string>{"--version-string", "A\\B=1"};
                },
                1, "--version-string A\\B=...: a key may not hold '\\'"},
        Refusal{"NotAnIcon", [](IdentityTest& t) { return IconOption(t, Png(1)); }, 1,
                "is not an icon file"},
        Refusal{"IcoImageNeitherPngNorBitmap",
                [](IdentityTest& t) {
                  // The directory entry is in order, so the check gets as far as the image's own
                  // first bytes.
                  return IconOption(t, Ico({{16, std::string(50, 'x')}}));
                },
                1, "image 1 of 1 is neither a PNG nor a bitmap"},
        Refusal{"IcoWithoutImages", [](IdentityTest& t) { return IconOption(t, Ico({})); }, 1,
                "holds no images"},
        Refusal{"ResWithAManifest",
                [](IdentityTest& t) {
                  return std::vector<std::string>{
                      "--resources", t.Put("m.res", Res({ResEntry({24}, {1}, "<assembly/>")}))};
                },
                1, "holds a manifest (RT_MANIFEST #1): it would replace the stub's manifest"},
        Refusal{"ResReplacingTheStubsMark",
                [](IdentityTest& t) {
                  // A resource id here is a number or, as in this case, a name with 0 in the
                  // number's place.
                  return std::vector<std::string>{
                      "--resources",
                      t.Put("m.res", Res({ResEntry({10}, {0, u"SFXSTUB"}, "mark")}))};
                },
                1,
                "holds RT_RCDATA SFXSTUB: it would replace the launcher's own resource "
                "RT_RCDATA SFXSTUB"},
        Refusal{"ResReplacingTheRecord",
                [](IdentityTest& t) {
                  return std::vector<std::string>{
                      "--resources",
                      t.Put("m.res", Res({ResEntry({10}, {0, u"SFXRECORD"}, "rec")}))};
                },
                1, "it would replace the launcher's own resource RT_RCDATA SFXRECORD"},
        Refusal{"ResVersionBesideVersionOptions",
                [](IdentityTest& t) {
                  // Either source of a version is accepted alone; only the two together are
                  // refused.
                  return std::vector<std::string>{
                      "--file-version", "1.0", "--resources",
                      t.Put("v.res", Res({ResEntry({16}, {1}, VersionBytes("1.0", "R"))}))};
                },
                1, "holds a version resource (RT_VERSION #1) and version options are given"},
        Refusal{"ResGroupIconBeforeTheIcon",
                [](IdentityTest& t) {
                  // The icon itself is good. The trouble is order: a PE resource directory lists
                  // named entries before numbered ones, so APP would precede the numbered group
                  // made for --icon, and Windows shows a file's first group.
                  auto o = IconOption(t, Ico({{16, Bitmap(16, 1)}}));
                  o.push_back("--resources");
                  o.push_back(t.Put("g.res", Res({ResEntry({14}, {0, u"APP"}, "group")})));
                  return o;
                },
                1, "holds a group icon (RT_GROUP_ICON APP) that would come before --icon's"},
        Refusal{"TruncatedRes",
                [](IdentityTest& t) {
                  std::string res = Res({ResEntry({10}, {0, u"X"}, std::string(100, 'x'))});
                  // The data is 100 bytes, a multiple of four that needs no padding, so the cut
                  // falls in the data and not in the entry's header.
                  res.resize(res.size() - 20);
                  return std::vector<std::string>{"--resources", t.Put("t.res", res)};
                },
                1, "is cut short: an entry's data lies past the end of the file"},
        Refusal{"VersionOfFiveNumbers",
                [](IdentityTest&) {
                  return std::vector<std::string>{"--file-version", "1.2.3.4.5"};
                },
                1, "--file-version 1.2.3.4.5: give one to four numbers, each 0 to 65535"},
        Refusal{"VersionNumberTooLarge",
                [](IdentityTest&) {
                  // One more than a 16-bit part of the version can hold.
                  return std::vector<std::string>{"--product-version", "1.65536"};
                },
                1, "--product-version 1.65536: each number must be 0 to 65535"},
        Refusal{"VersionStringWithoutValue",
                [](IdentityTest&) {
                  // Exit code 2 instead of 1: the argument has no equals sign, so the command line
                  // itself is wrong, not a value in it.
                  return std::vector<std::string>{"--version-string", "Build"};
                },
                2, "--version-string Build: give KEY=VALUE"},
        Refusal{"VersionStringTwice",
                [](IdentityTest&) {
                  // Keys are compared without regard to case, and a dedicated option counts as
                  // setting its key, so productname collides with --product-name.
                  return std::vector<std::string>{"--product-name", "A", "--version-string",
                                                  "productname=B"};
                },
                1, "the version string productname is given twice"}),
    [](const auto& info) { return info.param.label; });

// Certificate tables appended to a packed file by hand: verify names what is malformed.
struct CertificateRow {
  std::string label;
  // Receives the file's end as offset and 0 as size, and returns the bytes to append. A size left
  // at 0 is replaced by the length of those bytes.
  std::function<std::string(std::uint32_t& offset, std::uint32_t& size)> table;  // may move
  std::string problem;                                                           // empty: sound
};
std::ostream& operator<<(std::ostream& os, const CertificateRow& r) { return os << r.label; }

// Builds one entry: an 8-byte header, filler, then zeros up to a multiple of 8. The length field
// keeps the unpadded value, so a length of 100 gives 104 bytes. The length must be at least 8, or
// the unsigned subtraction wraps round.
std::string Certificate(std::uint32_t length, std::uint16_t revision, std::uint16_t type) {
  std::string body = Le32(length) + Le16(revision) + Le16(type) + std::string(length - 8, 'p');
  while (body.size() % 8) body += '\0';
  return body;
}

class CertificateTableTest : public IdentityTest,
                             public ::testing::WithParamInterface<CertificateRow> {};

TEST_P(CertificateTableTest, VerifyNamesAMalformedTable) {
  ASSERT_EQ(Build({}).code, 0);
  const fs::path exe = Work() / "out" / "Setup.exe";
  std::string bytes = ReadFile(exe);
  auto offset = static_cast<std::uint32_t>(bytes.size()), size = 0u;
  const std::string table = GetParam().table(offset, size);
  // Appended at the end of the file even when the row moved the offset; the directory entry alone
  // says where the table is looked for.
  bytes += table;
  if (size == 0) size = static_cast<std::uint32_t>(table.size());
  InputFile in(exe);
  const std::uint32_t dir = PeImage::Read(in, "exe").DirectoryOffset(pe::kDirSecurity);
  // Taken only after the table is appended, because growing the string may move its buffer and
  // leave the view dangling.
  std::span<std::uint8_t> view(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  // The security directory holds a file offset, unlike the other directories, which hold addresses
  // in the loaded image; its size is the next four bytes.
  PutU32(view, dir, offset);
  PutU32(view, dir + 4, size);
  WriteFile(exe, bytes);

  const CliResult v = Sfxpack({"verify", exe.string()});
  const json info = json::parse(Sfxpack({"info", "--json", exe.string()}).out)["signature"];
  EXPECT_EQ(info["certificateTable"], true);
  EXPECT_EQ(info["offset"], offset);
  EXPECT_EQ(info["checksum"]["right"], false);  // the header's checksum predates the table
  if (GetParam().problem.empty()) {
    EXPECT_EQ(v.code, 0) << v.out;
    EXPECT_EQ(info["problems"], json::array());
  } else {
    EXPECT_EQ(v.code, 1);
    EXPECT_NE(v.out.find(": the certificate table "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find(GetParam().problem), std::string::npos) << v.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CertificateTableTest,
    ::testing::Values(CertificateRow{"Sound",
                                     [](std::uint32_t&, std::uint32_t&) {
                                       // Both known revisions in one table. The second entry, of
                                       // length 9, takes up 16 bytes, so a reader that ignored the
                                       // padding would lose its place.
                                       return Certificate(100, 0x200, 2) + Certificate(9, 0x100, 2);
                                     },
                                     ""},
                      CertificateRow{"EntryLongerThanTheTable",
                                     [](std::uint32_t&, std::uint32_t&) {
                                       std::string t = Certificate(100, 0x200, 2);
                                       // Replaces only the length field, so the table still has
                                       // the 104 bytes that the message counts.
                                       return Le32(500) + t.substr(4);
                                     },
                                     "entry 1 claims 500 bytes, but 104 remain"},
                      CertificateRow{
                          "UnknownRevision",
                          [](std::uint32_t&, std::uint32_t&) { return Certificate(64, 0x300, 2); },
                          "entry 1 has an unknown revision 768"},
                      CertificateRow{"NotASignature",
                                     [](std::uint32_t&, std::uint32_t&) {
                                       // The first entry is sound, which shows that checking goes
                                       // on past it and that entries are numbered from 1.
                                       return Certificate(64, 0x200, 2) + Certificate(64, 0x200, 1);
                                     },
                                     "entry 2 is of type 1, not a PKCS #7 signature"},
                      CertificateRow{"PastTheEndOfTheFile",
                                     [](std::uint32_t&, std::uint32_t& size) {
                                       // Only 64 bytes are appended, so the claimed range ends
                                       // 4032 bytes beyond the file.
                                       size = 4096;
                                       return Certificate(64, 0x200, 2);
                                     },
                                     "runs past the end of the file"},
                      CertificateRow{"OverTheSections",
                                     [](std::uint32_t& offset, std::uint32_t&) {
                                       // Moves the start back into the bytes of the packed file,
                                       // where the last section lies; the size stays that of the
                                       // appended entry.
                                       offset -= 512;
                                       return Certificate(64, 0x200, 2);
                                     },
                                     "overlaps the image's sections"}),
    [](const auto& info) { return info.param.label; });

std::vector<std::string> IconOption(IdentityTest& t, const std::string& bytes) {
  return {"--icon", t.Put("bad.ico", bytes)};
}

}  // namespace
}  // namespace sfx::pack::test
