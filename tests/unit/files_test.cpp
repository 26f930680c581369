// File and folder helpers and the file stream over the in-memory host.
#include "rtl/files.h"

#include <gtest/gtest.h>

#include "format/failure.h"
#include "format/utf.h"
#include "host/memory/memory_host.h"
#include "rtl/error_text.h"
#include "rtl/file_stream.h"
#include "rtl/stream_copy.h"
#include "support/failure_text.h"

namespace sfx {
namespace {

// Runs the file helpers and FileStream over a MemoryHost, which records the host calls made and
// can be told to fail chosen ones. The fixture lays out a small tree with folders, a file and a
// folder link; each test acts on it and then checks both the answer and what the host saw, such as
// the last error, the remaining files, open handles or the calls made. CountCalls adds each
// comparison as 0 or 1, so a test can compare the number of calls of one kind before and after a
// step.
std::size_t CountCalls(const MemoryHost& host, HostOp op) {
  std::size_t n = 0;
  for (const HostCall& call : host.Calls()) n += call.op == op;
  return n;
}

using test::FailureText;

class FilesTest : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may delete files or arm failures
  // without disturbing the next one.
  void SetUp() override {
    host.AddFolder(u"C:\\d\\sub");
    host.AddFile(u"C:\\d\\file.txt", "x");
    host.AddFolder(u"C:\\elsewhere");
    host.AddFolderLink(u"C:\\d\\link", u"C:\\elsewhere");
  }
  MemoryHost host;
};

TEST_F(FilesTest, ExistenceTestsTellFilesFromFoldersAndFollowLinks) {
  EXPECT_TRUE(DirectoryExists(host, u"C:\\d\\sub"));
  EXPECT_TRUE(DirectoryExists(host, u"C:\\d\\SUB\\"));
  EXPECT_FALSE(DirectoryExists(host, u"C:\\d\\file.txt"));
  EXPECT_FALSE(DirectoryExists(host, u"C:\\d\\missing"));
  EXPECT_TRUE(DirectoryExists(host, u"C:\\d\\link"));
  EXPECT_TRUE(FileExists(host, u"C:\\d\\file.txt"));
  EXPECT_FALSE(FileExists(host, u"C:\\d\\sub"));
  EXPECT_FALSE(FileExists(host, u"C:\\d\\link"));
  EXPECT_FALSE(FileExists(host, u"C:\\d\\missing.txt"));
}

TEST_F(FilesTest, DanglingFolderLinkCountsAsNoFolder) {
  host.AddFolder(u"C:\\gone");
  host.AddFolderLink(u"C:\\d\\stale", u"C:\\gone");
  // The target goes only after the link is made, so the link itself still exists. The answer must
  // come from following it, not from the link's own folder attribute.
  ASSERT_TRUE(host.RemoveDirectory(u"C:\\gone"));
  EXPECT_FALSE(DirectoryExists(host, u"C:\\d\\stale"));
}

TEST_F(FilesTest, ForceDirectoriesCreatesMissingParents) {
  EXPECT_TRUE(ForceDirectories(host, u"C:\\d\\a\\b\\c\\"));
  EXPECT_TRUE(host.FolderExists(u"C:\\d\\a\\b\\c"));
  EXPECT_TRUE(ForceDirectories(host, u"C:\\d\\a\\b"));
  EXPECT_TRUE(ForceDirectories(host, u"C:\\new"));
  EXPECT_TRUE(host.FolderExists(u"C:\\new"));
}

TEST_F(FilesTest, ForceDirectoriesOnAnExistingFolderOnlyLooks) {
  const std::size_t before = host.Calls().size();
  EXPECT_TRUE(ForceDirectories(host, u"C:\\d\\sub"));
  // The difference counts only the calls since the snapshot. Exactly one call leaves no room for a
  // walk up the parents or an attempt at creation.
  EXPECT_EQ(host.Calls().size() - before, 1u) << host.Dump();
}

TEST_F(FilesTest, ForceDirectoriesKeepsTheErrorOfTheFailedCreation) {
  // Only the middle level is refused. The level above it is made first and stays, so a failed call
  // can leave part of the path behind, and the last error must still be the one of the refused
  // level.
  host.FailPath(HostOp::kCreateDirectory, u"C:\\d\\a\\b", win::kErrorAccessDenied);
  EXPECT_FALSE(ForceDirectories(host, u"C:\\d\\a\\b\\c"));
  EXPECT_EQ(host.GetLastError(), win::kErrorAccessDenied);
  EXPECT_TRUE(host.FolderExists(u"C:\\d\\a"));
  EXPECT_FALSE(host.Exists(u"C:\\d\\a\\b"));
}

TEST_F(FilesTest, ForceDirectoriesFailsOverAFile) {
  // A file holding the wanted name is no folder, so the call fails with the already-exists error.
  // The second call needs that same file as a parent and must fail without replacing it.
  EXPECT_FALSE(ForceDirectories(host, u"C:\\d\\file.txt"));
  EXPECT_EQ(host.GetLastError(), win::kErrorAlreadyExists);
  EXPECT_FALSE(ForceDirectories(host, u"C:\\d\\file.txt\\x"));
  EXPECT_TRUE(host.FileExists(u"C:\\d\\file.txt"));
}

TEST_F(FilesTest, SysErrorMessageDropsTrailingBreaksAndFullStop) {
  const Text raw = host.FormatMessage(win::kErrorAccessDenied);
  ASSERT_NE(raw.find(u"Access is denied"), Text::npos);
  EXPECT_EQ(SysErrorMessage(host, win::kErrorAccessDenied), u"Access is denied");
  EXPECT_EQ(SysErrorMessage(host, win::kErrorFileNotFound),
            u"The system cannot find the file specified");
}

TEST_F(FilesTest, DeleteFileReportsTheResult) {
  EXPECT_TRUE(DeleteFile(host, u"C:\\d\\file.txt"));
  EXPECT_FALSE(host.Exists(u"C:\\d\\file.txt"));
  EXPECT_FALSE(DeleteFile(host, u"C:\\d\\file.txt"));
}

TEST_F(FilesTest, CreatedStreamIsExclusiveAndTruncates) {
  // The 100 old bytes make a missing truncation visible: after writing three bytes, 97 of them
  // would still follow "new".
  host.AddFile(u"C:\\d\\Setup", std::string(100, 'o'));
  {
    // The inner block ends the stream's life, which must close its handle before the content and
    // the open handles are checked below.
    FileStream stream(host, u"C:\\d\\Setup", FileMode::kCreate);
    // This reader even offers to share reading, and is refused all the same, because the stream
    // holds the file for itself.
    EXPECT_EQ(host.CreateFile(u"C:\\d\\Setup", win::kGenericRead, win::kFileShareRead,
                              win::kOpenExisting, 0),
              kInvalidHandle);
    EXPECT_EQ(host.GetLastError(), win::kErrorSharingViolation);
    WriteBuffer(stream, "new", 3);
    EXPECT_EQ(stream.Size(), 3u);
  }
  EXPECT_EQ(host.ReadFileBytes(u"C:\\d\\Setup"), "new");
  EXPECT_TRUE(host.OpenHandles().empty()) << host.Dump();
}

TEST_F(FilesTest, StreamFailuresNameThePathAndTheHostText) {
  host.FailPath(HostOp::kCreateFile, u"C:\\x\\Setup", win::kErrorAccessDenied);
  EXPECT_EQ(FailureText([&] { FileStream s(host, u"C:\\x\\Setup", FileMode::kCreate); }),
            "Cannot create file \"C:\\x\\Setup\". Access is denied");
  EXPECT_EQ(FailureText([&] { FileStream s(host, u"C:\\d\\none", FileMode::kOpenRead); }),
            "Cannot open file \"C:\\d\\none\". The system cannot find the file specified");
}

// A read past the end is the copy's "Stream read error"; a write the host refuses fails in
// the stream itself, naming the file and the host's reason.
TEST_F(FilesTest, ReadBufferPastTheEndAndARefusedWriteFail) {
  // The fixture's file holds one byte, so asking for two cannot be satisfied.
  FileStream reader(host, u"C:\\d\\file.txt", FileMode::kOpenRead);
  char buffer[4];
  EXPECT_EQ(FailureText([&] { ReadBuffer(reader, buffer, 2); }), "Stream read error");
  // Two bytes still fit on the disk, so the three-byte write below can only be done in part, and
  // that must count as a failure.
  host.DiskFullAfter(2);
  FileStream writer(host, u"C:\\d\\out", FileMode::kCreate);
  EXPECT_EQ(FailureText([&] { WriteBuffer(writer, "abc", 3); }),
            "Cannot write file \"C:\\d\\out\". There is not enough space on the disk");
}

TEST_F(FilesTest, ReadAtSeeksOnlyWhenNotAlreadyThere) {
  host.AddFile(u"C:\\d\\data", "0123456789");
  FileStream stream(host, u"C:\\d\\data", FileMode::kOpenRead);
  char buffer[4] = {};
  ASSERT_TRUE(stream.ReadAt(6, buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "6789");
  // The read before ended at 10, so going to 2 has to move the file position. This read ends at 4,
  // just where the next one starts, and the seek count is taken in between.
  ASSERT_TRUE(stream.ReadAt(2, buffer, 2));
  EXPECT_EQ(std::string(buffer, 2), "23");
  const std::size_t seeks = CountCalls(host, HostOp::kSetFilePointer);
  ASSERT_TRUE(stream.ReadAt(4, buffer, 2));  // straight on from the last read
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(CountCalls(host, HostOp::kSetFilePointer), seeks);
  // Four bytes from 8 would end at 12, past the 10 the file has; a partly filled buffer counts as
  // failure.
  EXPECT_FALSE(stream.ReadAt(8, buffer, 4));
  EXPECT_EQ(stream.Size(), 10u);
}

}  // namespace
}  // namespace sfx
