// Whole runs from folders deeper than a path buffer of 261 units: the launcher works with
// its real path or not at all, and never touches what a cut path would name.
#include <gtest/gtest.h>

#include "rtl/paths.h"
#include "support/launcher_scenario.h"
#include "support/watchdog.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

// D:\dir_1_zzz...\...\dir_7_zzzzzzzzzzzzzzz\ : 331 units, as a user's deep download folder.
Text DeepFolder() {
  Text folder = u"D:\\";
  for (char16_t n = u'1'; n <= u'6'; ++n)
    folder += Text(u"dir_") + n + u'_' + Text(44, u'z') + u'\\';
  return folder + u"dir_7_zzzzzzzzzzzzzzz\\";
}

class DeepFolderTest : public LauncherTest {
 protected:
  void InstallSetup() {
    ZipBuilder zip;
    zip.File("setup.exe", "MZ setup");
    Install(MakeRecord(u"setup.exe"), zip.Bytes());
    Watchdog(host, 3600000);
  }
};

// The path as Windows (260 units and a NUL) and as Wine (261 units) cut it for a buffer of
// 261: a user's files there stay as they are, and no folder is made beside them.
TEST_F(DeepFolderTest, RunsFromTheTemporaryFolderAndLeavesWhatACutPathNames) {
  host.SetMaxPath(0);  // Windows with long paths enabled, or Wine
  const Text folder = DeepFolder();
  ASSERT_GT(folder.size(), 300u);
  const Text exe = folder + u"Setup.exe";
  host.AddFile(exe, std::string("MZ stub"));
  host.SetModuleFileName(exe);
  host.SetCommandLine(u"\"" + exe + u"\"");
  const Text cutByWindows = exe.substr(0, 260), cutByWine = exe.substr(0, 261);
  ASSERT_NE(cutByWine.back(), u'\\');
  host.AddFile(cutByWindows, std::string("the user's first file"));
  host.AddFile(cutByWine, std::string("the user's second file"));
  const std::vector<std::string> besideCut = FilesUnder(FolderPart(cutByWine));
  InstallSetup();

  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{}) << host.Dump();
  ASSERT_EQ(host.Processes().size(), 1u) << host.Dump();
  EXPECT_EQ(Narrow(host.Processes()[0].file), Narrow(kTempFolder) + "Setup.0\\setup.exe");
  EXPECT_EQ(host.ReadFileBytes(cutByWindows), "the user's first file");
  EXPECT_EQ(host.ReadFileBytes(cutByWine), "the user's second file");
  EXPECT_EQ(FilesUnder(FolderPart(cutByWine)), besideCut);
  EXPECT_EQ(FilesUnder(kTempFolder), std::vector<std::string>{}) << "not cleaned up";
}

// Without long paths a folder may take the probe's name but not the archive file's: the run
// ends in one box naming the file and the system's reason, and nothing is written.
TEST_F(DeepFolderTest, APathTheHostRefusesEndsInOneBoxNamingIt) {
  Text folder = u"D:\\";
  while (folder.size() < 240)
    folder += Text(std::min<std::size_t>(239 - folder.size(), 60), u'q') + u'\\';
  const Text exe = folder + u"Setup for the whole product.exe";
  host.SetMaxPath(0);  // the download came by a program with long paths
  host.AddFile(exe, std::string("MZ stub"));
  host.SetMaxPath(260);
  host.SetModuleFileName(exe);
  InstallSetup();
  const Text before = host.TreeText();

  EXPECT_EQ(Run(), 0u);
  const Text archiveFile = folder + u"Setup for the whole product";
  ASSERT_GE(archiveFile.size(), 260u);
  EXPECT_EQ(Boxes(),
            std::vector<std::string>{BoxLine("Error", 0x10,
                                             "Cannot create file \"" + Narrow(archiveFile) +
                                                 "\". The system cannot find the path specified")})
      << host.Dump();
  EXPECT_EQ(host.TreeText(), before);
  EXPECT_EQ(host.Processes().size(), 0u);
}

// An entry whose path under the extraction folder passes what the host takes: one box names
// it, and the failed run takes its archive file and extraction folder with it.
TEST_F(DeepFolderTest, AnEntryPathTheHostRefusesEndsInOneBoxNamingIt) {
  ZipBuilder zip;
  zip.File("setup.exe", "MZ setup");
  const std::string deep = std::string(120, 'e') + "/" + std::string(120, 'f') + ".txt";
  zip.File(deep, "deep");
  Install(MakeRecord(u"setup.exe"), zip.Bytes());

  EXPECT_EQ(Run(), 0u);
  const std::string entry = Narrow(Text(kExeFolder)) + "Setup.0\\" + std::string(120, 'e') + "\\" +
                            std::string(120, 'f') + ".txt";
  const auto boxes = host.MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u) << host.Dump();
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(Narrow(boxes[0].text),
            "Cannot create file \"" + entry + "\". The system cannot find the path specified");
  EXPECT_EQ(host.Processes().size(), 0u);
  EXPECT_EQ(Explores(), std::vector<std::string>{});
  EXPECT_EQ(FilesUnder(kExeFolder), (std::vector<std::string>{"Setup.exe"})) << host.Dump();
  EXPECT_EQ(host.ReadFileBytes(kExePath), "MZ stub");
}

}  // namespace
}  // namespace sfx::test
