// Recursive folder deletion over the in-memory host.
#include "rtl/delete_tree.h"

#include <gtest/gtest.h>

#include "format/failure.h"
#include "host/memory/memory_host.h"

namespace sfx {
namespace {

class DeleteTreeTest : public testing::Test {
 protected:
  // Each attribute that can hinder deletion or listing appears on a file or a nested folder.
  // keep.txt lies beside the doomed folder and shows whether deletion strays outside it.
  void SetUp() override {
    host.AddFile(u"C:\\d\\Setup.0\\setup.exe", "MZ");
    host.AddFile(u"C:\\d\\Setup.0\\ro.txt", "r", win::kFileAttributeReadOnly);
    host.AddFile(u"C:\\d\\Setup.0\\sub\\hidden.sys", "h",
                 win::kFileAttributeHidden | win::kFileAttributeSystem);
    host.AddFolder(u"C:\\d\\Setup.0\\sub\\deep\\er", win::kFileAttributeReadOnly);
    host.AddFolder(u"C:\\d\\Setup.0\\sub\\hiddenfolder", win::kFileAttributeHidden);
    host.AddFile(u"C:\\d\\keep.txt", "k");
  }
  MemoryHost host;
};

// The path ends in a backslash here and has none in the other tests, so both forms must work. The
// handle check catches a folder search left open.
TEST_F(DeleteTreeTest, RemovesEverythingWhateverItsAttributes) {
  DeleteTree(host, u"C:\\d\\Setup.0\\");
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0")) << Narrow(host.TreeText());
  EXPECT_TRUE(host.FileExists(u"C:\\d\\keep.txt"));
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
}

// Here the attribute is on the folder passed in, which SetUp leaves without one.
TEST_F(DeleteTreeTest, ReadOnlyFolderItselfGoes) {
  host.AddFolder(u"C:\\d\\ro", win::kFileAttributeReadOnly);
  host.AddFile(u"C:\\d\\ro\\x", "x");
  DeleteTree(host, u"C:\\d\\ro");
  EXPECT_FALSE(host.Exists(u"C:\\d\\ro")) << Narrow(host.TreeText());
}

TEST_F(DeleteTreeTest, ItemsInUseStayWithTheirFoldersAndTheRestGoes) {
  // Share mode 0 refuses deletion while the hold lasts. hidden.sys therefore keeps sub and Setup.0
  // from being empty, yet their other contents must still go, with no exception and no message
  // box.
  host.HoldFile(u"C:\\d\\Setup.0\\sub\\hidden.sys", win::kGenericRead, 0);
  DeleteTree(host, u"C:\\d\\Setup.0");
  EXPECT_TRUE(host.FileExists(u"C:\\d\\Setup.0\\sub\\hidden.sys")) << Narrow(host.TreeText());
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0\\setup.exe"));
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0\\ro.txt"));
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0\\sub\\deep"));
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0\\sub\\hiddenfolder"));
  EXPECT_TRUE(host.MessageBoxes().empty());
}

TEST_F(DeleteTreeTest, AccessDeniedItemIsPassedOver) {
  // The refusal is set for this one path, so sub's removal shows that the walk goes on after a
  // failed item.
  host.FailPath(HostOp::kDeleteFile, u"C:\\d\\Setup.0\\setup.exe", win::kErrorAccessDenied);
  DeleteTree(host, u"C:\\d\\Setup.0");
  EXPECT_TRUE(host.FileExists(u"C:\\d\\Setup.0\\setup.exe"));
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0\\sub")) << Narrow(host.TreeText());
}

// Following the link would delete precious.txt and inner. Clearing attributes through it would be
// quieter damage, so the target folder is hidden and its file read-only, and both must still be so
// afterwards.
TEST_F(DeleteTreeTest, FolderLinkGoesAsALinkAndItsTargetSurvives) {
  host.AddFolder(u"C:\\outside", win::kFileAttributeHidden);
  host.AddFile(u"C:\\outside\\precious.txt", "p", win::kFileAttributeReadOnly);
  host.AddFolder(u"C:\\outside\\inner");
  host.AddFolderLink(u"C:\\d\\Setup.0\\sub\\link", u"C:\\outside");
  DeleteTree(host, u"C:\\d\\Setup.0");
  EXPECT_FALSE(host.Exists(u"C:\\d\\Setup.0")) << Narrow(host.TreeText());
  EXPECT_EQ(host.ReadFileBytes(u"C:\\outside\\precious.txt"), "p");
  EXPECT_EQ(host.AttributesOf(u"C:\\outside\\precious.txt"), win::kFileAttributeReadOnly);
  EXPECT_TRUE(host.FolderExists(u"C:\\outside\\inner"));
  EXPECT_EQ(host.AttributesOf(u"C:\\outside"),
            win::kFileAttributeHidden | win::kFileAttributeDirectory);
}

// A failure at the starting path throws, unlike one on an item inside the tree, which is passed
// over. A file given as the path must also survive the attempt.
TEST_F(DeleteTreeTest, FailsOnAMissingPathOrAFile) {
  EXPECT_THROW(DeleteTree(host, u"C:\\d\\missing"), Failure);
  EXPECT_THROW(DeleteTree(host, u"C:\\d\\keep.txt"), Failure);
  EXPECT_TRUE(host.FileExists(u"C:\\d\\keep.txt"));
}

}  // namespace
}  // namespace sfx
