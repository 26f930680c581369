// Helpers of the packer's tests.
#include "packer_fixture.h"

#include <fcntl.h>
#include <spawn.h>

#include <csignal>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace sfx::pack::test {

CliResult Sfxpack(const std::vector<std::string>& args) {
  CliResult result;
  Console console;
  console.out = [&](const std::string& line) { result.out += line + "\n"; };
  console.warn = [&](const std::string& line) { result.err += line + "\n"; };
  result.code = RunCli(args, fs::path(), console);
  return result;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  const std::string s = ReadFile(path);
  return std::vector<std::uint8_t>(s.begin(), s.end());
}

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

pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The signals a test sends take their default action, whatever this process was started with.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

fs::path StubX86() { return SFX_TEST_STUB_X86; }
fs::path StubX64() { return SFX_TEST_STUB_X64; }
fs::path StubRsrcLast() { return SFX_TEST_STUB_RSRC_LAST; }

void PackerTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  m_work = fs::path(SFX_TEST_WORK) / name;
  fs::remove_all(m_work);
  fs::create_directories(m_work);
}

std::vector<std::string> PackerTest::FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> NoRunFileMeant(std::vector<std::string> args) {
  for (const std::string& a : args)
    if (a == "--run" || a.starts_with("--run=") || a == "--no-unpack" ||
        a == "--unpack-without-run-file")
      return args;
  args.insert(args.begin() + (args.empty() || args[0] != "build" ? 0 : 1),
              "--unpack-without-run-file");
  return args;
}

std::string InfoField(const std::string& info, const std::string& key) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = "  " + key + ":";
    if (line.rfind(prefix, 0) != 0) continue;
    const std::size_t value = line.find_first_not_of(' ', prefix.size());
    return value == std::string::npos ? "" : line.substr(value);
  }
  return "<" + key + " missing>";
}

}  // namespace sfx::pack::test
