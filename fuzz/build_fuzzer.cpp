// Fuzz target: build, then info and verify of what it made. The input chooses a folder to
// pack (files of given bytes or sizes, empty folders, any names) and build's options (stub,
// method, level, jobs, run file, version information, launch options). What build refuses
// is one line; what it makes, verify passes, and info lists exactly what went in: every
// file with its size and CRC-32, every empty folder, the record, the launch options and
// every version field given. With --jobs 3 the setup is the same byte for byte as with 1.
//
// The input: byte 0 holds switches, byte 1 the level, the rest is lines (see Line below).
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "format/utf.h"
#include "packer/zip/windows_case.h"
#include "packer_input.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sfx::fuzz::Broken;
using sfx::fuzz::Captured;

enum Switch : std::uint8_t {
  kDeflate = 1,
  kX64 = 2,
  kPassArguments = 4,
  kExitCode = 8,
  kUnpackWithoutRunFile = 16,
  kNoUnpack = 32,
  kNoInherit = 64,
  kJobs = 128,  // build with --jobs 3 as well as --jobs 1, and compare
};

constexpr std::uint64_t kMaxFileSize = 1 << 16;     // one file of a given size
constexpr std::uint64_t kMaxPayloadSize = 1 << 18;  // all of them

struct Expected {
  std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> files;  // size, CRC-32
  std::vector<std::string> folders;  // made empty; an entry if still empty at the end
  std::uint64_t payload = 0;
  std::vector<std::string> args;
  std::optional<std::string> runFile, runArguments, fileVersion, productVersion, language, codePage;
  std::vector<std::pair<std::string, std::string>> strings;
  std::vector<std::string> quietSwitches;
  bool versionGiven = false, launchGiven = false;
};

// A name the target can make inside its folder: relative, no empty, "." or ".." part.
bool Placeable(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

std::string Bytes(std::uint64_t size, char kind, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = kind == 'r' ? static_cast<char>(x >> 24) : static_cast<char>('a' + (x >> 29));
  }
  return bytes;
}

