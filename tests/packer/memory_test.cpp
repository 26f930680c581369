// The packer's memory stays bounded whatever the size of a file: the sfxpack binary packs a
// folder with a 200 MB file of zeros (one whole file held in memory would show) and 72 MB of
// random bytes (a whole deflated entry held in memory would show), stored and deflated, and
// its peak resident set is read from the kernel's accounting of the finished child.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "packer_fixture.h"

extern char** environ;

namespace sfx::pack::test {
namespace {

// Far above what packing needs (a few MB of buffers and zlib state), far below a file held whole.
constexpr long kPeakBoundBytes = 64L << 20;
constexpr std::uintmax_t kZerosBytes = 200u << 20;
constexpr std::size_t kRandomBytes = 72u << 20;

// Written in pieces, so that this process stays small: a child started by posix_spawn begins
// with its parent's peak on its account.
void WriteRandom(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(20261220);
  std::vector<std::uint64_t> piece(8192);
  for (std::size_t written = 0; written < size; written += piece.size() * 8) {
    for (std::uint64_t& word : piece) word = random();
    out.write(reinterpret_cast<const char*>(piece.data()),
              static_cast<std::streamsize>(piece.size() * 8));
  }
  ASSERT_TRUE(out.good()) << path;
}

struct Child {
  std::string mode;
  fs::path out, log;
  pid_t pid = -1;
};

pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

class MemoryTest : public PackerTest {};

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
  for (Child& c : children) {
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(c.pid, &status, 0, &usage), c.pid);
    const std::string log = ReadFile(c.log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.mode << ": " << log;
    EXPECT_NE(log.find(": 2 entries, archive "), std::string::npos) << c.mode << ": " << log;
    EXPECT_GT(fs::file_size(c.out), kRandomBytes) << c.mode;
    const long peak = usage.ru_maxrss * 1024L;  // Linux counts in KiB
    EXPECT_LT(peak, kPeakBoundBytes)
        << c.mode << ": sfxpack peaked at " << (peak >> 20)
        << " MB resident (this test process: " << (self.ru_maxrss >> 10)
        << " MB, counted into the child's peak when it starts)";
  }
  if (!HasFailure()) fs::remove_all(Work());  // some 300 MB of output
}

}  // namespace
}  // namespace sfx::pack::test
