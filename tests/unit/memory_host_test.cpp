// MemoryHost's own test features that other suites rely on: scripted processes, the quiescent
// clock, fault rules and handle tracking.
#include <gtest/gtest.h>

#include "host/memory/memory_host.h"

namespace sfx {
namespace {

TEST(MemoryHostSmoke, CreatesAndReadsAFile) {
  MemoryHost host;
  Handle h = host.CreateFile(u"C:\\a\\b.txt", win::kGenericWrite, 0, win::kCreateNew, 0x80);
  EXPECT_EQ(h, kInvalidHandle);
  EXPECT_EQ(host.GetLastError(), win::kErrorPathNotFound);
  host.AddFolder(u"C:\\a");
  h = host.CreateFile(u"C:\\a\\b.txt", win::kGenericWrite, 0, win::kCreateNew, 0x80);
  ASSERT_NE(h, kInvalidHandle) << host.Dump();
  std::uint32_t written = 0;
  EXPECT_TRUE(host.WriteFile(h, "abc", 3, written));
  EXPECT_TRUE(host.CloseHandle(h));
  EXPECT_EQ(host.ReadFileBytes(u"c:/A/B.TXT"), "abc");
  EXPECT_TRUE(host.OpenHandles().empty());
}

}  // namespace
}  // namespace sfx
