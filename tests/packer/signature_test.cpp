// The Authenticode check: the DER reader of a signature's digest over malformed signatures
// and beside OpenSSL's reading of honest ones, and the image's digest beside osslsigncode's,
// on a setup signed here with a throw-away certificate and then changed in one byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "openssl_digest.h"
#include "packer/base/error.h"
#include "packer/pe/pe_icon.h"
#include "packer/pe/pe_version.h"
#include "packer/setup/packed_exe.h"
#include "packer/sign/authenticode.h"
#include "packer/sign/der_reader.h"
#include "packer/sign/signed_digest.h"
#include "packer_fixture.h"
#include "resource_fixtures.h"

namespace sfx::pack::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A value in DER: the length in its shortest form.
Bytes Tlv(std::uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const std::size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes length;
    for (std::size_t rest = n; rest != 0; rest >>= 8)
      length.insert(length.begin(), static_cast<std::uint8_t>(rest));
    out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}
Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
Bytes Oid(const char* dotted) { return Tlv(0x06, der::ObjectIdBytes(dotted)); }
Bytes Null() { return {0x05, 0x00}; }

constexpr char kSignedData[] = "1.2.840.113549.1.7.2";
constexpr char kSpcIndirectData[] = "1.3.6.1.4.1.311.2.1.4";
constexpr char kSpcPeImageData[] = "1.3.6.1.4.1.311.2.1.15";
constexpr char kSha256[] = "2.16.840.1.101.3.4.2.1";
constexpr char kSha1[] = "1.3.14.3.2.26";

// The parts of a signature a row changes; the rest is what signers write.
struct Shape {
  std::string outerType = kSignedData;
  std::string innerType = kSpcIndirectData;
  std::string algorithm = kSha256;
  Bytes digest = Bytes(32, 0xA5);
  std::uint8_t digestTag = 0x04;
  std::uint8_t dataTag = 0x30;  // SpcAttributeTypeAndOptionalValue's
  Bytes afterContent;           // inside the [0] of the signed content, after it
};

Bytes Signature(const Shape& s) {
  const Bytes digestInfo =
      Seq({Seq({Oid(s.algorithm.c_str()), Null()}), Tlv(s.digestTag, s.digest)});
  const Bytes spc = Seq({Tlv(s.dataTag, Cat({Oid(kSpcPeImageData), Seq({})})), digestInfo});
  const Bytes content = Seq({Oid(s.innerType.c_str()), Tlv(0xA0, Cat({spc, s.afterContent}))});
  const Bytes signedData = Seq(
      {Tlv(0x02, {1}), Tlv(0x31, Seq({Oid(s.algorithm.c_str()), Null()})), content, Tlv(0x31, {})});
  return Seq({Oid(s.outerType.c_str()), Tlv(0xA0, signedData)});
}

struct DigestRow {
  std::string label;
  std::function<Bytes()> bytes;
  std::string refusal;  // empty: read
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
};
std::ostream& operator<<(std::ostream& os, const DigestRow& r) { return os << r.label; }

Bytes Shaped(std::function<void(Shape&)> change) {
  Shape s;
  change(s);
  return Signature(s);
}

