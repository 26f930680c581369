// Where the packer puts the section that holds the payload: on a file offset congruent to its
// address modulo the page, so that a loader maps it from the file instead of reading it into
// memory, for every kind of stub and for attach as for build; and what info and verify say
// about a packed file laid out the old way.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "packer/base/byte_io.h"
#include "packer/pe/pe_checksum.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
#include "packer/pe/pe_writer.h"
#include "packer/setup/packed_exe.h"
#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

std::span<std::uint8_t> View(std::string& bytes) {
  return std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
}

PeImage ImageOf(const fs::path& file) {
  InputFile in(file);
  return PeImage::Read(in, "output");
}

// A copy of stub with a certificate table at its end, as a signing tool leaves it.
fs::path SignedCopy(const fs::path& stub, const fs::path& at) {
  std::string bytes = ReadFile(stub);
  const PeImage image = ImageOf(stub);
  const auto certAt = static_cast<std::uint32_t>(bytes.size());
  bytes += std::string(64, 'c');
  PutU32(View(bytes), image.DirectoryOffset(pe::kDirSecurity), certAt);
  PutU32(View(bytes), image.DirectoryOffset(pe::kDirSecurity) + 4, 64);
  WriteFile(at, bytes);
  return at;
}

// A copy of stub whose resource directory is empty, as a stub built without resources.
fs::path BareCopy(const fs::path& stub, const fs::path& at) {
  std::string bytes = ReadFile(stub);
  const PeImage image = ImageOf(stub);
  PutU32(View(bytes), image.DirectoryOffset(pe::kDirResource), 0);
  PutU32(View(bytes), image.DirectoryOffset(pe::kDirResource) + 4, 0);
  WriteFile(at, bytes);
  return at;
}

// sfxpack build of a small folder with a payload of odd size into out, from stub.
void Build(const fs::path& work, const fs::path& stub, const fs::path& out) {
  WriteFile(work / "in" / "setup.exe", "MZ setup");
  WriteFile(work / "in" / "data.bin", std::string(70001, 'd'));
  const CliResult r = Sfxpack({"build", "--stub", stub.string(), "--run", "setup.exe", "--out",
                               out.string(), (work / "in").string()});
  ASSERT_EQ(r.code, 0) << r.err;
}

struct LayoutRow {
  std::string label;
  std::function<void(const fs::path& work, const fs::path& out)> make;
  bool honest = true;  // false: a payload that is no archive, which verify would name
};
std::ostream& operator<<(std::ostream& os, const LayoutRow& r) { return os << r.label; }

class PayloadLayoutTest : public PackerTest, public ::testing::WithParamInterface<LayoutRow> {};

TEST_P(PayloadLayoutTest, PayloadSectionIsPageCongruentAndTheImageStaysWhole) {
  const fs::path out = Work() / "out.exe";
  GetParam().make(Work(), out);
  InputFile in(out);
  const PackedExe packed = ReadPackedExe(in);
  ASSERT_TRUE(packed.payloadSection.has_value());
  const PeSection& s = packed.sections[*packed.payloadSection];
  EXPECT_EQ(s.rawOffset % pe::kPageSize, s.virtualAddress % pe::kPageSize)
      << s.name << " at file offset " << s.rawOffset << ", address " << s.virtualAddress;

  // Padding before it is less than a page: the file holds nothing but it in that gap.
  std::uint64_t before = ImageOf(out).SizeOfHeaders();
  for (const PeSection& other : packed.sections)
    if (other.rawSize != 0 && other.rawOffset < s.rawOffset)
      before = std::max<std::uint64_t>(before, other.rawOffset + other.rawSize);
  EXPECT_LT(s.rawOffset - before, pe::kPageSize);
  const std::string bytes = ReadFile(out);
  EXPECT_EQ(bytes.substr(before, s.rawOffset - before), std::string(s.rawOffset - before, '\0'));

  // Size of image, file size and checksum follow from the new layout.
  const PeImage image = ImageOf(out);
  const PeSection& last = image.Sections().back();
  const ByteReader h(image.Headers(), "headers");
  EXPECT_EQ(h.U32(image.OptionalHeaderOffset() + pe::opt::kSizeOfImage),
            AlignUp(last.virtualAddress + last.virtualSize, image.SectionAlignment()));
  EXPECT_EQ(bytes.size(), last.rawOffset + last.rawSize);
  std::string zeroed = bytes;
  PutU32(View(zeroed), image.OptionalHeaderOffset() + pe::opt::kCheckSum, 0);
  PeChecksum sum;
  sum.Add(View(zeroed));
  EXPECT_EQ(h.U32(image.OptionalHeaderOffset() + pe::opt::kCheckSum), sum.Finish(bytes.size()));

  // The payload reads back from where the section now lies.
  if (!GetParam().honest) return;
  const CliResult verify = Sfxpack({"verify", out.string()});
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_EQ(verify.err, "");
}

