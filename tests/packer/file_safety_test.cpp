// What build reads it never writes: --out compared as a file with every input (the stub,
// the .zip, the icon, the .res, each file of a folder), links that lead out of the folder,
// the mode of a replaced output, and scratch files that no exit leaves behind, signals
// included. Every row hashes the work folder before and after.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

// Each file under folder (links as their target's text, not followed) with its permissions,
// by its path relative to folder. The bytes are kept as a 64-bit FNV-1a hash.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::end(it); ++it) {
    const fs::file_status status = it->symlink_status();
    const std::string name = it->path().lexically_relative(folder).string();
    if (fs::is_symlink(status)) {
      files[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(status)) {
      std::ifstream in(it->path(), std::ios::binary);
      std::uint64_t hash = 14695981039346656037ull;
      for (char c; in.get(c);) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
      files[name] =
          std::to_string(hash) + " " + std::to_string(static_cast<unsigned>(status.permissions()));
    } else if (fs::is_directory(status)) {
      files[name] = "folder";
    }
  }
  return files;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;)
    text.replace(at, from.size(), to);
  return text;
}

// Scratch and output folders made fresh for each row; TMPDIR points into the work folder so
// that what the packer leaves there can be seen.
class FileSafetyTest : public PackerTest {
 protected:
  void SetUp() override {
    PackerTest::SetUp();
    fs::create_directories(Tmp());
    fs::create_directories(Work() / "out");
    fs::copy_file(StubX86(), Work() / "stub.exe");
    setenv("TMPDIR", Tmp().c_str(), 1);
  }
  void TearDown() override { unsetenv("TMPDIR"); }
  fs::path Tmp() const { return Work() / "tmp"; }
};

struct SafetyRow {
  std::string label;
  // Makes the inputs in the work folder; returns build's arguments (the stub and --out are
  // added where the row gives none).
  std::function<std::vector<std::string>(const fs::path& w)> make;
  int code;
  std::string line;  // the one line of stderr, "{w}" the work folder; else stdout's
  std::string out = "out/Setup.exe";      // --out, in the work folder: the one file that may change
  int entries = -1;                       // for a build that succeeds: the entries it packed
  std::optional<fs::perms> outMode = {};  // --out made first with this mode, kept by the build
};
std::ostream& operator<<(std::ostream& os, const SafetyRow& r) { return os << r.label; }

class SafetyTable : public FileSafetyTest, public ::testing::WithParamInterface<SafetyRow> {};

std::vector<std::string> Folder(const fs::path& w, const std::vector<std::string>& files,
                                std::vector<std::string> args = {}) {
  for (const std::string& f : files) WriteFile(w / "in" / f, "bytes of " + f);
  args.push_back((w / "in").string());
  return args;
}