const DigestRow kDigestRows[] = {
    {"sha256", [] { return Signature({}); }, ""},
    {"sha1",
     [] {
       return Shaped([](Shape& s) {
         s.algorithm = kSha1;
         s.digest = Bytes(20, 1);
       });
     },
     "", DigestAlgorithm::kSha1},
    {"an algorithm not known is read, named by its identifier",
     [] { return Shaped([](Shape& s) { s.algorithm = "1.2.3.4"; }); }, "",
     DigestAlgorithm::kUnknown},
    {"padding after the signature is not read",
     [] {
       return Cat({Signature({}), Bytes(7, 0)});
     },
     ""},
    {"empty", [] { return Bytes{}; }, "the signature is cut short"},
    {"cut short",
     [] {
       Bytes b = Signature({});
       b.resize(b.size() - 1);
       return b;
     },
     "the signature claims"},
    {"an indefinite length",
     [] {
       Bytes b = Signature({});
       b[1] = 0x80;
       return b;
     },
     "the signature has an indefinite length"},
    {"a length of five bytes", [] { return Bytes{0x30, 0x85, 0, 0, 0, 0, 1, 0}; },
     "the signature has a length of more than four bytes"},
    {"a tag of several bytes",
     [] {
       return Bytes{0x3F, 0x01, 0x00};
     },
     "the signature has a tag of several bytes"},
    {"not signed data",
     [] { return Shaped([](Shape& s) { s.outerType = "1.2.840.113549.1.7.1"; }); },
     "the signature is of type 1.2.840.113549.1.7.1, not 1.2.840.113549.1.7.2"},
    {"signed content that is not an image's",
     [] { return Shaped([](Shape& s) { s.innerType = "1.2.840.113549.1.7.1"; }); },
     "the signed content is of type 1.2.840.113549.1.7.1"},
    {"a digest that is not an octet string",
     [] { return Shaped([](Shape& s) { s.digestTag = 0x03; }); },
     "the signed digest has the tag 0x03, not 0x04"},
    {"the content's data a primitive 0x10, not a constructed SEQUENCE",
     [] { return Shaped([](Shape& s) { s.dataTag = 0x10; }); }, "the signed content's data"},
    {"a SHA-256 digest one byte short",
     [] { return Shaped([](Shape& s) { s.digest = Bytes(31, 0); }); },
     "the signed SHA-256 digest has 31 bytes, not 32"},
    {"two values where the content is one",
     [] { return Shaped([](Shape& s) { s.afterContent = Null(); }); },
     "the signed content's content is followed by other bytes"},
    {"an object identifier cut short inside an arc",
     [] {
       Bytes b = Signature({});
       b[3] = 0x09;           // the outer type's length is 9; make its last byte
       b[2 + 2 + 8] |= 0x80;  // continue into nothing
       return b;
     },
     "the signature's content type is an object identifier cut short"},
};

class SignedDigestTest : public ::testing::TestWithParam<DigestRow> {};

TEST_P(SignedDigestTest, ReadsOrNamesWhatIsWrong) {
  const DigestRow& row = GetParam();
  const Bytes bytes = row.bytes();
  if (!row.refusal.empty()) {
    try {
      ReadSignedDigest(bytes);
      FAIL() << "read";
    } catch (const Failure& failure) {
      EXPECT_NE(MessageOf(failure).find(row.refusal), std::string::npos) << MessageOf(failure);
    }
    // Nor does OpenSSL read it as a signature it would write back byte for byte, but where
    // only a known algorithm's digest length is wrong.
    const auto judge = OpensslSignedDigest(bytes);
    if (row.refusal.find(" digest has ") == std::string::npos) {
      EXPECT_FALSE(judge && judge->canonical) << "OpenSSL reads it";
    }
    return;
  }
  const SignedDigest read = ReadSignedDigest(bytes);
  EXPECT_EQ(read.algorithm, row.algorithm);
  // OpenSSL reads the same digest out of the same bytes.
  const auto judge = OpensslSignedDigest(bytes);
  ASSERT_TRUE(judge);
  EXPECT_EQ(read.digest, judge->digest);
  EXPECT_EQ(der::ObjectIdBytes(read.algorithmId), judge->algorithmId);
}

INSTANTIATE_TEST_SUITE_P(Rows, SignedDigestTest, ::testing::ValuesIn(kDigestRows));

TEST(ObjectIdTest, DottedFormAndBytesAgree) {
  for (const char* dotted : {kSha256, kSha1, kSignedData, "2.999.1", "0.0", "1.39"})
    EXPECT_EQ(der::ObjectIdText(der::ObjectIdBytes(dotted), "it"), dotted);
  // An arc beyond 56 bits is shown by its bytes.
  const Bytes big{0x2A, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x01};
  EXPECT_EQ(der::ObjectIdText(big, "it"),
            "0x2a8182838485868788890"
            "1");
}

