// The PE resource writer over the two test stubs (PE32 and PE32+): what the output holds
// read back with the packer's own reader, what stays as the stub had it, a signature that
// goes, re-packing, and one row per malformed stub with the reason it is refused.
#include "packer/pe/pe_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "packer/base/byte_io.h"
#include "packer/base/error.h"
#include "packer/pe/pe_checksum.h"
#include "packer/pe/pe_format.h"
#include "packer/pe/pe_image.h"
#include "packer_fixture.h"
#include "support/failure_text.h"

namespace sfx::pack::test {
namespace {

// type 10 is RT_RCDATA. The size is a field of its own beside the bytes and has to be set to match
// them.
ResourceItem Memory(const char16_t* name, const std::string& bytes) {
  ResourceItem item;
  item.type = ResourceId::Number(10);
  item.name = ResourceId::Name(name);
  item.data.bytes.assign(bytes.begin(), bytes.end());
  item.data.size = bytes.size();
  return item;
}

// The item holds the path and not the contents. The size is taken here, so the file must exist
// already and keep its length until the writer has copied it.
ResourceItem FromFile(const char16_t* name, const fs::path& file) {
  ResourceItem item;
  item.type = ResourceId::Number(10);
  item.name = ResourceId::Name(name);
  item.data.where = ResourceData::Where::kFile;
  item.data.file = file;
  item.data.size = fs::file_size(file);
  return item;
}

// The offset counts from the start of the file the item was read from, so file must be that same
// file. An item made by Memory or FromFile does not fit here.
std::string Bytes(const fs::path& file, const ResourceItem& item) {
  const std::string all = ReadFile(file);
  return all.substr(item.data.offset, item.data.size);
}

struct Resources {
  PeImage image;
  std::vector<ResourceItem> items;
};
Resources Read(const fs::path& file) {
  InputFile in(file);
  PeImage image = PeImage::Read(in, "output");
  // The items have to be read before the image is moved into the result below, since ReadResources
  // needs it intact.
  std::vector<ResourceItem> items = ReadResources(image, file, in, "output");
  return Resources{std::move(image), std::move(items)};
}

// The result refers into r.items, so r must outlive it. Throwing on a missing resource ends the
// test with the type and name in the message, where a null pointer would crash it.
const ResourceItem& Find(const Resources& r, ResourceId type, ResourceId name) {
  const ResourceItem* item = FindResource(r.items, type, name);
  if (!item) throw std::runtime_error("resource " + type.Show() + "/" + name.Show() + " missing");
  return *item;
}

// The parameter picks the stub, so each TEST_P below runs once on the 32-bit and once on the
// 64-bit executable.
class PeWriterTest : public PackerTest, public ::testing::WithParamInterface<std::string> {
 protected:
  fs::path Stub() const { return GetParam() == "x86" ? StubX86() : StubX64(); }
  std::vector<std::string> warnings;
  PeWriteOptions Options() {
    PeWriteOptions o;
    // The writer's warnings are gathered in the fixture, where a test can compare them. The lambda
    // holds this, so the options must not be used after the test has ended.
    o.warn = [this](const std::string& w) { warnings.push_back(w); };
    return o;
  }
};

TEST_P(PeWriterTest, AddsResourcesAndKeepsTheStubs) {
  // The different bytes at the tail would show a payload that lost its end, which a run of one
  // letter could hide.
  WriteFile(Work() / "payload.bin", std::string(100000, 'p') + "end");
  const fs::path out = Work() / "out.exe";
  WritePeWithResources(Stub(),
                       {Memory(u"SFXRECORD", std::string(2096, 'r')),
                        FromFile(u"SFXZIPDATA", Work() / "payload.bin")},
                       out, Options());
  // Silence matters here: it means that the resource section was replaced in place and that no
  // signature had to go.
  EXPECT_EQ(warnings, std::vector<std::string>{});

  const Resources stub = Read(Stub());
  const Resources packed = Read(out);
  EXPECT_EQ(packed.image.IsPe32Plus(), GetParam() == "x64");
  // type 24 is RT_MANIFEST. Its bytes and its language must both come through, although the
  // resource tree around it is written anew.
  const ResourceItem& manifest = Find(stub, ResourceId::Number(24), ResourceId::Number(1));
  EXPECT_EQ(Bytes(out, Find(packed, ResourceId::Number(24), ResourceId::Number(1))),
            Bytes(Stub(), manifest));
  EXPECT_EQ(Find(packed, ResourceId::Number(24), ResourceId::Number(1)).language,
            manifest.language);
  EXPECT_EQ(Bytes(out, Find(packed, ResourceId::Number(10), ResourceId::Name(u"SFXRECORD"))),
            std::string(2096, 'r'));
  EXPECT_EQ(Bytes(out, Find(packed, ResourceId::Number(10), ResourceId::Name(u"SFXZIPDATA"))),
            ReadFile(Work() / "payload.bin"));
  EXPECT_EQ(packed.items.size(), stub.items.size() + 2);

  // The stub's sections are there with the same bytes, those after its resource section
  // moved down into its place; the tree lives in the one resource section, the last.
  const std::string stubBytes = ReadFile(Stub()), outBytes = ReadFile(out);
  std::vector<std::string> stubNames, packedNames;
  for (const PeSection& s : stub.image.Sections()) stubNames.push_back(s.name);
  for (const PeSection& s : packed.image.Sections()) packedNames.push_back(s.name);
  // This builds the expected order from the stub's own: .text, .rsrc, .reloc, for example, turns
  // into .text, .reloc, .rsrc.
  std::erase(stubNames, ".rsrc");
  stubNames.push_back(".rsrc");
  EXPECT_EQ(packedNames, stubNames);
  EXPECT_EQ(packed.image.Sections().back().virtualAddress,
            packed.image.Directory(pe::kDirResource).address);
  // The loop stops short of the last section, which holds the new tree and so has no counterpart
  // to compare with. The others are matched by name, because their position may have changed.
  for (std::size_t i = 0; i + 1 < packed.image.Sections().size(); ++i) {
    const PeSection& s = packed.image.Sections()[i];
    const PeSection& was = *std::find_if(stub.image.Sections().begin(), stub.image.Sections().end(),
                                         [&](const PeSection& t) { return t.name == s.name; });
    EXPECT_EQ(outBytes.substr(s.rawOffset, s.rawSize), stubBytes.substr(was.rawOffset, was.rawSize))
        << s.name;
    EXPECT_EQ(s.virtualSize, was.virtualSize) << s.name;
    // A section starts where the one before it ends, rounded up to the alignment. One at 0x1000 of
    // size 0x1234 ends at 0x2234, so with an alignment of 0x1000 the next starts at 0x3000.
    if (i > 0) {
      const PeSection& before = packed.image.Sections()[i - 1];
      EXPECT_EQ(s.virtualAddress, AlignUp(before.virtualAddress + before.virtualSize,
                                          packed.image.SectionAlignment()))
          << s.name << " does not follow " << before.name;
    }
  }
  // The relocations moved with their section.
  const PeDirectory relocs = packed.image.Directory(pe::kDirBaseReloc);
  const PeDirectory stubRelocs = stub.image.Directory(pe::kDirBaseReloc);
  // Without relocations in the stub the comparisons below would match nothing with nothing and
  // still pass.
  ASSERT_NE(stubRelocs.size, 0u);
  EXPECT_EQ(relocs.size, stubRelocs.size);
  // The bytes stay equal although the section moved, because relocation blocks hold the addresses
  // of the pages they fix up and not their own.
  EXPECT_EQ(outBytes.substr(*packed.image.FileOffsetOf(relocs.address, relocs.size), relocs.size),
            stubBytes.substr(*stub.image.FileOffsetOf(stubRelocs.address, stubRelocs.size),
                             stubRelocs.size));
  const PeSection& last = packed.image.Sections().back();
  const ByteReader h(packed.image.Headers(), "headers");
  // SizeOfImage has to cover the last section rounded up to the alignment, and the file has to end
  // with that section's raw data, with nothing behind it.
  EXPECT_EQ(h.U32(packed.image.OptionalHeaderOffset() + pe::opt::kSizeOfImage),
            AlignUp(last.virtualAddress + last.virtualSize, packed.image.SectionAlignment()));
  EXPECT_EQ(outBytes.size(), last.rawOffset + last.rawSize);
}

TEST_P(PeWriterTest, RepackingReplacesOurResourcesInPlace) {
  // Both payloads are 5000 bytes long, and "old" and "new" are equally long too. That is what lets
  // the test demand the same file size after the second packing.
  WriteFile(Work() / "one.bin", std::string(5000, '1'));
  WriteFile(Work() / "two.bin", std::string(5000, '2'));
  const fs::path first = Work() / "first.exe", second = Work() / "second.exe";
  WritePeWithResources(Stub(),
                       {Memory(u"SFXRECORD", "old"), FromFile(u"SFXZIPDATA", Work() / "one.bin")},
                       first, Options());
  // The lower-case name has to replace the stored SFXRECORD. If names were compared as written, a
  // second record would appear and the count of items below would differ.
  WritePeWithResources(first,
                       {Memory(u"sfxrecord", "new"), FromFile(u"SFXZIPDATA", Work() / "two.bin")},
                       second, Options());
  const Resources a = Read(first), b = Read(second);
  EXPECT_EQ(b.image.Sections().size(), a.image.Sections().size());
  EXPECT_EQ(b.items.size(), a.items.size());
  EXPECT_EQ(Bytes(second, Find(b, ResourceId::Number(10), ResourceId::Name(u"SFXRECORD"))), "new");
  EXPECT_EQ(Bytes(second, Find(b, ResourceId::Number(10), ResourceId::Name(u"SFXZIPDATA"))),
            std::string(5000, '2'));
  EXPECT_EQ(fs::file_size(second), fs::file_size(first));
}

// A stub with a certificate table at its end, as a signing tool leaves it.
fs::path SignedCopy(const fs::path& stub, const fs::path& at, const std::string& certificate) {
  std::string bytes = ReadFile(stub);
  InputFile in(stub);
  const PeImage image = PeImage::Read(in, "stub");
  // The offset is taken before the certificate is appended. Unlike the other directories, the
  // security directory holds a file offset and not an address in the loaded image, so the old file
  // size is the right value.
  const std::uint32_t certAt = static_cast<std::uint32_t>(bytes.size());
  bytes += certificate;
  // The view is made after the append, since growing the string may move its storage and leave an
  // older view dangling.
  std::span<std::uint8_t> view(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
  PutU32(view, image.DirectoryOffset(pe::kDirSecurity), certAt);
  PutU32(view, image.DirectoryOffset(pe::kDirSecurity) + 4,
         static_cast<std::uint32_t>(certificate.size()));
  WriteFile(at, bytes);
  return at;
}

TEST_P(PeWriterTest, SignatureOfTheStubIsRemovedWithAWarning) {
  const std::string certificate = "CERTIFICATE-TABLE-" + std::string(46, 'c');  // 64 bytes
  const fs::path stub = SignedCopy(Stub(), Work() / "signed.exe", certificate);
  const fs::path out = Work() / "out.exe";
  WritePeWithResources(stub, {Memory(u"SFXRECORD", "r")}, out, Options());
  // ASSERT stops the test here, as the next line would index an empty vector if no warning came.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("signature is removed"), std::string::npos) << warnings[0];
  const Resources packed = Read(out);
  EXPECT_EQ(packed.image.Directory(pe::kDirSecurity).address, 0u);
  EXPECT_EQ(packed.image.Directory(pe::kDirSecurity).size, 0u);
  // Clearing the directory entry is not enough: the certificate's bytes have to be gone from the
  // file as well.
  EXPECT_EQ(ReadFile(out).find("CERTIFICATE-TABLE-"), std::string::npos);
}

TEST_P(PeWriterTest, StubWithoutResourcesGetsOneResourceSection) {
  std::string bytes = ReadFile(Stub());
  {
    InputFile in(Stub());
    const PeImage image = PeImage::Read(in, "stub");
    std::span<std::uint8_t> view(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
    // This clears the directory entry alone; the section .rsrc and its bytes stay in the file. The
    // stub then counts as having no resources, yet already has a section of that name.
    PutU32(view, image.DirectoryOffset(pe::kDirResource), 0);
    PutU32(view, image.DirectoryOffset(pe::kDirResource) + 4, 0);
  }
  WriteFile(Work() / "bare.exe", bytes);
  const fs::path out = Work() / "out.exe";
  WritePeWithResources(Work() / "bare.exe", {Memory(u"SFXRECORD", "record")}, out, Options());
  const Resources packed = Read(out);
  // The one item is the new record. The stub's former resources are not picked up from the old
  // section, since nothing in the headers leads to them any more.
  ASSERT_EQ(packed.items.size(), 1u);
  EXPECT_EQ(Bytes(out, packed.items[0]), "record");
  std::vector<std::string> names;
  for (const PeSection& s : packed.image.Sections()) names.push_back(s.name);
  EXPECT_EQ(std::count(names.begin(), names.end(), ".rsrc"), 1) << ::testing::PrintToString(names);
  EXPECT_EQ(names.back(), ".rsrc");
}

INSTANTIATE_TEST_SUITE_P(Stubs, PeWriterTest, ::testing::Values("x86", "x64"),
                         [](const auto& info) { return info.param; });

TEST_F(PackerTest, ImageOfAGigabyteIsRefusedForThe32BitStub) {
  const fs::path big = Work() / "big.bin";
  // resize_file needs a file that exists, so an empty one is created first.
  std::ofstream(big).close();
  fs::resize_file(big, 1ull << 30);  // sparse: nothing is read before the refusal
  PeWriteOptions options;
  // The hint is supplied by the caller and has to appear word for word after the colon in the
  // error text.
  options.largeImageHint = "use the x64 stub (--x64)";
  const std::string text = sfx::test::FailureText([&] {
    WritePeWithResources(StubX86(), {FromFile(u"SFXZIPDATA", big)}, Work() / "out.exe", options);
  });
  EXPECT_NE(
      text.find("a 32-bit stub cannot load an image of 1 GiB or more: use the x64 stub (--x64)"),
      std::string::npos)
      << text;
  // The refusal must leave no output behind, not even an empty file.
  EXPECT_FALSE(fs::exists(Work() / "out.exe"));
}

// Malformed stubs: each row damages a copy of the x86 stub in one place.
struct StubDamage {
  std::string label;
  // The image is parsed from the intact stub, so a row can look up offsets in it while it damages
  // the bytes. It does not reflect the damage.
  std::function<void(std::string& bytes, const PeImage& image)> damage;
  std::string message;
};
std::ostream& operator<<(std::ostream& os, const StubDamage& d) { return os << d.label; }

// The span points into the string's storage and is void once the string grows. The rows therefore
// make a new one for each write.
std::span<std::uint8_t> View(std::string& bytes) {
  return std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
}
std::uint32_t U32At(const std::string& bytes, std::uint64_t at) {
  return ByteReader(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                    "test")
      .U32(at);
}
// The 16 bytes asked for are the header of the root table; the offset is in the file, not in the
// loaded image.
std::uint64_t ResourceRoot(const PeImage& image) {
  return *image.FileOffsetOf(image.Directory(pe::kDirResource).address, 16);
}

class StubDamageTest : public PackerTest, public ::testing::WithParamInterface<StubDamage> {};

TEST_P(StubDamageTest, IsRefusedWithTheReason) {
  std::string bytes = ReadFile(StubX86());
  {
    InputFile in(StubX86());
    GetParam().damage(bytes, PeImage::Read(in, "stub"));
  }
  WriteFile(Work() / "stub.exe", bytes);
  WriteFile(Work() / "in" / "setup.exe", "MZ");
  const fs::path out = Work() / "out" / "Setup.exe";
  fs::create_directories(out.parent_path());
  // The whole command is run here, not just the writer, so the row also covers the exit code and
  // the output folder, which must stay empty after a refusal.
  const CliResult r = Sfxpack({"build", "--stub", (Work() / "stub.exe").string(), "--run",
                               "setup.exe", "--out", out.string(), (Work() / "in").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(FilesIn(out.parent_path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StubDamageTest,
    ::testing::Values(
        StubDamage{"CutShort", [](std::string& b, const PeImage&) { b.resize(700); },
                   "headers of the stub are cut short"},
        StubDamage{"NoMz", [](std::string& b, const PeImage&) { b[0] = 'X'; }, "no MZ header"},
        StubDamage{"LfanewPastTheEnd",
                   [](std::string& b, const PeImage&) {
                     // The offset lies close to 2^32: adding 0x100 to it in 32 bits would wrap to
                     // 0, so the reader's bounds check must not be done in that width.
                     PutU32(View(b), pe::kDosLfanewOffset, 0xFFFFFF00u);
                   },
                   "no PE signature"},
        StubDamage{"UnknownOptionalHeader",
                   [](std::string& b, const PeImage& i) {
                     // The two known kinds are 0x10B for PE32 and 0x20B for PE32+, and this value
                     // is neither.
                     PutU16(View(b), i.OptionalHeaderOffset(), 0x999);
                   },
                   "optional header of unknown kind"},
        StubDamage{"SectionOutsideTheFile",
                   [](std::string& b, const PeImage& i) {
                     // The raw data of the first section now starts exactly at the end of the
                     // file, so its first byte is already outside.
                     PutU32(View(b), i.SectionTableOffset() + pe::section::kPointerToRawData,
                            static_cast<std::uint32_t>(b.size()));
                   },
                   "lies outside the file"},
        StubDamage{"ResourceTableLoop",
                   [](std::string& b, const PeImage& i) {
                     // The first entry follows the table header, and its second field is at +4.
                     // The high bit marks a subtable and the offset 0 is the root itself, so the
                     // tree leads back to its start and a limit on the depth has to end the walk.
                     PutU32(View(b), ResourceRoot(i) + pe::rsrc::kTableSize + 4,
                            pe::rsrc::kHighBit);
                   },
                   "nested too deep"},
        StubDamage{"ResourceDataOutsideTheFile",
                   [](std::string& b, const PeImage& i) {
                     const std::uint64_t root = ResourceRoot(i);
                     std::uint64_t at = root;
                     // The walk follows the first entry through type, name and language. Offsets
                     // count from the root, not from the current table, and the high bit is masked
                     // off. After three steps, at is the data entry, whose first field is the
                     // address of the data.
                     for (int level = 0; level < 3; ++level)
                       at = root + (U32At(b, at + pe::rsrc::kTableSize + 4) & ~pe::rsrc::kHighBit);
                     PutU32(View(b), at, 0x7FFFFFF0u);
                   },
                   "has its data outside the file"},
        StubDamage{"ResourceOffsetOutsideTheSection",
                   [](std::string& b, const PeImage& i) {
                     PutU32(View(b), ResourceRoot(i) + pe::rsrc::kTableSize + 4,
                            pe::rsrc::kHighBit | 0x7FFFFF00u);
                   },
                   "points outside its sections"},
        StubDamage{"NoRoomForASection",
                   [](std::string& b, const PeImage& i) {
                     // Bytes after the sections: the section is appended, in a new slot.
                     b += std::string(100, 'o');
                     // The slot is the one right behind the last section header. Filled with 0xFF
                     // it no longer looks free, so the new header has nowhere to go.
                     const std::size_t slot =
                         i.SectionTableOffset() + i.Sections().size() * pe::section::kSize;
                     std::fill(b.begin() + slot, b.begin() + slot + pe::section::kSize, '\xFF');
                   },
                   "no room for another section"}),
    [](const auto& info) { return info.param.label; });

// Stubs whose relocation section the packer must not move: each row makes something else
// depend on where it lies (or adds bytes after the sections). The new resource section is
// appended instead, the old one kept under another name, with a warning, and the result reads.
struct KeptLayout {
  std::string label;
  std::function<void(std::string& bytes, const PeImage& image)> change;
};
std::ostream& operator<<(std::ostream& os, const KeptLayout& k) { return os << k.label; }

// The reference points into image, which must outlive it.
const PeSection& Named(const PeImage& image, const std::string& name) {
  for (const PeSection& s : image.Sections())
    if (s.name == name) return s;
  throw std::runtime_error("no section " + name);
}

class KeptLayoutTest : public PackerTest, public ::testing::WithParamInterface<KeptLayout> {};

TEST_P(KeptLayoutTest, ResourceSectionIsAppendedAndTheOldOneKept) {
  std::string bytes = ReadFile(StubX86());
  {
    InputFile in(StubX86());
    GetParam().change(bytes, PeImage::Read(in, "stub"));
  }
  WriteFile(Work() / "stub.exe", bytes);
  std::vector<std::string> warnings;
  PeWriteOptions options;
  options.warn = [&](const std::string& w) { warnings.push_back(w); };
  const fs::path out = Work() / "out.exe";
  WritePeWithResources(Work() / "stub.exe", {Memory(u"SFXRECORD", "record")}, out, options);
  // The comparison is with the full list, so a second warning would fail the row as well.
  EXPECT_EQ(warnings, std::vector<std::string>{"the stub's section .rsrc cannot be replaced in "
                                               "place; it stays in the file as .oldrsrc"});
  const Resources packed = Read(out);
  const PeSection& last = packed.image.Sections().back();
  EXPECT_EQ(last.name, ".rsrc");
  EXPECT_EQ(last.virtualAddress, packed.image.Directory(pe::kDirResource).address);
  EXPECT_EQ(Bytes(out, Find(packed, ResourceId::Number(10), ResourceId::Name(u"SFXRECORD"))),
            "record");
  // Everything of the stub stays where it was, the relocations and any trailing bytes too.
  const std::uint64_t from = packed.image.SizeOfHeaders();
  EXPECT_EQ(ReadFile(out).substr(from, bytes.size() - from), bytes.substr(from));
  // The temporary that Read returns lives until the comparison is done, so the reference Named
  // gives into it still holds.
  EXPECT_EQ(Named(packed.image, ".oldrsrc").rawOffset,
            Named(Read(Work() / "stub.exe").image, ".rsrc").rawOffset);
}

// In the first three rows, moving .reloc down would break an address that points into it, or
// moving .rsrc would break one that is fixed up there. In the last, the bytes behind the sections
// stand in the way.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeptLayoutTest,
    ::testing::Values(
        KeptLayout{"DirectoryInRelocations",
                   [](std::string& b, const PeImage& i) {
                     // Entry 6 of the data directories is the debug directory, and 28 is the size
                     // of one record in it. Its address now lies inside .reloc, so that section
                     // has to stay.
                     const std::uint32_t debug = 6;
                     PutU32(View(b), i.DirectoryOffset(debug), Named(i, ".reloc").virtualAddress);
                     PutU32(View(b), i.DirectoryOffset(debug) + 4, 28);
                   }},
        KeptLayout{"RelocationsFixUpResources",
                   [](std::string& b, const PeImage& i) {
                     // The first relocation block is made to fix up the page where .rsrc starts.
                     // If other data took that place, the loader would alter it.
                     const auto at = *i.FileOffsetOf(i.Directory(pe::kDirBaseReloc).address, 8);
                     PutU32(View(b), at + pe::reloc::kPageRva, Named(i, ".rsrc").virtualAddress);
                   }},
        KeptLayout{"EntryPointInRelocations",
                   [](std::string& b, const PeImage& i) {
                     // The entry point is an address in the optional header, here 16 bytes into
                     // .reloc. Moving the section would leave it pointing at other bytes.
                     PutU32(View(b), i.OptionalHeaderOffset() + pe::opt::kAddressOfEntryPoint,
                            Named(i, ".reloc").virtualAddress + 16);
                   }},
        KeptLayout{"BytesAfterTheSections",
                   [](std::string& b, const PeImage&) { b += std::string(100, 'o'); }}),
    [](const auto& info) { return info.param.label; });

// The checksum as the format defines it, one word at a time with the carry folded at once.
std::uint32_t ChecksumByWords(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // Words are little-endian, and a last odd byte counts as a word whose high byte is 0.
    sum += bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    // One fold is enough: the largest sum is 0xFFFF + 0xFFFF = 0x1FFFE, which folds to 0xFFFE + 1
    // = 0xFFFF, so sum fits in 16 bits again before the next word.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(bytes.size());
}

// However the bytes come in pieces (odd ones split a word), the sum is the format's: bytes of
// 0xFF make every word carry.
TEST(PeChecksumTest, EqualsTheWordByWordSumInAnyPieces) {
  // The length is odd, so the last word is incomplete. The generator starts from a fixed seed and
  // its unsigned arithmetic wraps, so the bytes are the same in each run.
  std::vector<std::uint8_t> random(4099);
  std::uint32_t x = 7;
  for (std::uint8_t& b : random)
    b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {}, {0x01}, {0xFF, 0xFF, 0xFF, 0xFF}, std::vector<std::uint8_t>(4097, 0xFF), random};
  for (const auto& bytes : inputs)
    for (const std::size_t piece : {1, 3, 8, 9, 4096, 100000}) {
      // Pieces of 1, 3 and 9 bytes end in the middle of a word, so the sum has to remember which
      // half comes next. The piece of 100000 is longer than the inputs and passes each in one
      // call.
      PeChecksum sum;
      for (std::size_t at = 0; at < bytes.size(); at += piece)
        sum.Add(std::span(bytes).subspan(at, std::min(piece, bytes.size() - at)));
      EXPECT_EQ(sum.Finish(bytes.size()), ChecksumByWords(bytes))
          << bytes.size() << " bytes in pieces of " << piece;
    }
  PeChecksum carried;
  carried.Add(inputs[2]);
  // This number is worked out by hand, so it does not depend on ChecksumByWords: two words of
  // 0xFFFF add up to 0x1FFFE, fold to 0xFFFF, and the length 4 is added.
  EXPECT_EQ(carried.Finish(4), 0xFFFFu + 4);
}

}  // namespace
}  // namespace sfx::pack::test