TEST_P(SafetyTable, RefusesOrBuildsAndChangesNoInput) {
  const SafetyRow& row = GetParam();
  const fs::path w = Work();
  std::vector<std::string> rest = row.make(w);
  if (row.outMode) {
    WriteFile(w / row.out, "an earlier file");
    fs::permissions(w / row.out, *row.outMode);
  }
  std::vector<std::string> args{"build", "--unpack-without-run-file"};
  if (std::find(rest.begin(), rest.end(), "--stub") == rest.end())
    args.insert(args.end(), {"--stub", (w / "stub.exe").string()});
  if (std::find(rest.begin(), rest.end(), "--out") == rest.end())
    args.insert(args.end(), {"--out", (w / row.out).string()});
  args.insert(args.end(), rest.begin(), rest.end());
  std::map<std::string, std::string> before = Snapshot(w);

  const CliResult result = Sfxpack(args);
  EXPECT_EQ(result.code, row.code) << result.out << result.err;
  const std::string line = Replace(row.line, "{w}", w.string());
  const std::string& shown = result.err.empty() ? result.out : result.err;
  EXPECT_NE(shown.find(line), std::string::npos) << shown;
  EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;

  std::map<std::string, std::string> after = Snapshot(w);
  if (row.code == 0) {
    ASSERT_EQ(after.count(row.out), 1u) << "no output";
    if (row.outMode) {
      EXPECT_EQ(fs::status(w / row.out).permissions(), *row.outMode) << "mode not kept";
    }
    before.erase(row.out);
    after.erase(row.out);
    if (row.entries >= 0) {
      EXPECT_NE(result.out.find(": " + std::to_string(row.entries) +
                                (row.entries == 1 ? " entry," : " entries,")),
                std::string::npos)
          << result.out;
    }
  }
  EXPECT_EQ(after, before) << "a file changed, or one was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SafetyTable,
    ::testing::Values(
        SafetyRow{"OutIsAFileOfTheFolder",
                  [](const fs::path& w) {
                    return Folder(w, {"setup.exe", "a.txt"});
                  },
                  1,
                  "--out {w}/in/setup.exe is the input folder's file {w}/in/setup.exe; give "
                  "another name",
                  "in/setup.exe"},
        SafetyRow{"OutIsAFileOfASubFolder",
                  [](const fs::path& w) {
                    return Folder(w, {"a.txt", "bin/tool.exe"});
                  },
                  1, "--out {w}/in/bin/tool.exe is the input folder's file {w}/in/bin/tool.exe",
                  "in/bin/tool.exe"},
        SafetyRow{"OutIsAHardLinkToAFileOfTheFolder",
                  [](const fs::path& w) {
                    auto args = Folder(w, {"a.txt"});
                    fs::create_hard_link(w / "in" / "a.txt", w / "out" / "Setup.exe");
                    return args;
                  },
                  1, "--out {w}/out/Setup.exe is the input folder's file {w}/in/a.txt"},
        SafetyRow{"OutIsTheIcon",
                  [](const fs::path& w) {
                    WriteFile(w / "app.ico", "an icon");
                    return Folder(w, {"a.txt"}, {"--icon", (w / "app.ico").string()});
                  },
                  1, "--out {w}/app.ico is the icon {w}/app.ico; give another name", "app.ico"},
        SafetyRow{"OutIsAHardLinkToTheResourceFile",
                  [](const fs::path& w) {
                    WriteFile(w / "extra.res", "resources");
                    fs::create_hard_link(w / "extra.res", w / "out" / "Setup.exe");
                    return Folder(w, {"a.txt"}, {"--resources", (w / "extra.res").string()});
                  },
                  1, "--out {w}/out/Setup.exe is the resource file {w}/extra.res"},
        SafetyRow{
            "OutIsTheStubSpeltOtherwise",
            [](const fs::path& w) {
              return Folder(w, {"a.txt"}, {"--out", (w / "out" / ".." / "stub.exe").string()});
            },
            1, "--out {w}/out/../stub.exe is the stub {w}/stub.exe; give another name"},
        SafetyRow{"OutIsAHardLinkToTheZip",
                  [](const fs::path& w) {
                    WriteFile(w / "in.zip", "PK");
                    fs::create_hard_link(w / "in.zip", w / "out" / "Setup.exe");
                    return std::vector<std::string>{(w / "in.zip").string()};
                  },
                  1, "--out {w}/out/Setup.exe is the input archive {w}/in.zip"},
        // Neighbours: an output inside the folder that the build itself made, or a new one,
        // is left out and written; so is a scratch name a killed run left beside it.
        SafetyRow{"OutIsAnEarlierBuildInTheFolder",
                  [](const fs::path& w) {
                    auto args = Folder(w, {"a.txt"});
                    const CliResult first = Sfxpack(
                        {"build", "--unpack-without-run-file", "--stub", (w / "stub.exe").string(),
                         "--out", (w / "in" / "Setup.exe").string(), (w / "in").string()});
                    EXPECT_EQ(first.code, 0) << first.err;
                    return args;
                  },
                  0,
                  "--out {w}/in/Setup.exe lies inside the input folder {w}/in: the output and "
                  "sfxpack's scratch files there are not packed",
                  "in/Setup.exe", 1},
        SafetyRow{"OutIsNewInTheFolder", [](const fs::path& w) { return Folder(w, {"a.txt"}); }, 0,
                  "--out {w}/in/New.exe lies inside the input folder", "in/New.exe", 1},
        SafetyRow{"ScratchNameBesideTheOutputInTheFolder",
                  [](const fs::path& w) {
                    return Folder(w, {"a.txt", ".sfxpack-out-1.tmp"});
                  },
                  0, "lies inside the input folder", "in/Setup.exe", 1},
        // A replaced output keeps its mode.
        SafetyRow{"ReplacedOutputKeeps0750", [](const fs::path& w) { return Folder(w, {"a.txt"}); },
                  0, "wrote {w}/out/Setup.exe", "out/Setup.exe", 1, fs::perms(0750)},
        SafetyRow{"ReplacedOutputKeeps0600", [](const fs::path& w) { return Folder(w, {"a.txt"}); },
                  0, "wrote {w}/out/Setup.exe", "out/Setup.exe", 1, fs::perms(0600)},
        // Links: packed as their file only when it is part of the folder.
        SafetyRow{"LinkToAFileOutside",
                  [](const fs::path& w) {
                    WriteFile(w / "secret.txt", "not for the archive");
                    auto args = Folder(w, {"a.txt"});
                    fs::create_symlink("../secret.txt", w / "in" / "link");
                    return args;
                  },
                  1,
                  "cannot pack {w}/in/link: it links to {w}/secret.txt, outside the input folder "
                  "{w}/in (copy the file into the folder instead)"},
        SafetyRow{"LinkToALinkLeadingOutside",
                  [](const fs::path& w) {
                    WriteFile(w / "secret.txt", "not for the archive");
                    auto args = Folder(w, {"a.txt"});
                    fs::create_symlink("../secret.txt", w / "in" / "inner");
                    fs::create_symlink("inner", w / "in" / "outer");
                    return args;
                  },
                  1, ": it links to {w}/secret.txt, outside the input folder {w}/in"},
        SafetyRow{"LinkIntoAFolderSpeltLikeTheInput",
                  [](const fs::path& w) {
                    WriteFile(w / "in-other" / "f.txt", "elsewhere");
                    auto args = Folder(w, {"a.txt"});
                    fs::create_symlink("../in-other/f.txt", w / "in" / "link");
                    return args;
                  },
                  1, "it links to {w}/in-other/f.txt, outside the input folder {w}/in"},
        SafetyRow{"LinkToAFileInside",
                  [](const fs::path& w) {
                    auto args = Folder(w, {"a.txt", "sub/b.txt"});
                    fs::create_symlink("../a.txt", w / "in" / "sub" / "link");
                    return args;
                  },
                  0, "wrote {w}/out/Setup.exe: 3 entries"},
        SafetyRow{"LinkInsideThroughALinkedInputFolder",
                  [](const fs::path& w) {
                    Folder(w, {"a.txt"});
                    fs::create_symlink(w / "in" / "a.txt", w / "in" / "link");
                    fs::create_directory_symlink(w / "in", w / "alias");
                    return std::vector<std::string>{(w / "alias").string()};
                  },
                  0, "wrote {w}/out/Setup.exe: 2 entries"}),
    [](const auto& info) { return info.param.label; });