// Runs a tool by its full path; its exit code, -1 when it cannot be started.
int RunTool(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = Spawn(args, log);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr char kOpenssl[] = "/usr/bin/openssl";
constexpr char kOsslsigncode[] = "/usr/bin/osslsigncode";

// A setup with an icon and version information, signed with a certificate made here.
class SignedSetupTest : public PackerTest {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(kOpenssl) || !fs::exists(kOsslsigncode)) return;
    // ctest runs each test in a process of its own, several at once: a folder for each.
    s_folder = fs::path(SFX_TEST_WORK) / ("signed-setup-" + std::to_string(getpid()));
    fs::remove_all(s_folder);
    fs::create_directories(s_folder / "in");
    WriteFile(s_folder / "in" / "setup.exe", "MZ setup");
    WriteFile(s_folder / "in" / "data.bin", std::string(50000, 'd'));
    WriteFile(s_folder / "app.ico", Ico({{16, Bitmap(16, 0x40)}, {32, Bitmap(32, 0x80)}}));
    const CliResult built =
        Sfxpack({"build", "--stub", StubX64().string(), "--run", "setup.exe", "--icon",
                 (s_folder / "app.ico").string(), "--file-version", "1.2.3.4", "--product-name",
                 "Signed Product", "--out", (s_folder / "unsigned.exe").string(),
                 (s_folder / "in").string()});
    ASSERT_EQ(built.code, 0) << built.err;
    ASSERT_EQ(RunTool({kOpenssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                       (s_folder / "key.pem").string(), "-out", (s_folder / "cert.pem").string(),
                       "-days", "2", "-subj", "/CN=sfxpack throw-away"},
                      s_folder / "openssl.log"),
              0)
        << ReadFile(s_folder / "openssl.log");
    s_signed = Sign("sha256");
  }

  static void TearDownTestSuite() {
    if (!s_folder.empty()) fs::remove_all(s_folder);
  }

  void SetUp() override {
    PackerTest::SetUp();
    if (s_signed.empty()) GTEST_SKIP() << "openssl or osslsigncode is missing";
  }

  // The unsigned setup (or another) signed with digest (osslsigncode's -h).
  static fs::path Sign(const std::string& digest, const fs::path& in = {}) {
    const fs::path unsigned_ = in.empty() ? s_folder / "unsigned.exe" : in;
    const fs::path out = s_folder / ("signed-" + digest + "-" + unsigned_.filename().string());
    fs::remove(out);
    const int code = RunTool({kOsslsigncode, "sign", "-certs", (s_folder / "cert.pem").string(),
                              "-key", (s_folder / "key.pem").string(), "-h", digest, "-in",
                              unsigned_.string(), "-out", out.string()},
                             s_folder / "sign.log");
    EXPECT_EQ(code, 0) << ReadFile(s_folder / "sign.log");
    return out;
  }

  // osslsigncode's "Calculated message digest", in lower case.
  std::string OsslsigncodeDigest(const fs::path& exe) {
    const fs::path log = Work() / "osslsigncode-verify.log";
    RunTool({kOsslsigncode, "verify", "-in", exe.string()}, log);
    const std::string text = ReadFile(log);
    const std::string key = "Calculated message digest : ";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "(none in: " + text + ")";
    std::string hex = text.substr(at + key.size());
    hex = hex.substr(0, hex.find_first_of(" \n"));
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
  }

  static SignatureCheck Check(const fs::path& exe) {
    InputFile file(exe);
    const PeImage image = PeImage::Read(file, "executable");
    return CheckSignature(file, image);
  }

  static inline fs::path s_folder;
  static inline fs::path s_signed;
};

