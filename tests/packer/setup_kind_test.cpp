// --setup-kind auto over run files: a real NSIS installer and real Windows Installer packages,
// an Inno Setup setup and a Burn bundle laid out as their loaders read them, each whole,
// damaged and renamed, and a plain program. A kind is told by its format's marker, never by
// the name alone; a damaged setup and one of no known kind are refused with one line.
#include "packer/setup/setup_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "format/failure.h"
#include "packer/base/error.h"
#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Change = std::function<void(Bytes&)>;

fs::path Fixture(const std::string& name) { return fs::path(SFX_TEST_SETUP_KINDS) / name; }

std::uint32_t U32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::size_t Find(const Bytes& b, const std::string& needle) {
  const auto at =
      std::search(b.begin(), b.end(), needle.begin(), needle.end(),
                  [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); });
  if (at == b.end()) ADD_FAILURE() << "the fixture lacks \"" << needle << '"';
  return static_cast<std::size_t>(at - b.begin());
}

Change CutTo(std::size_t size) {
  return [size](Bytes& b) { b.resize(std::min(size, b.size())); };
}
Change CutBy(std::size_t n) {
  return [n](Bytes& b) { b.resize(b.size() - n); };
}
// Flips a byte n bytes after the first place needle is found.
Change FlipAfter(std::string needle, std::size_t n) {
  return [needle, n](Bytes& b) { b[Find(b, needle) + n] ^= 0x5A; };
}
// The class (CLSID) of a compound file's root storage, as an installer database's first
// byte reads: 0x84 database, 0x86 patch; 0 none.
Change RootClass(std::uint8_t first) {
  return [first](Bytes& b) {
    const std::size_t shift = b[0x1E];
    const std::size_t root = (U32At(b, 0x30) + 1) << shift;
    if (first == 0)
      std::fill(b.begin() + root + 0x50, b.begin() + root + 0x60, 0);
    else
      b[root + 0x50] = first;
  };
}

struct KindRow {
  const char* label;
  const char* fixture;
  const char* name;  // the run file's name in the archive
  Change change;     // null: the fixture as made
  std::optional<SetupKind> kind;
  // The finding's evidence, or the refusal's line, contains this.
  std::string says;
};
std::ostream& operator<<(std::ostream& os, const KindRow& r) { return os << r.label; }

constexpr const char* kNoKind =
    "is none of the setups --setup-kind auto knows (NSIS, Inno Setup, WiX Burn bundle, Windows "
    "Installer package); give --setup-kind nsis, inno, burn, msi, or --quiet-switch, "
    "--pass-arguments and --exit-code";

class SetupKindTest : public PackerTest, public testing::WithParamInterface<KindRow> {};