INSTANTIATE_TEST_SUITE_P(Stubs, PayloadLayoutTest,
                         ::testing::Values(LayoutRow{"X86",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       Build(w, StubX86(), o);
                                                     }},
                                           LayoutRow{"X64",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       Build(w, StubX64(), o);
                                                     }},
                                           LayoutRow{"ResourcesLast",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       Build(w, StubRsrcLast(), o);
                                                     }},
                                           LayoutRow{"SignedResourcesLast",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       Build(w,
                                                             SignedCopy(StubRsrcLast(),
                                                                        w / "signed.exe"),
                                                             o);
                                                     }},
                                           // Not a launcher stub any more (its mark went with its
                                           // resources): the writer alone.
                                           LayoutRow{"WithoutResources",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       ResourceItem zip;
                                                       zip.type = ResourceId::Number(10);
                                                       zip.name = ResourceId::Name(u"SFXZIPDATA");
                                                       zip.data.bytes.assign(3001, 'z');
                                                       zip.data.size = zip.data.bytes.size();
                                                       WritePeWithResources(
                                                           BareCopy(StubX64(), w / "bare.exe"),
                                                           {zip}, o, {});
                                                     },
                                                     false},
                                           LayoutRow{"Repacked",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       Build(w, StubX86(), w / "first.exe");
                                                       Build(w, w / "first.exe", o);
                                                     }},
                                           LayoutRow{"Attach",
                                                     [](const fs::path& w, const fs::path& o) {
                                                       WriteFile(w / "record.bin",
                                                                 std::string(2096, '\0'));
                                                       WriteFile(w / "zipdata.bin",
                                                                 std::string(5003, 'z'));
                                                       const CliResult r = Sfxpack(
                                                           {"attach", "--stub",
                                                            StubRsrcLast().string(), "--record",
                                                            (w / "record.bin").string(),
                                                            "--zipdata",
                                                            (w / "zipdata.bin").string(), "--out",
                                                            o.string()});
                                                       ASSERT_EQ(r.code, 0) << r.err;
                                                     },
                                                     false}),
                         [](const auto& info) { return info.param.label; });

TEST_F(PackerTest, StubsLastResourceSectionMovesToAPageBoundaryInPlace) {
  const PeImage stub = ImageOf(StubRsrcLast());
  const PeSection& old = stub.Sections().back();
  ASSERT_EQ(old.name, ".rsrc");
  ASSERT_NE(old.rawOffset % pe::kPageSize, old.virtualAddress % pe::kPageSize)
      << "the fixture's resource section is already congruent";
  const fs::path out = Work() / "out.exe";
  Build(Work(), StubRsrcLast(), out);
  const PeImage packed = ImageOf(out);
  ASSERT_EQ(packed.Sections().size(), stub.Sections().size());
  const PeSection& moved = packed.Sections().back();
  EXPECT_EQ(moved.virtualAddress, old.virtualAddress);
  EXPECT_GT(moved.rawOffset, old.rawOffset);
  EXPECT_EQ(moved.rawOffset % pe::kPageSize, moved.virtualAddress % pe::kPageSize);
  // Everything the stub holds before its resources is there unchanged.
  const std::string a = ReadFile(StubRsrcLast()), b = ReadFile(out);
  EXPECT_EQ(b.substr(stub.SizeOfHeaders(), old.rawOffset - stub.SizeOfHeaders()),
            a.substr(stub.SizeOfHeaders(), old.rawOffset - stub.SizeOfHeaders()));
}

// A packed file as an earlier packer wrote it: the last section's bytes moved one file
// alignment further, its header following them, so the tree still reads but the section is
// no longer on the page's rhythm.
void ShiftLastSection(const fs::path& file) {
  std::string bytes = ReadFile(file);
  const PeImage image = ImageOf(file);
  const std::uint32_t at =
      image.SectionTableOffset() +
      static_cast<std::uint32_t>(image.Sections().size() - 1) * pe::section::kSize;
  const PeSection& last = image.Sections().back();
  bytes.insert(last.rawOffset, std::string(image.FileAlignment(), '\0'));
  PutU32(View(bytes), at + pe::section::kPointerToRawData, last.rawOffset + image.FileAlignment());
  WriteFile(file, bytes);
}

TEST_F(PackerTest, VerifyWarnsOfAPayloadSectionOffThePageAndInfoShowsIt) {
  const fs::path good = Work() / "good.exe", shifted = Work() / "shifted.exe";
  Build(Work(), StubX86(), good);
  fs::copy_file(good, shifted);
  ShiftLastSection(shifted);

  const CliResult goodVerify = Sfxpack({"verify", good.string()});
  EXPECT_EQ(goodVerify.code, 0);
  EXPECT_EQ(goodVerify.err, "");
  const CliResult v = Sfxpack({"verify", shifted.string()});
  EXPECT_EQ(v.code, 0) << "a warning, not a failure: " << v.out;
  EXPECT_NE(v.out.find(": OK ("), std::string::npos) << v.out;
  EXPECT_NE(v.err.find("warning: the payload's section .rsrc starts at a file offset that is not "
                       "congruent to its address modulo 4096"),
            std::string::npos)
      << v.err;

  const CliResult goodInfo = Sfxpack({"info", good.string()});
  const CliResult info = Sfxpack({"info", shifted.string()});
  EXPECT_NE(goodInfo.out.find("  payload, page-congruent\n"), std::string::npos) << goodInfo.out;
  EXPECT_NE(info.out.find("  payload, NOT page-congruent\n"), std::string::npos) << info.out;
  const nlohmann::json sections =
      nlohmann::json::parse(Sfxpack({"info", "--json", shifted.string()}).out)["sections"];
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(sections.back()["name"], ".rsrc");
  EXPECT_EQ(sections.back()["payload"], true);
  EXPECT_EQ(sections.back()["pageCongruent"], false);
  EXPECT_EQ(sections.back()["rawOffset"], ImageOf(shifted).Sections().back().rawOffset);
}

}  // namespace
}  // namespace sfx::pack::test