void AddFile(const fs::path& root, const std::string& name, const std::string& bytes, Expected& e) {
  if (!Placeable(name) || e.files.count(name) || e.payload + bytes.size() > kMaxPayloadSize) return;
  std::error_code error;
  fs::create_directories((root / name).parent_path(), error);
  if (error || fs::exists(root / name, error)) return;
  std::ofstream out(root / name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return;  // a name the file system does not take
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  e.files[name] = {bytes.size(), static_cast<std::uint32_t>(crc)};
  e.payload += bytes.size();
}

void AddFolder(const fs::path& root, const std::string& name, Expected& e) {
  std::error_code error;
  if (Placeable(name) && !fs::exists(root / name, error) &&
      fs::create_directories(root / name, error))
    e.folders.push_back(name);
}

// "f NAME\tBYTES", "r NAME\tSIZE" (pseudo-random), "z NAME\tSIZE" (compressible),
// "d NAME" (a folder), "R NAME" (--run), "F V" / "P V" (file / product version),
// "s KEY=VALUE", "n NAME" (--product-name), "L ID" / "C CP" (language / code page),
// "a TEXT" (--run-arguments), "q SWITCH" (--quiet-switch); the space after the letter is
// optional. Any other line is left out.
void Line(const fs::path& root, std::string line, Expected& e) {
  if (line.empty()) return;
  const char kind = line[0];
  line.erase(0, line.size() > 1 && line[1] == ' ' ? 2 : 1);
  const std::size_t tab = line.find('\t');
  const std::string name = line.substr(0, tab);
  const std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
  const auto give = [&](const char* option, const std::string& value) {
    e.args.push_back(std::string(option) + "=" + value);
  };
  switch (kind) {
    case 'f': return AddFile(root, name, rest, e);
    case 'r':
    case 'z': {
      const std::uint64_t size = std::strtoull(rest.c_str(), nullptr, 10) % (kMaxFileSize + 1);
      return AddFile(root, name, Bytes(size, kind, static_cast<std::uint32_t>(e.files.size())), e);
    }
    case 'd': return AddFolder(root, name, e);
    case 'R': e.runFile = line; return give("--run", line);
    case 'F':
      e.fileVersion = line;
      e.versionGiven = true;
      return give("--file-version", line);
    case 'P':
      e.productVersion = line;
      e.versionGiven = true;
      return give("--product-version", line);
    case 's':
    case 'n': {
      const std::size_t eq = line.find('=');
      if (kind == 's' && eq != std::string::npos)
        e.strings.emplace_back(line.substr(0, eq), line.substr(eq + 1));
      if (kind == 'n') e.strings.emplace_back("ProductName", line);
      e.versionGiven = true;
      return give(kind == 's' ? "--version-string" : "--product-name", line);
    }
    case 'L':
      e.language = line;
      e.versionGiven = true;
      return give("--version-language", line);
    case 'C':
      e.codePage = line;
      e.versionGiven = true;
      return give("--version-codepage", line);
    case 'a':
      e.runArguments = line;
      e.launchGiven = true;
      return give("--run-arguments", line);
    case 'q':
      e.quietSwitches.push_back(line);
      e.launchGiven = true;
      return give("--quiet-switch", line);
    default: return;
  }
}

// A version's four numbers as info shows them, from the text build took.
std::string Numbers(const std::string& text) {
  std::string parts[4] = {"0", "0", "0", "0"};
  std::size_t part = 0, start = 0;
  for (std::size_t dot = text.find('.');; dot = text.find('.', start)) {
    parts[part++] = std::to_string(std::stoul(text.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
}

// A number option as build reads it: hexadecimal after "0x", else decimal, zeros and all.
unsigned long Number(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x';
  return std::stoul(hex ? text.substr(2) : text, nullptr, hex ? 16 : 10);
}

// A refusal: warnings (the console's lines without a prefix), then the one line that says
// why, and nothing written.
void CheckRefusal(const Captured& c, const fs::path& outFolder) {
  if (c.code != 1 && c.code != 2) sfx::fuzz::Broken("an exit code other than 1 and 2", c);
  if (!c.out.empty() || c.err.empty() || c.err.back() != '\n') Broken("no line of refusal", c);
  std::size_t start = 0;
  for (std::size_t end = c.err.find('\n'); end != std::string::npos;
       start = end + 1, end = c.err.find('\n', start)) {
    const std::string line = c.err.substr(start, end - start);
    sfx::fuzz::CheckOneLine(line, "a line of the refusal");
    if (line.starts_with("sfxpack: ") != (end + 1 == c.err.size()))
      Broken("a refusal of more than one line", c);
  }
  if (!fs::is_empty(outFolder)) Broken("a refused build left a file", c);
}

void CheckEntries(const json& entries, const fs::path& in, const Expected& e, bool deflate,
                  const Captured& c) {
  std::size_t folders = 0;
  for (const std::string& folder : e.folders) folders += fs::is_empty(in / folder);
  if (!entries.is_array() || entries.size() != e.files.size() + folders)
    Broken("info lists another number of entries than went in", c);
  for (const json& entry : entries) {
    const std::string name = entry["name"];
    if (entry["path"] != name) Broken("an entry lands elsewhere than its name: " + name, c);
    if (entry["folder"].get<bool>()) {
      const std::string folder = name.substr(0, name.size() - 1);
      if (!name.ends_with('/') || !fs::is_directory(in / folder) || !fs::is_empty(in / folder))
        Broken("a folder entry that is no empty folder: " + name, c);
      continue;
    }
    const auto file = e.files.find(name);
    if (file == e.files.end()) Broken("an entry that did not go in: " + name, c);
    if (entry["size"] != file->second.first || entry["crc32"] != file->second.second)
      Broken("an entry's size or CRC-32 is not its file's: " + name, c);
    if (!deflate && entry["method"] != 0) Broken("an entry deflated without --deflate", c);
  }
}

void CheckVersion(const json& version, const Expected& e, const Captured& c) {
  if (!e.versionGiven) return;
  if (!version.is_object()) Broken("version options given, no version information", c);
  const auto fileText = e.fileVersion ? e.fileVersion : e.productVersion;
  const auto productText = e.productVersion ? e.productVersion : e.fileVersion;
  if (fileText && version["fileVersion"] != Numbers(*fileText)) Broken("the file version", c);
  if (productText && version["productVersion"] != Numbers(*productText))
    Broken("the product version", c);
  const json& strings = version["strings"];
  for (const auto& [key, value] : e.strings)
    if (!strings.contains(key) || strings[key] != value) Broken("the version string " + key, c);
  const auto given = [&](const char* key) {
    for (const auto& string : e.strings)
      if (string.first == key) return true;
    return false;
  };
  if (fileText && !given("FileVersion") && strings["FileVersion"] != *fileText)
    Broken("the FileVersion string", c);
  if (productText && !given("ProductVersion") && strings["ProductVersion"] != *productText)
    Broken("the ProductVersion string", c);
  if (e.language && version["language"] != Number(*e.language)) Broken("the language", c);
  if (e.codePage && version["codePage"] != Number(*e.codePage)) Broken("the code page", c);
}

void CheckLaunch(const json& info, const Expected& e, std::uint8_t switches, const Captured& c) {
  const json& record = info["record"];
  // The run file as the archive spells it, found as Windows finds a name: in any case.
  const std::string given = e.runFile.value_or("");
  const auto key = [](const std::string& name) {
    return sfx::pack::WindowsCaseKey(sfx::Utf8ToUtf16(name));
  };
  if (!record.is_object() || !record["runFile"].is_string() ||
      (record["runFile"] != given &&
       (!e.files.count(record["runFile"]) || key(record["runFile"]) != key(given))) ||
      record["unpack"] != ((switches & kNoUnpack) ? 0 : 1) ||
      record["unpackWithoutRunFile"] != ((switches & kUnpackWithoutRunFile) ? 1 : 0))
    Broken("the record is not what build was given", c);
  const json& options = info["options"];
  if (!e.launchGiven && !(switches & (kPassArguments | kExitCode))) {
    if (!options.is_null()) Broken("launch options no option gave", c);
    return;
  }
  if (!options.is_object() || options["runArguments"] != e.runArguments.value_or("") ||
      options["passArguments"] != bool(switches & kPassArguments) ||
      options["exitCode"] != bool(switches & kExitCode) ||
      options["quietSwitches"] != json(e.quietSwitches))
    Broken("the launch options are not what build was given", c);
}

json JsonOf(const Captured& c) {
  json j = json::parse(c.out, nullptr, false);
  if (!j.is_object()) Broken("--json printed no single object", c);
  return j;
}

// What build made: verify passes, and info lists what went in.
void CheckSetup(const fs::path& out, const fs::path& in, const Expected& e, std::uint8_t switches,
                const Captured& built) {
  sfx::fuzz::CheckText(built);
  const Captured info = sfx::fuzz::RunInspect("info", out, true);
  if (info.code != 0) Broken("info refuses what build made", info);
  const json j = JsonOf(info);
  CheckEntries(j["entries"], in, e, switches & kDeflate, info);
  CheckVersion(j["version"], e, info);
  CheckLaunch(j, e, switches, info);
  const Captured verify = sfx::fuzz::RunInspect("verify", out, true);
  if (verify.code != 0 || JsonOf(verify)["ok"] != true)
    Broken("verify fails what build made", verify);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const bool epoch = ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1) == 0;
  (void)epoch;
  const fs::path root = sfx::fuzz::ScratchFolder() / "build";
  const fs::path in = root / "in", outFolder = root / "out", out = outFolder / "Setup.exe";
  fs::remove_all(root);
  fs::create_directories(in);
  fs::create_directories(outFolder);
  const std::uint8_t switches = data[0];
  Expected e;
  const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    Line(in, text.substr(start, end - start), e);
    start = end + 1;
  }
  std::vector<std::string> args = {
      "build", std::string("--stub=") + ((switches & kX64) ? SFX_FUZZ_STUB_X64 : SFX_FUZZ_STUB_X86),
      "--out=" + out.string(), "--level=" + std::to_string(data[1] % 10), "--jobs=1"};
  const std::pair<Switch, const char*> flags[] = {
      {kDeflate, "--deflate"},    {kPassArguments, "--pass-arguments"},
      {kExitCode, "--exit-code"}, {kUnpackWithoutRunFile, "--unpack-without-run-file"},
      {kNoUnpack, "--no-unpack"}, {kNoInherit, "--no-inherit-identity"}};
  for (const auto& [bit, flag] : flags)
    if (switches & bit) args.push_back(flag);
  args.insert(args.end(), e.args.begin(), e.args.end());
  args.push_back(in.string());
  const Captured built = sfx::fuzz::RunSfxpack(args);
  // A setup that starts nothing is made only when the command line says it is meant.
  if (!e.runFile && !(switches & (kUnpackWithoutRunFile | kNoUnpack)) && built.code == 0)
    Broken("a build with no --run and no word that none is meant was not refused", built);
  if (built.code != 0) {
    CheckRefusal(built, outFolder);
  } else {
    CheckSetup(out, in, e, switches, built);
    if (switches & kJobs) {  // the same name: the version information holds it
      const fs::path again = root / "again" / "Setup.exe";
      fs::create_directories(again.parent_path());
      args[4] = "--jobs=3";
      args[2] = "--out=" + again.string();
      const Captured built3 = sfx::fuzz::RunSfxpack(args);
      if (built3.code != 0 || ReadAll(out) != ReadAll(again))
        Broken("--jobs 3 made another setup than --jobs 1", built3);
    }
  }
  return 0;
}
