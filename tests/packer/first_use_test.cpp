// The mistakes of a first hour with sfxpack, each answered in one line that says what was
// meant, with its exit code: run files named as the folder is not laid out.
#include <gtest/gtest.h>

#include "packer_fixture.h"

namespace sfx::pack::test {
namespace {

std::string Replace(std::string text, const std::string& token, const std::string& value) {
  for (std::size_t at; (at = text.find(token)) != std::string::npos;)
    text.replace(at, token.size(), value);
  return text;
}

struct MistakeRow {
  const char* label;
  std::vector<std::string> files;  // made in the folder "in"
  std::vector<std::string> args;   // after "build"; --stub, --out and the folder are added
  std::string line;  // all of stderr (an error's after "sfxpack: "); {W} is the work folder
  int code;
};
std::ostream& operator<<(std::ostream& os, const MistakeRow& r) { return os << r.label; }

class MistakeTest : public PackerTest, public ::testing::WithParamInterface<MistakeRow> {};

TEST_P(MistakeTest, IsAnsweredInOneLine) {
  const MistakeRow& row = GetParam();
  for (const std::string& f : row.files) WriteFile(Work() / "in" / f, "x");
  std::vector<std::string> args{"build", "--stub", StubX86().string(), "--out",
                                (Work() / "Setup.exe").string()};
  args.insert(args.end(), row.args.begin(), row.args.end());
  args.push_back((Work() / "in").string());
  const CliResult result = Sfxpack(args);
  const std::string prefix = row.code != 0 ? "sfxpack: " : "";  // a warning has its own
  EXPECT_EQ(result.err, prefix + Replace(row.line, "{W}", Work().string()) + "\n");
  EXPECT_EQ(result.code, row.code);
  if (row.code != 0) {
    EXPECT_FALSE(fs::exists(Work() / "Setup.exe"));
  }
}

const std::vector<std::string> kTwoSetups{"bin/setup.exe", "tools/setup.exe", "setpu.exe",
                                          "readme.txt"};

INSTANTIATE_TEST_SUITE_P(
    RunFile, MistakeTest,
    ::testing::Values(
        MistakeRow{"BaseNameOfAnEntry",
                   {"bin/setup.exe", "readme.txt"},
                   {"--run", "setup.exe"},
                   "run file \"setup.exe\" is not in the archive; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"BaseNameDifferingInCase",
                   {"bin/setup.exe"},
                   {"--run", "Setup.EXE"},
                   "run file \"Setup.EXE\" is not in the archive; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"ClosestThreeOfMany",  // the same file name first, then a slip away
                   {"bin/setup.exe", "tools/setup.exe", "setpu.exe", "x/y/setup.exe", "readme.txt"},
                   {"--run", "setup.exe"},
                   "run file \"setup.exe\" is not in the archive; did you mean \"bin/setup.exe\", "
                   "\"x/y/setup.exe\" or \"tools/setup.exe\"?",
                   1},
        MistakeRow{"ASlipAway",
                   {"bin/setup.exe", "readme.txt"},
                   {"--run", "bin/setpu.exe"},
                   "run file \"bin/setpu.exe\" is not in the archive; did you mean "
                   "\"bin/setup.exe\"?",
                   1},
        MistakeRow{"Backslash",  // the entry it spells stands alone, not its namesakes
                   kTwoSetups,
                   {"--run", "bin\\setup.exe"},
                   "run file \"bin\\setup.exe\" holds '\\'; name it as the archive does, with "
                   "'/'; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"BackslashAndCase",
                   kTwoSetups,
                   {"--run", "BIN\\Setup.exe"},
                   "run file \"BIN\\Setup.exe\" holds '\\'; name it as the archive does, with "
                   "'/'; did you mean \"bin/setup.exe\"?",
                   1},
        MistakeRow{"NothingLikeIt",
                   kTwoSetups,
                   {"--run", "install.msi"},
                   "run file \"install.msi\" is not in the archive",
                   1},
        // The launcher ignores letter case: the entry is found, and the record spells it so.
        MistakeRow{"WholePathDifferingInCase",
                   {"bin/setup.exe"},
                   {"--run", "BIN/SETUP.EXE"},
                   "run file \"BIN/SETUP.EXE\" is spelt \"bin/setup.exe\" in the "
                   "archive; the record names it so",
                   0}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace sfx::pack::test