TEST_P(SetupKindTest, AutoTellsTheKindOrRefusesInOneLine) {
  const KindRow& row = GetParam();
  Bytes bytes = ReadBytes(Fixture(row.fixture));
  ASSERT_FALSE(bytes.empty());
  if (row.change) row.change(bytes);
  const fs::path file = Work() / row.name;
  WriteFile(file, std::string(bytes.begin(), bytes.end()));
  try {
    const SetupKindFinding found = DetectSetupKind(file, row.name);
    ASSERT_TRUE(row.kind) << "found " << TraitsOf(found.kind).name << ": " << found.evidence;
    EXPECT_EQ(TraitsOf(found.kind).name, TraitsOf(*row.kind).name) << found.evidence;
    EXPECT_NE(found.evidence.find(row.says), std::string::npos) << found.evidence;
  } catch (const Failure& failure) {
    const std::string message = MessageOf(failure);
    ASSERT_FALSE(row.kind) << message;
    EXPECT_NE(message.find(row.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(message.rfind("run file " + std::string(row.name) + " ", 0), 0u) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SetupKindTest,
    testing::Values(
        // Each kind as its maker made it.
        KindRow{"Nsis", "nsis-setup.exe", "setup.exe", nullptr, SetupKind::kNsis,
                "NSIS first header at 0x"},
        KindRow{"Inno", "inno-setup.exe", "setup.exe", nullptr, SetupKind::kInno,
                "\"Inno Setup Setup Data (6.4.0)\" at 0x"},
        KindRow{"Burn", "burn-bundle.exe", "bundle.exe", nullptr, SetupKind::kBurn,
                ".wixburn section (version 2, 2 containers)"},
        KindRow{"Msi", "product.msi", "product.msi", nullptr, SetupKind::kMsi,
                "Windows Installer database class"},
        KindRow{"MsiThatFails", "refused.msi", "refused.msi", nullptr, SetupKind::kMsi,
                "database class"},
        // A program of no known kind, whole and cut short of its own headers.
        KindRow{"PlainProgram", "plain.exe", "setup.exe", nullptr, std::nullopt, kNoKind},
        KindRow{"PlainProgramCut", "plain.exe", "setup.exe", CutTo(300), std::nullopt, kNoKind},
        KindRow{"EmptyFile", "plain.exe", "setup.exe", CutTo(0), std::nullopt, kNoKind},
        // Damaged: what each loader would refuse on the user's machine.
        KindRow{"NsisCutShort", "nsis-setup.exe", "setup.exe", CutBy(100), std::nullopt,
                "is an NSIS setup but damaged: its first header at 0x"},
        KindRow{"InnoTableCrc", "inno-setup.exe", "setup.exe", FlipAfter("rDlPtS", 20),
                std::nullopt, "is an Inno Setup setup but damaged: its loader table's CRC"},
        KindRow{"InnoCutShort", "inno-setup.exe", "setup.exe", CutBy(1), std::nullopt,
                "bytes of the"},
        KindRow{"InnoSetupDataMissing", "inno-setup.exe", "setup.exe",
                FlipAfter("Inno Setup Setup Data", 0), std::nullopt, "its setup data is not at 0x"},
        KindRow{"BurnCutShort", "burn-bundle.exe", "bundle.exe", CutBy(1500), std::nullopt,
                "is a WiX Burn bundle but damaged: its first container ends at"},
        KindRow{"BurnMarkBroken", "burn-bundle.exe", "bundle.exe",
                FlipAfter(std::string("\x00\x43\xF1\x00\x02\x00\x00\x00", 8), 1), std::nullopt,
                "its .wixburn section lacks Burn's mark"},
        KindRow{"BurnContainersOverflow", "burn-bundle.exe", "bundle.exe",
                FlipAfter(std::string("\x00\x43\xF1\x00\x02\x00\x00\x00", 8), 45), std::nullopt,
                "lists its containers wrongly"},
        KindRow{"MsiHeaderCut", "product.msi", "product.msi", CutTo(200), std::nullopt,
                "is a Windows Installer package but damaged: its compound-file header is cut"},
        KindRow{"MsiRootCut", "product.msi", "product.msi", CutTo(1024), std::nullopt,
                "its root storage at 0x"},
        KindRow{"MsiPatch", "product.msi", "fix.msp", RootClass(0x86), std::nullopt,
                "is a Windows Installer patch"},
        // Renamed: the marker decides, the name only stands in for a package's class.
        KindRow{"NsisRenamed", "nsis-setup.exe", "install.dat", nullptr, SetupKind::kNsis,
                "NSIS first header"},
        KindRow{"BurnRenamed", "burn-bundle.exe", "bundle.bin", nullptr, SetupKind::kBurn,
                ".wixburn"},
        KindRow{"MsiRenamed", "product.msi", "product.bin", nullptr, SetupKind::kMsi,
                "database class"},
        KindRow{"MsiWithoutClass", "product.msi", "Product.MSI", RootClass(0), SetupKind::kMsi,
                "its .msi name and compound-file signature"},
        KindRow{"CompoundFileWithoutClassRenamed", "product.msi", "product.bin", RootClass(0),
                std::nullopt, kNoKind},
        KindRow{"ProgramNamedMsi", "plain.exe", "setup.msi", nullptr, std::nullopt,
                "is named as a Windows Installer package but lacks the compound-file signature"},
        KindRow{"NsisNamedMsi", "nsis-setup.exe", "setup.msi", nullptr, std::nullopt,
                "lacks the compound-file signature"}));

TEST(SetupKindTraits, EachQuietSwitchIsOneArgumentAndTheSilentCommandIsQuiet) {
  for (const SetupKindTraits& kind : SetupKinds()) {
    SCOPED_TRACE(std::string(kind.name));
    ASSERT_FALSE(kind.quietSwitches.empty());
    for (std::string_view token : kind.quietSwitches) {
      EXPECT_FALSE(token.empty());
      EXPECT_EQ(token.find_first_of(" \t\""), std::string_view::npos) << token;
    }
    // What a deployment tool gives Setup.exe must make the launcher's run unattended: its
    // first argument is one of the kind's quiet switches.
    for (std::string_view command : {kind.silent, kind.silentWithProgress}) {
      const std::string_view first = command.substr(0, command.find(' '));
      EXPECT_NE(std::find(kind.quietSwitches.begin(), kind.quietSwitches.end(), first),
                kind.quietSwitches.end())
          << command;
    }
    EXPECT_EQ(FindSetupKind(kind.name), &kind);
    EXPECT_EQ(&TraitsOf(kind.kind), &kind);
  }
  EXPECT_EQ(FindSetupKind("auto"), nullptr);
  EXPECT_EQ(FindSetupKind("NSIS"), nullptr);
  EXPECT_EQ(SetupKindNames(), "nsis, inno, burn, msi");
}

// The record info reads back: each kind, found or given, with its switches or the user's,
// and evidence that would break a line kept on its one line; bytes of any other shape refused.
TEST(SetupKindRecordCodec, ReadsBackWhatItWrites) {
  for (const SetupKindTraits& kind : SetupKinds()) {
    for (const bool detected : {false, true}) {
      const SetupKindRecord record{kind.kind, detected ? "mark at 0x10" : "--setup-kind x",
                                   detected, !detected};
      EXPECT_EQ(DecodeSetupKindRecord(EncodeSetupKindRecord(record)), record) << kind.name;
    }
  }
  const SetupKindRecord broken{SetupKind::kMsi, "two\nlines\tand a tab", true, true};
  const std::optional<SetupKindRecord> read = DecodeSetupKindRecord(EncodeSetupKindRecord(broken));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->found, "two lines and a tab");
  for (const std::string bytes :
       {"", "kind\tnsis\n", "kind\tauto\nfound\tx\nswitches\tkind\n",
        "kind\tnsis\nseen\tx\nswitches\tkind\n", "kind\tnsis\nfound\tx\nswitches\tboth\n",
        "kind\tnsis\nfound\tx\nswitches\tkind", "kind\tnsis\nfound\t\nswitches\tkind\n"}) {
    const std::vector<std::uint8_t> raw(bytes.begin(), bytes.end());
    EXPECT_FALSE(DecodeSetupKindRecord(raw)) << bytes;
  }
}

}  // namespace
}  // namespace sfx::pack::test
