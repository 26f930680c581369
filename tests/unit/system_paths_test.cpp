// The paths that come back in buffers of the caller's size: each is taken whole, asked again
// with a larger buffer where the host cut it, or refused. Lengths are set around each
// buffer: a path that fits exactly, one unit too long, and far too long.
#include "rtl/system_paths.h"

#include <gtest/gtest.h>

#include <ostream>

#include "format/failure.h"
#include "host/memory/memory_host.h"
#include "support/failure_text.h"

namespace sfx::test {
namespace {

// "C:\" and then folders of 'd' up to length units in all.
Text PathOfLength(std::size_t length, const Text& tail = {}) {
  Text path = u"C:\\";
  while (path.size() + tail.size() < length) {
    const std::size_t left = length - tail.size() - path.size();
    path += Text(std::min<std::size_t>(left, 200), u'd');
    if (path.size() + tail.size() < length) path += u'\\';
  }
  return path + tail;
}

struct LengthCase {
  const char* title;
  std::size_t length;  // of the whole path
};

std::ostream& operator<<(std::ostream& out, const LengthCase& c) { return out << c.title; }

class ModulePathTest : public testing::TestWithParam<LengthCase> {};

TEST_P(ModulePathTest, IsTheWholePath) {
  MemoryHost host;
  const Text path = PathOfLength(GetParam().length, u"\\Setup.exe");
  ASSERT_EQ(path.size(), GetParam().length);
  host.SetModuleFileName(path);
  EXPECT_EQ(ModuleFileName(host), path) << host.Dump();
  // The first question is asked with the buffer of 261 units.
  ASSERT_FALSE(host.Calls().empty());
  EXPECT_EQ(host.Calls()[0].argument, u"261");
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ModulePathTest,
    testing::Values(LengthCase{"short", 22}, LengthCase{"fits exactly: 260 and the NUL", 260},
                    LengthCase{"one unit too long", 261}, LengthCase{"a folder of 324 units", 340},
                    LengthCase{"far too long", 5000}, LengthCase{"the longest path", 32767}));

TEST(ModulePathFailureTest, IsRefusedWhenNoWholePathCanBeHad) {
  MemoryHost host;
  host.FailCall(HostOp::kGetModuleFileName, 1, win::kErrorInvalidParameter);
  EXPECT_EQ(FailureText([&] { ModuleFileName(host); }),
            "Cannot find the path of the running program. The parameter is incorrect");

  // Longer than any buffer Windows fills: cut at every size, never taken.
  host.SetModuleFileName(PathOfLength(40000, u"\\Setup.exe"));
  EXPECT_EQ(FailureText([&] { ModuleFileName(host); }),
            "The path of the running program is longer than Windows allows");
}

// A stale "buffer too small" from an earlier call does not make a whole path look cut.
TEST(ModulePathFailureTest, AnEarlierErrorDoesNotCountAsACut) {
  MemoryHost host;
  host.SetModuleFileName(u"D:\\Downloads\\Setup.exe");
  host.SetLastError(win::kErrorInsufficientBuffer);
  EXPECT_EQ(ModuleFileName(host), u"D:\\Downloads\\Setup.exe");
}

struct FolderCase {
  const char* title;
  std::size_t length;
  std::size_t firstBuffer;  // what the first call passes
};

std::ostream& operator<<(std::ostream& out, const FolderCase& c) { return out << c.title; }

class TempPathTest : public testing::TestWithParam<FolderCase> {};

TEST_P(TempPathTest, IsTheWholePath) {
  MemoryHost host;
  const Text folder = PathOfLength(GetParam().length - 1) + u"\\";
  ASSERT_EQ(folder.size(), GetParam().length);
  host.SetTempPath(folder);
  EXPECT_EQ(TempPath(host), folder) << host.Dump();
  ASSERT_FALSE(host.Calls().empty());
  EXPECT_EQ(host.Calls()[0].argument, Utf8ToUtf16(std::to_string(GetParam().firstBuffer)));
}

INSTANTIATE_TEST_SUITE_P(Lengths, TempPathTest,
                         testing::Values(FolderCase{"fits exactly", 519, 520},
                                         FolderCase{"one unit too long", 520, 520},
                                         FolderCase{"far too long", 3000, 520}));

class WindowsDirectoryTest : public testing::TestWithParam<FolderCase> {};

TEST_P(WindowsDirectoryTest, IsTheWholePath) {
  MemoryHost host;
  const Text folder = PathOfLength(GetParam().length);
  host.SetWindowsDirectory(folder);
  EXPECT_EQ(WindowsDirectory(host), folder) << host.Dump();
  ASSERT_FALSE(host.Calls().empty());
  EXPECT_EQ(host.Calls()[0].argument, Utf8ToUtf16(std::to_string(GetParam().firstBuffer)));
}

INSTANTIATE_TEST_SUITE_P(Lengths, WindowsDirectoryTest,
                         testing::Values(FolderCase{"fits exactly", 1022, 1023},
                                         FolderCase{"one unit too long", 1023, 1023},
                                         FolderCase{"far too long", 9000, 1023}));

TEST(FolderFailureTest, AFolderThatCannotBeHadIsEmpty) {
  MemoryHost host;
  host.SetTempPathFails(true);
  EXPECT_EQ(TempPath(host), u"");
  host.FailWhen(
      HostOp::kGetWindowsDirectory, [](const Text&) { return true; }, win::kErrorInvalidParameter);
  EXPECT_EQ(WindowsDirectory(host), u"");
}

}  // namespace
}  // namespace sfx::test
