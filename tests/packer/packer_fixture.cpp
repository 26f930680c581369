// Helpers of the packer's tests.
#include "packer_fixture.h"

#include <fstream>
#include <sstream>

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
