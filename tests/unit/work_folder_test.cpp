// The folder probe, the working folder and its fall-backs, and the names formed there.
#include "launcher/work_folder.h"

#include <gtest/gtest.h>

#include <ostream>

#include "rtl/paths.h"
#include "support/failure_text.h"
#include "support/launcher_scenario.h"

namespace sfx::test {
namespace {

// A seed whose first draw is number.
std::uint32_t SeedDrawing(std::uint32_t number) {
  // Seeds are tried from 0 upwards, each on a fresh generator, so only the first draw is compared.
  // The loop has no upper end: number must be a value Next(255) can return, or the search would
  // never stop.
  for (std::uint32_t seed = 0;; ++seed) {
    Random probe;
    probe.Seed(seed);
    if (probe.Next(255) == number) return seed;
  }
}

// Lets a test decide which number is drawn first. ProbeName gives the name the host forms for that
// number, so a test can occupy it before the probe runs.
class ProbeTest : public LauncherTest {
 protected:
  Random RandomDrawing(std::uint32_t number) {
    Random random;
    random.Seed(SeedDrawing(number));
    return random;
  }
  // The name the host forms for a number other than 0 (it creates nothing for those).
  Text ProbeName(std::uint32_t number) {
    Text name;
    host.GetTempFileName(kExeFolder, u"$", number, name);
    return name;
  }
};

// The parameter is the first number drawn. For 0 the naming call picks a number itself and creates
// the file; for the others it only forms a name.
class ProbeNumberTest : public ProbeTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(ProbeNumberTest, WritableFolderAnswersTrueAndKeepsNothing) {
  const Text before = host.TreeText();
  Random random = RandomDrawing(GetParam());
  EXPECT_TRUE(FolderIsWritable(host, random, kExeFolder)) << host.Dump();
  EXPECT_EQ(host.TreeText(), before);
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

TEST_P(ProbeNumberTest, RefusingFolderAnswersFalse) {
  // rfind from position 0 can match only at the start, so this is a prefix test covering every
  // path beneath the folder.
  const auto inFolder = [](const Text& path) { return path.rfind(kExeFolder, 0) == 0; };
  // Both calls are refused because number 0 creates its file in the naming call, while other
  // numbers need a separate creation.
  host.FailWhen(HostOp::kCreateFile, inFolder, win::kErrorAccessDenied);
  host.FailWhen(HostOp::kGetTempFileName, inFolder, win::kErrorAccessDenied);
  const Text before = host.TreeText();
  Random random = RandomDrawing(GetParam());
  EXPECT_FALSE(FolderIsWritable(host, random, kExeFolder));
  EXPECT_EQ(host.TreeText(), before);
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Numbers, ProbeNumberTest, testing::Values(0u, 1u, 0x7Bu, 254u));

// The first draw leads to exactly the taken name. A collision must not count as a refusal, and the
// file there must be neither overwritten nor deleted.
TEST_F(ProbeTest, AUsersFileBearingTheProbesNameIsKept) {
  const Text taken = ProbeName(0x7B);
  ASSERT_FALSE(taken.empty());
  host.AddFile(taken, std::string("the user's notes"));
  const Text before = host.TreeText();
  Random random = RandomDrawing(0x7B);
  EXPECT_TRUE(FolderIsWritable(host, random, kExeFolder)) << host.Dump();
  EXPECT_EQ(host.ReadFileBytes(taken), "the user's notes");
  EXPECT_EQ(host.TreeText(), before);
  EXPECT_EQ(LeakedHandles(), std::vector<std::string>{});
}

TEST_F(ProbeTest, AFolderBearingTheProbesNameIsKept) {
  const Text taken = ProbeName(0x10);
  host.AddFolder(taken);
  host.AddFile(taken + u"\\inside.txt", std::string("x"));
  Random random = RandomDrawing(0x10);
  EXPECT_TRUE(FolderIsWritable(host, random, kExeFolder));
  EXPECT_EQ(host.ReadFileBytes(taken + u"\\inside.txt"), "x");
}

TEST_F(ProbeTest, WorkFolderIsTheExecutablesFolderWhereFilesCanBeCreated) {
  Random random;
  random.Seed(42u);
  EXPECT_EQ(GetWorkFolder(host, random), kExeFolder);
}

// One row of the fall-back order: after the executable's folder comes the temporary folder, then
// the Windows folder.
struct FallBack {
  const char* title;
  bool tempFails;
  bool windowsFails;
  Text expected;
};

std::ostream& operator<<(std::ostream& out, const FallBack& c) { return out << c.title; }

class FallBackTest : public ProbeTest, public testing::WithParamInterface<FallBack> {};

TEST_P(FallBackTest, RefusingExecutableFolderFallsBack) {
  const auto inFolder = [](const Text& path) { return path.rfind(kExeFolder, 0) == 0; };
  host.FailWhen(HostOp::kCreateFile, inFolder, win::kErrorWriteProtect);
  host.FailWhen(HostOp::kGetTempFileName, inFolder, win::kErrorWriteProtect);
  host.SetTempPathFails(GetParam().tempFails);
  // Set without a final '\', while the row expects "C:\Windows\", so GetWorkFolder has to supply
  // it.
  host.SetWindowsDirectory(u"C:\\Windows");
  if (GetParam().windowsFails) {
    host.FailWhen(
        HostOp::kGetWindowsDirectory, [](const Text&) { return true; },
        win::kErrorInvalidParameter);
  }
  // Both ways of probing, 0 and another number, must end in the same folder.
  for (std::uint32_t number : {0u, 9u}) {
    Random random = RandomDrawing(number);
    EXPECT_EQ(GetWorkFolder(host, random), GetParam().expected) << number << host.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FallBackTest,
    testing::Values(FallBack{"temporary folder", false, false, kTempFolder},
                    FallBack{"Windows folder", true, false, u"C:\\Windows\\"},
                    // Without either, the executable's folder: never the root of a drive.
                    FallBack{"no folder known", true, true, kExeFolder}));

// Without its own path the launcher knows no folder to work in: it stops before it probes
// or names anything.
TEST_F(ProbeTest, NoModulePathStopsBeforeAnythingIsProbed) {
  host.FailCall(HostOp::kGetModuleFileName, 1, win::kErrorInvalidParameter);
  Random random;
  random.Seed(3u);
  EXPECT_EQ(FailureText([&] { GetWorkFolder(host, random); }),
            "Cannot find the path of the running program. The parameter is incorrect");
  for (const HostCall& call : host.Calls()) EXPECT_NE(call.op, HostOp::kGetTempFileName);
}

// GetTempFileNameW takes a folder of at most MAX_PATH - 14 units. A longer one cannot be
// probed: the work goes to the temporary folder, and nothing is made in the deep folder.
struct DeepFolderCase {
  const char* title;
  std::size_t length;  // of the executable's folder, its '\' included
  bool probed;
};

std::ostream& operator<<(std::ostream& out, const DeepFolderCase& c) { return out << c.title; }

class DeepFolderProbeTest : public ProbeTest, public testing::WithParamInterface<DeepFolderCase> {};

TEST_P(DeepFolderProbeTest, ProbesOnlyAFolderTheHostCanName) {
  host.SetMaxPath(0);  // a host with long paths: only the probe's own limit counts
  // Adds components of at most 100 units plus '\' and trims the last one to hit the length
  // exactly. For 246: 3, then 104, then 205, then 40 times 'x' and '\' make 246. A length that
  // left a single unit would give an empty component and so a doubled '\'; none of the rows does.
  Text folder = u"D:\\";
  while (folder.size() < GetParam().length) {
    folder += Text(std::min<std::size_t>(GetParam().length - folder.size() - 1, 100), u'x');
    folder += u'\\';
  }
  ASSERT_EQ(folder.size(), GetParam().length);
  host.AddFolder(folder);
  host.SetModuleFileName(folder + u"Setup.exe");
  const Text before = host.TreeText();
  for (std::uint32_t number : {0u, 9u}) {
    Random random = RandomDrawing(number);
    EXPECT_EQ(GetWorkFolder(host, random), GetParam().probed ? folder : Text(kTempFolder))
        << number << host.Dump();
    EXPECT_EQ(host.TreeText(), before);
  }
}

// MAX_PATH is 260, so 260 - 14 = 246 units still fit and 247 is the first length that does not.
INSTANTIATE_TEST_SUITE_P(Lengths, DeepFolderProbeTest,
                         testing::Values(DeepFolderCase{"fits exactly", 246, true},
                                         DeepFolderCase{"one unit too long", 247, false},
                                         DeepFolderCase{"far too long", 700, false}));

TEST_F(ProbeTest, EveryCallProbesAfresh) {
  Random random;
  random.Seed(7u);
  GetWorkFolder(host, random);
  GetWorkFolder(host, random);
  int probes = 0;
  // The comparison adds 0 or 1. Two calls must give two probes, so an earlier answer may not be
  // remembered.
  for (const HostCall& call : host.Calls()) probes += call.op == HostOp::kGetTempFileName;
  EXPECT_EQ(probes, 2);
}

struct NameCase {
  Text exe;
  Text baseName;
  Text archiveFile;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << Narrow(c.exe); }

class NameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameTest, BaseNameDropsTheLastExtension) {
  MemoryHost host;
  host.SetModuleFileName(GetParam().exe);
  host.AddFolder(FolderPart(GetParam().exe));
  EXPECT_EQ(ExeBaseName(host), GetParam().baseName);
  Random random;
  random.Seed(1u);
  EXPECT_EQ(ArchiveFile(host, random), GetParam().archiveFile);
}

// Only the last dot of the file name counts: "Setup.en.exe" keeps "Setup.en", and the dot in
// "v1.2" belongs to the folder. ".exe" leaves an empty base name, so the archive path is then just
// the folder.
INSTANTIATE_TEST_SUITE_P(
    Executables, NameTest,
    testing::Values(NameCase{u"D:\\Downloads\\Setup.exe", u"Setup", u"D:\\Downloads\\Setup"},
                    NameCase{u"D:\\Downloads\\Setup.en.exe", u"Setup.en",
                             u"D:\\Downloads\\Setup.en"},
                    NameCase{u"D:\\Downloads\\Setup", u"Setup", u"D:\\Downloads\\Setup"},
                    NameCase{u"D:\\v1.2\\Setup", u"Setup", u"D:\\v1.2\\Setup"},
                    NameCase{u"D:\\Downloads\\.exe", u"", u"D:\\Downloads\\"}));

}  // namespace
}  // namespace sfx::test