TEST_F(SignedSetupTest, AnUnchangedSetupIsWhatWasSigned) {
  const SignatureCheck check = Check(s_signed);
  ASSERT_EQ(check.state, SignatureState::kIntact) << check.problem;
  EXPECT_EQ(HexDigits(check.imageDigest), OsslsigncodeDigest(s_signed));
  // OpenSSL reads the same digest out of the certificate table.
  InputFile file(s_signed);
  const PeImage image = PeImage::Read(file, "executable");
  const PeDirectory table = image.Directory(4);
  Bytes signature(table.size - 8);
  file.ReadAt(table.address + 8, signature);
  const auto judge = OpensslSignedDigest(signature);
  ASSERT_TRUE(judge);
  EXPECT_EQ(judge->digest, check.signedDigest.digest);
  // What the fuzz target holds the reader to on OpenSSL's word: a real signature is DER.
  EXPECT_TRUE(judge->canonical);
  EXPECT_EQ(Check(s_folder / "unsigned.exe").state, SignatureState::kUnsigned);
}

TEST_F(SignedSetupTest, EachDigestAlgorithmOsslsigncodeSignsWith) {
  for (const auto& [option, name] : {std::pair{"sha1", "SHA-1"},
                                     {"sha256", "SHA-256"},
                                     {"sha384", "SHA-384"},
                                     {"sha512", "SHA-512"}}) {
    const fs::path exe = Sign(option);
    const SignatureCheck check = Check(exe);
    EXPECT_EQ(check.state, SignatureState::kIntact) << option << ": " << check.problem;
    EXPECT_EQ(DigestName(check.signedDigest), name);
    EXPECT_EQ(HexDigits(check.imageDigest), OsslsigncodeDigest(exe)) << option;
  }
}

