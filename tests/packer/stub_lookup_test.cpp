// Where build finds its default stub: relative to the sfxpack program only, so an installed
// copy, an unpacked Windows zip and a moved build folder all find theirs, and a failure
// names every folder it looked in.
#include <gtest/gtest.h>

#include "packer/base/error.h"
#include "packer/commands/commands.h"
#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

// Each row lays out stub files under the work folder and asks DefaultStub which one it takes for a
// program path and an architecture. A row with an expected stub compares the returned path; a row
// without one needs a Failure, whose message is checked against the folders StubFolders lists. A
// last test passes an empty program path, where there is no folder to search.
struct LookupRow {
  const char* label;
  const char* self;  // the sfxpack program, under the work folder
  StubArch arch;
  std::vector<std::string> stubs;  // stub files made, under the work folder
  const char* found;               // the one taken; empty: none is found
};
std::ostream& operator<<(std::ostream& os, const LookupRow& r) { return os << r.label; }

class StubLookupTest : public PackerTest, public ::testing::WithParamInterface<LookupRow> {};

TEST_P(StubLookupTest, TakesTheFirstPlaceThatHoldsTheStub) {
  const LookupRow& row = GetParam();
  // Two bytes are enough, because the lookup is tested on where a stub lies and not on its
  // contents.
  for (const std::string& stub : row.stubs) WriteFile(Work() / stub, "MZ");
  // The program file itself is never created; the lookup works from its path alone.
  const fs::path self = Work() / row.self;
  if (*row.found) {
    EXPECT_EQ(DefaultStub(row.arch, self), Work() / row.found);
    return;
  }
  try {
    DefaultStub(row.arch, self);
    // Reached only when DefaultStub returns instead of throwing, which would otherwise let the row
    // pass unchecked.
    ADD_FAILURE() << "a stub was found";
  } catch (const Failure& f) {
    const std::string message = MessageOf(f);
    const std::string name = row.arch == StubArch::kX64 ? "launcher-x64.exe" : "launcher-x86.exe";
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message.
    EXPECT_EQ(message.rfind("no " + name + " found; looked in ", 0), 0u) << message;
    // The folders come from StubFolders for the same arguments, so a place added to the search
    // must show up in the message too, without a change here.
    for (const fs::path& folder : StubFolders(row.arch, self))
      EXPECT_NE(message.find(folder.string()), std::string::npos) << message;
    EXPECT_NE(message.find("--stub FILE"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Rows with two stubs of one architecture fix the order: beside the program, then the install
// layout, then the build tree. For a/bin/sfxpack those last two are a/share/sfxpack and x64/src.
// The other architecture's stub is never taken instead, and "launcher-x86.exe/inside" makes a
// folder of the stub's name, which must not count as a stub.
INSTANTIATE_TEST_SUITE_P(
    Rows, StubLookupTest,
    ::testing::Values(
        LookupRow{"BesideTheProgram",
                  "zip/sfxpack.exe",
                  StubArch::kX86,
                  {"zip/launcher-x86.exe", "share/sfxpack/launcher-x86.exe"},
                  "zip/launcher-x86.exe"},
        LookupRow{"InstallLayout",
                  "usr/bin/sfxpack",
                  StubArch::kX64,
                  {"usr/share/sfxpack/launcher-x64.exe", "usr/share/sfxpack/launcher-x86.exe"},
                  "usr/share/sfxpack/launcher-x64.exe"},
        LookupRow{"BuildTreeOfTheOtherPreset",
                  "moved-build/native/src/sfxpack",
                  StubArch::kX86,
                  {"moved-build/x86/src/launcher-x86.exe", "moved-build/x64/src/launcher-x64.exe"},
                  "moved-build/x86/src/launcher-x86.exe"},
        LookupRow{"InstallLayoutBeforeBuildTree",
                  "a/bin/sfxpack",
                  StubArch::kX64,
                  {"a/share/sfxpack/launcher-x64.exe", "x64/src/launcher-x64.exe"},
                  "a/share/sfxpack/launcher-x64.exe"},
        LookupRow{"OtherArchOnly",
                  "usr/bin/sfxpack",
                  StubArch::kX64,
                  {"usr/share/sfxpack/launcher-x86.exe", "usr/bin/launcher-x86.exe"},
                  ""},
        LookupRow{"AFolderOfTheStubsName",
                  "usr/bin/sfxpack",
                  StubArch::kX86,
                  {"usr/bin/launcher-x86.exe/inside"},
                  ""},
        LookupRow{"Nothing", "bin/sfxpack", StubArch::kX86, {}, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(StubLookup, WithoutItsOwnPathSfxpackSaysSo) {
  try {
    DefaultStub(StubArch::kX86, fs::path());
    ADD_FAILURE() << "a stub was found";
  } catch (const Failure& f) {
    // The full text is compared, as an empty folder list needs its own wording after "looked in".
    EXPECT_EQ(MessageOf(f),
              "no launcher-x86.exe found; looked in nowhere (the sfxpack program's own path is "
              "unknown); give the stub with --stub FILE");
  }
}

}  // namespace
}  // namespace sfx::pack::test
