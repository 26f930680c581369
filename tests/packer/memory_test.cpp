// The packer's memory stays bounded whatever the size of a file: the sfxpack binary packs a
// folder with a 200 MB file of zeros (one whole file held in memory would show) and 72 MB of
// random bytes (a whole deflated entry held in memory would show), stored and deflated, then
// verifies each result (a whole archive held in memory would show), and its peak resident
// set is read from the kernel's accounting of the finished child.
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

// Far above what packing needs (a few MB of buffers and zlib state), far below a file held whole.
constexpr long kPeakBoundBytes = 64L << 20;
constexpr std::uintmax_t kZerosBytes = 200u << 20;
constexpr std::size_t kRandomBytes = 72u << 20;

struct Child {
  std::string mode;
  fs::path out, log;
  pid_t pid = -1;
};

class MemoryTest : public PackerTest {
 protected:
  // Waits for c, which must succeed saying expected, within the bound.
  void WaitWithinBound(const Child& c, const std::string& expected, const rusage& self) {
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(c.pid, &status, 0, &usage), c.pid);
    const std::string log = ReadFile(c.log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.mode << ": " << log;
    EXPECT_NE(log.find(expected), std::string::npos) << c.mode << ": " << log;
    const long peak = usage.ru_maxrss * 1024L;  // Linux counts in KiB
    EXPECT_LT(peak, kPeakBoundBytes)
        << c.mode << ": sfxpack peaked at " << (peak >> 20)
        << " MB resident (this test process: " << (self.ru_maxrss >> 10)
        << " MB, counted into the child's peak when it starts)";
    std::printf("sfxpack (%s): peak %ld MB resident\n", c.mode.c_str(), peak >> 20);
  }
};

TEST_F(MemoryTest, PeakResidentSetStaysBoundedForLargeFiles) {
  const fs::path in = Work() / "payload";
  fs::create_directories(in);
  { std::ofstream(in / "zeros.bin", std::ios::binary); }
  fs::resize_file(in / "zeros.bin", kZerosBytes);  // sparse: costs no disk
  WriteRandom(in / "random.bin", kRandomBytes);

  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  // Both modes at once: the test takes as long as the slower one.
  std::vector<Child> children(2);
  children[0].mode = "stored";
  children[1].mode = "deflate";
  for (Child& c : children) {
    c.out = Work() / (c.mode + ".exe");
    c.log = Work() / (c.mode + ".log");
    std::vector<std::string> args = {SFX_TEST_SFXPACK,
                                     "build",
                                     "--unpack-without-run-file",
                                     "--stub",
                                     StubX64().string(),
                                     "--out",
                                     c.out.string(),
                                     in.string()};
    if (c.mode == "deflate") args.insert(args.begin() + 2, "--deflate");
    c.pid = Spawn(args, c.log);
    ASSERT_GT(c.pid, 0) << "cannot start " << SFX_TEST_SFXPACK;
  }
  for (Child& c : children) WaitWithinBound(c, ": 2 entries, archive ", self);
  for (Child& c : children) EXPECT_GT(fs::file_size(c.out), kRandomBytes) << c.mode;
  // verify reads each archive where it lies: no temporary copy, so no TMPDIR either.
  setenv("TMPDIR", (Work() / "no such folder").c_str(), 1);
  for (Child& c : children) {
    c.log = Work() / (c.mode + "-verify.log");
    c.pid = Spawn({SFX_TEST_SFXPACK, "verify", c.out.string()}, c.log);
    ASSERT_GT(c.pid, 0) << "cannot start " << SFX_TEST_SFXPACK;
  }
  for (Child& c : children) WaitWithinBound(c, ": OK (2 entries", self);
  unsetenv("TMPDIR");
  if (!HasFailure()) fs::remove_all(Work());  // some 300 MB of output
}

}  // namespace
}  // namespace sfx::pack::test