// The x86 stub's sections leave a gap before the resources the packer places on their page:
// osslsigncode hashes it, Microsoft's description of the format does not. The signature is
// the image's either way, and a byte changed in the gap is a change.
TEST_F(SignedSetupTest, AGapBetweenSectionsIsHashedAsTheSignerHashedIt) {
  const fs::path unsignedX86 = Work() / "x86.exe";
  const CliResult built = Sfxpack({"build", "--stub", StubX86().string(), "--run", "setup.exe",
                                   "--out", unsignedX86.string(), (s_folder / "in").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  const fs::path exe = Sign("sha256", unsignedX86);
  std::uint64_t gapAt = 0;
  {
    InputFile file(exe);
    const PeImage image = PeImage::Read(file, "executable");
    std::vector<FileRange> sections = AuthenticodeRanges(image, DigestLayout::kSections);
    std::sort(sections.begin() + 3, sections.end(),
              [](const FileRange& a, const FileRange& b) { return a.offset < b.offset; });
    for (std::size_t i = 3; i + 1 < sections.size() && gapAt == 0; ++i)
      if (sections[i].offset + sections[i].size < sections[i + 1].offset)
        gapAt = sections[i].offset + sections[i].size;
    ASSERT_NE(gapAt, 0u) << "no gap between the sections: the case shows nothing";
  }
  const SignatureCheck check = Check(exe);
  EXPECT_EQ(check.state, SignatureState::kIntact) << check.problem;
  std::string bytes = ReadFile(exe);
  bytes[gapAt] = static_cast<char>(bytes[gapAt] ^ 0x01);
  const fs::path changed = Work() / "gap-changed.exe";
  WriteFile(changed, bytes);
  EXPECT_EQ(Check(changed).state, SignatureState::kChangedAfterSigning);
  EXPECT_EQ(HexDigits(Check(changed).imageDigest), OsslsigncodeDigest(changed));
}

TEST_F(SignedSetupTest, BytesAppendedAfterTheCertificateTableChangeTheImage) {
  const fs::path exe = Work() / "appended.exe";
  WriteFile(exe, ReadFile(s_signed) + std::string(8, 'x'));
  EXPECT_EQ(Check(exe).state, SignatureState::kChangedAfterSigning);
}

// Where a row flips one byte of the signed setup.
struct FlipRow {
  std::string label;
  std::function<std::uint64_t(const PackedExe&, const PeImage&)> at;
};
std::ostream& operator<<(std::ostream& os, const FlipRow& r) { return os << r.label; }

std::uint64_t MiddleOf(const PackedExe& packed, std::uint16_t type) {
  for (const ResourceItem& item : packed.resources)
    if (!item.type.isName && item.type.number == type) return item.data.offset + item.data.size / 2;
  ADD_FAILURE() << "no resource of type " << type;
  return 0;
}

const FlipRow kFlipRows[] = {
    {"the version resource",
     [](const PackedExe& p, const PeImage&) { return MiddleOf(p, kRtVersion); }},
    {"the icon", [](const PackedExe& p, const PeImage&) { return MiddleOf(p, kRtIcon); }},
    {"the payload",
     [](const PackedExe& p, const PeImage&) {
       return p.zipData->data.offset + p.zipData->data.size / 2;
     }},
    // The second letter of the first section's name: the image still loads and reads.
    {"the section table",
     [](const PackedExe&, const PeImage& image) { return image.SectionTableOffset() + 1ull; }},
};

class FlippedSetupTest : public SignedSetupTest, public ::testing::WithParamInterface<FlipRow> {};

TEST_P(FlippedSetupTest, IsNamedChangedAfterSigning) {
  std::string bytes = ReadFile(s_signed);
  {
    InputFile file(s_signed);
    const PeImage image = PeImage::Read(file, "executable");
    const std::uint64_t at = GetParam().at(ReadPackedExe(file), image);
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  }
  const fs::path exe = Work() / "flipped.exe";
  WriteFile(exe, bytes);
  const SignatureCheck check = Check(exe);
  EXPECT_EQ(check.state, SignatureState::kChangedAfterSigning) << check.problem;
  // The digest the image has now is the one osslsigncode calculates.
  EXPECT_EQ(HexDigits(check.imageDigest), OsslsigncodeDigest(exe));
  EXPECT_NE(check.imageDigest, check.signedDigest.digest);
  // verify names it, under its code, and warns of the checksum the header still claims.
  const CliResult verified = Sfxpack({"verify", "--json", exe.string()});
  EXPECT_EQ(verified.code, 1) << verified.out;
  const auto report = nlohmann::json::parse(verified.out);
  bool named = false;
  for (const auto& problem : report["problems"])
    named = named || (problem["code"] == "changed-after-signing" &&
                      problem["text"].get<std::string>().starts_with("changed after signing"));
  EXPECT_TRUE(named) << verified.out;
  bool checksum = false;
  for (const auto& warning : report["warnings"])
    checksum = checksum || warning.get<std::string>().find("PE checksum") != std::string::npos;
  EXPECT_TRUE(checksum) << verified.out;
  const CliResult text = Sfxpack({"verify", exe.string()});
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.out.find(": changed after signing: the image's SHA-256 digest is "),
            std::string::npos)
      << text.out;
}

// The unchanged signed setup passes verify, with no warning of its checksum.
TEST_F(SignedSetupTest, VerifyPassesTheUnchangedSignedSetup) {
  const CliResult verified = Sfxpack({"verify", "--json", s_signed.string()});
  EXPECT_EQ(verified.code, 0) << verified.out;
  const auto report = nlohmann::json::parse(verified.out);
  EXPECT_EQ(report["problems"].size(), 0u) << verified.out;
  for (const auto& warning : report["warnings"])
    EXPECT_EQ(warning.get<std::string>().find("checksum"), std::string::npos) << warning;
}

INSTANTIATE_TEST_SUITE_P(Rows, FlippedSetupTest, ::testing::ValuesIn(kFlipRows));

}  // namespace
}  // namespace sfx::pack::test