// Signals mid-build: the packer runs as a child packing a payload that takes it a while to
// deflate, and each signal is sent once its scratch folder holds bytes. A caught signal
// leaves no scratch and no output; SIGKILL cannot be caught, and leaves scratch only in
// TMPDIR, where the system cleans, never beside the input or the output.
struct SignalRow {
  const char* name;
  int signal;
  bool caught;
};
std::ostream& operator<<(std::ostream& os, const SignalRow& r) { return os << r.name; }

class SignalTable : public FileSafetyTest, public ::testing::WithParamInterface<SignalRow> {};

// Whether some folder under tmp holds a file with bytes in it.
bool ScratchHoldsBytes(const fs::path& tmp) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file(ec) && it->file_size(ec) > 0) return true;
  return false;
}

TEST_P(SignalTable, StoppedBuildLeavesNoScratchAndNoOutput) {
  const fs::path w = Work();
  WriteFile(w / "in" / "a.txt", "a");
  WriteRandom(w / "in" / "random.bin", 48u << 20);
  const auto before = Snapshot(w / "in");
  const pid_t pid = Spawn(
      {SFX_TEST_SFXPACK, "build", "--deflate", "--unpack-without-run-file", "--stub",
       (w / "stub.exe").string(), "--out", (w / "out" / "Setup.exe").string(), (w / "in").string()},
      w / "log.txt");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool exited = false;
  while (!ScratchHoldsBytes(Tmp()) && !exited) {
    exited = waitpid(pid, &status, WNOHANG) == pid;
    usleep(2000);
  }
  ASSERT_FALSE(exited) << "the build ended before the signal: " << ReadFile(w / "log.txt");
  ASSERT_EQ(kill(pid, GetParam().signal), 0);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal)
      << "status " << status << ": " << ReadFile(w / "log.txt");
  EXPECT_EQ(FilesIn(w / "out"), std::vector<std::string>{});
  EXPECT_EQ(Snapshot(w / "in"), before);
  if (GetParam().caught) {
    EXPECT_EQ(FilesIn(Tmp()), std::vector<std::string>{});
  } else {
    EXPECT_TRUE(ScratchHoldsBytes(Tmp())) << "the scratch folder is not where the build wrote";
  }
  if (!HasFailure()) fs::remove_all(Work());  // some 100 MB of payload and scratch
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTable,
                         ::testing::Values(SignalRow{"SIGINT", SIGINT, true},
                                           SignalRow{"SIGTERM", SIGTERM, true},
                                           SignalRow{"SIGHUP", SIGHUP, true},
                                           SignalRow{"SIGKILL", SIGKILL, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// info and verify read the archive where it lies: no temporary folder is needed, and none
// is written to. build needs one, and says which when it cannot have it.
TEST_F(FileSafetyTest, InspectingNeedsNoTemporaryFolder) {
  const fs::path exe = Work() / "out" / "Setup.exe";
  WriteFile(Work() / "in" / "setup.exe", "MZ");
  WriteRandom(Work() / "in" / "random.bin", 300000);
  const CliResult built =
      Sfxpack({"build", "--deflate", "--run", "setup.exe", "--stub", StubX86().string(), "--out",
               exe.string(), (Work() / "in").string()});
  ASSERT_EQ(built.code, 0) << built.err;
  for (const std::string& tmpdir : {std::string("/nonexistent"), Tmp().string()}) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"verify", exe.string()},
          std::vector<std::string>{"verify", "--json", exe.string()},
          std::vector<std::string>{"info", exe.string()}}) {
      const CliResult result = Sfxpack(args);
      EXPECT_EQ(result.code, 0) << tmpdir << " " << args[0] << ": " << result.err;
      EXPECT_EQ(result.err, "") << tmpdir << " " << args[0];
    }
    EXPECT_NE(Sfxpack({"verify", exe.string()}).out.find(": OK (2 entries"), std::string::npos);
  }
  EXPECT_EQ(FilesIn(Tmp()), std::vector<std::string>{});

  setenv("TMPDIR", "/nonexistent", 1);
  const CliResult refused =
      Sfxpack({"build", "--run", "setup.exe", "--stub", StubX86().string(), "--out",
               (Work() / "out" / "Other.exe").string(), (Work() / "in").string()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err,
            "sfxpack: cannot make a scratch folder: TMPDIR /nonexistent is not a usable folder "
            "(No such file or directory); set TMPDIR to a folder with room\n");
  EXPECT_EQ(FilesIn(Work() / "out"), std::vector<std::string>{"Setup.exe"});
}

}  // namespace
}  // namespace sfx::pack::test
