// What the packer's tests share: a fresh work folder per test, files written and read back,
// and sfxpack's command line run in-process with its lines captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/commands/cli.h"

namespace sfx::pack::test {

namespace fs = std::filesystem;

struct CliResult {
  int code = -1;
  std::string out;  // stdout lines, each ending in '\n'
  std::string err;  // warnings and errors
};

CliResult Sfxpack(const std::vector<std::string>& args);

void WriteFile(const fs::path& path, const std::string& bytes);
std::string ReadFile(const fs::path& path);
std::vector<std::uint8_t> ReadBytes(const fs::path& path);

// size bytes of a fixed pseudo-random sequence (nothing a compressor shrinks), written in
// pieces so that this process stays small: a child started by posix_spawn begins with its
// parent's peak on its account.
void WriteRandom(const fs::path& path, std::size_t size);

// Starts args[0] with args, its stdout and stderr into log, in this process's environment
// and with SIGINT, SIGTERM and SIGHUP at their default actions;
// -1 when it cannot be started.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log);

fs::path StubX86();
fs::path StubX64();
// The x86 probe linked without relocations, so that its resource section is its last.
fs::path StubRsrcLast();

// A fresh, empty folder for each test, named after it; kept after a failure for a look.
class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  fs::path Work() const { return m_work; }
  // Files left in folder other than the ones named: scratch files a failure must not leave.
  static std::vector<std::string> FilesIn(const fs::path& folder);

  fs::path m_work;
};

// build's arguments with --unpack-without-run-file added where they give neither --run nor
// another word on unpacking: a test of something else says so that no program is meant.
std::vector<std::string> NoRunFileMeant(std::vector<std::string> args);

// The value of "  Key: value" in info's text output.
std::string InfoField(const std::string& info, const std::string& key);

}  // namespace sfx::pack::test
