// The commands of sfxpack: build (a setup executable from a folder or .zip), attach (two raw
// resources, for tests and diagnosis), info and verify (a packed executable, without Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "packer/base/file_io.h"
#include "packer/commands/launch_options.h"
#include "packer/commands/version_options.h"
#include "packer/zip/zip_writer.h"

namespace sfx::pack {

// Where a command's lines go: out for results, warn for warnings (stderr).
struct Console {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> warn;
};

enum class StubArch { kX86, kX64 };

// What build packs: the archive's entries and how the launcher unpacks them.
struct PayloadOptions {
  fs::path input;       // a folder, or a .zip file
  std::string runFile;  // UTF-8, as the archive names the entry; may be empty
  bool unpack = true;
  bool unpackWithoutRunFile = false;
  EntryMethod method = EntryMethod::kStored;
  int level = kMaxDeflateLevel;  // of the payload's zlib stream and of deflated entries
  unsigned jobs = 0;             // the threads that compress; 0: the cores the process may use
  std::optional<std::int64_t> sourceDateEpoch;
  std::string archiveName;  // the record's ArchiveName, UTF-8; empty: from --out or the .zip
};

// The launcher the setup is made from.
struct StubOptions {
  std::optional<fs::path> file;  // a given stub file; otherwise the default for arch
  StubArch arch = StubArch::kX86;
  fs::path selfPath;  // the sfxpack binary, for the stub next to it
};

// The setup's icon and version information.
struct IdentityOptions {
  std::optional<fs::path> icon;       // an .ico for the executable
  std::optional<fs::path> resources;  // a .res whose resources the executable carries too
  VersionOptions version;
  // The run file's icon and version information, where no option or .res gives them.
  bool inherit = true;
};

struct BuildOptions {
  fs::path out;
  PayloadOptions payload;
  StubOptions stub;
  IdentityOptions identity;
  LaunchOptions launch;  // SFXOPTIONS, written only when one of them is given
};
void RunBuild(const BuildOptions& options, const Console& console);

// Where the default stub for arch is looked for, all relative to the sfxpack program:
// next to it (the Windows zip, a build folder), the install layout (bin/../share/sfxpack),
// and a build tree's folder of that arch's preset (build/native/src/../../x86/src).
std::vector<fs::path> StubFolders(StubArch arch, const fs::path& selfPath);

// The first stub found there; fails with one line naming every folder it looked in.
fs::path DefaultStub(StubArch arch, const fs::path& selfPath);

struct AttachOptions {
  fs::path stub;
  std::optional<fs::path> record;   // nothing: leave SFXRECORD out
  std::optional<fs::path> zipData;  // nothing: leave SFXZIPDATA out
  fs::path out;
};
void RunAttach(const AttachOptions& options, const Console& console);

void RunInfo(const fs::path& exe, bool json, const Console& console);

// The installer section of a winget manifest for a packed executable, as YAML; installerUrl
// may be empty (the line is then a comment to fill in).
void RunWinget(const fs::path& exe, const std::string& installerUrl, const Console& console);

// Returns true when the executable passes every check; each problem goes to console.out, or
// with json one object: ok, problems and what info --json shows of what could be read.
bool RunVerify(const fs::path& exe, bool json, const Console& console);

// SOURCE_DATE_EPOCH as the environment gives it; a value that is not a number fails.
std::optional<std::int64_t> SourceDateEpochFrom(const char* value);

}  // namespace sfx::pack
