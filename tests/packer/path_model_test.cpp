// What build refuses, one row per class of input that would make a Setup.exe start something
// other than what info and verify show, or harm the machine it runs on: entries landing on
// one path, a file where a folder is needed, unsafe --out targets, inputs and stubs that are
// not what they seem. Each row gives its input, the one line build prints and its exit code;
// nothing may be written and nothing in the work folder may change.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "format/utf.h"
#include "format/zip_format.h"
#include "packer/zip/short_names.h"
#include "packer/zip/windows_case.h"
#include "packer_fixture.h"
#include "support/zip_builder.h"

namespace sfx::pack::test {
namespace {

using sfx::test::UnicodePathExtra;
using sfx::test::ZipBuilder;

fs::path NotStub(const std::string& name) { return fs::path(SFX_TEST_NOT_STUBS) / name; }

// Every item under root: its kind, and for files its bytes.
std::map<std::string, std::string> TreeState(const fs::path& root) {
  std::map<std::string, std::string> state;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::file_status status = it->symlink_status();
    std::string value = std::to_string(static_cast<int>(status.type()));
    if (fs::is_regular_file(status)) {
      const std::string bytes = ReadFile(it->path());
      value += ":" + std::to_string(bytes.size()) + ":" +
               std::to_string(std::hash<std::string>{}(bytes));
    }
    if (fs::is_symlink(status)) value += "->" + fs::read_symlink(it->path()).string();
    if (fs::is_directory(status) &&
        (status.permissions() & fs::perms::owner_exec) == fs::perms::none)
      it.disable_recursion_pending();
    state[it->path().string()] = value;
  }
  return state;
}

std::string Replace(std::string text, const std::string& token, const std::string& value) {
  for (std::size_t at; (at = text.find(token)) != std::string::npos;)
    text.replace(at, token.size(), value);
  return text;
}

struct ClassRow {
  std::string label;
  // Makes the input in the work folder; returns build's arguments after "build" (--out and
  // --stub are added where the row gives none).
  std::function<std::vector<std::string>(const fs::path& work)> make;
  std::string line;  // {W} is the work folder, {N} the folder of the PE files that are no stubs
  bool asNobody = false;  // run without root's power to read any folder
};
std::ostream& operator<<(std::ostream& os, const ClassRow& r) { return os << r.label; }

std::vector<std::string> Zip(const fs::path& w, const ZipBuilder& zip,
                             std::vector<std::string> args = {}) {
  const auto bytes = zip.Bytes();
  WriteFile(w / "in.zip", std::string(bytes.begin(), bytes.end()));
  args.push_back((w / "in.zip").string());
  return args;
}

ZipBuilder Files(const std::vector<std::string>& names, std::uint16_t flags = 0) {
  ZipBuilder zip;
  for (const std::string& name : names) {
    if (!name.empty() && name.back() == '/')
      zip.Folder(name);
    else
      zip.File(name, "data of " + name, zip::kMethodStored);
    zip.Last().flags |= flags;
  }
  return zip;
}

// An entry stored under one name whose Unicode Path field puts it elsewhere.
void AddMoved(ZipBuilder& zip, const std::string& stored, const std::string& path) {
  zip.File(stored, "moved to " + path, zip::kMethodStored);
  zip.Last().localExtra = UnicodePathExtra(path, stored);
}

std::vector<std::string> Folder(const fs::path& w, const std::vector<std::string>& files,
                                std::vector<std::string> args = {}) {
  for (const std::string& f : files) WriteFile(w / "in" / f, "x");
  args.push_back((w / "in").string());
  return args;
}

void MakeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path; }
void MakeCharDevice(const fs::path& path) {
  // The numbers of the null device, made here: the system's own nodes are never touched.
  ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0) << std::strerror(errno);
}
void MakeSocket(const fs::path& path) {
  // Bound by its bare name from inside its folder: a socket's path has room for 107 bytes.
  const fs::path back = fs::current_path();
  fs::current_path(path.parent_path());
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.filename().string();
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  const int bound = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::close(s);
  fs::current_path(back);
  ASSERT_EQ(bound, 0) << path;
}

// Runs sfxpack in a child process as user nobody, which cannot read a folder of mode 000.
CliResult SfxpackAsNobody(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    const CliResult result = Sfxpack(args);
    const std::string text = result.err;
    if (::write(pipeFds[1], text.data(), text.size()) < 0) ::_exit(98);
    ::_exit(result.code);
  }
  ::close(pipeFds[1]);
  CliResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    result.err.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class PathModelTest : public PackerTest, public ::testing::WithParamInterface<ClassRow> {};

TEST_P(PathModelTest, RefusesWithItsLineAndChangesNothing) {
  const ClassRow& row = GetParam();
  const fs::path out = Work() / "out";
  fs::create_directories(out);
  const std::vector<std::string> rest = row.make(Work());
  std::vector<std::string> args{"build"};
  if (std::find(rest.begin(), rest.end(), "--out") == rest.end())
    args.insert(args.end(), {"--out", (out / "Setup.exe").string()});
  if (std::find(rest.begin(), rest.end(), "--stub") == rest.end())
    args.insert(args.end(), {"--stub", StubX86().string()});
  args.insert(args.end(), rest.begin(), rest.end());
  if (row.asNobody) {
    fs::permissions(out, fs::perms::all);
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  }
  const auto before = TreeState(Work());

  args = NoRunFileMeant(args);
  const CliResult result = row.asNobody ? SfxpackAsNobody(args) : Sfxpack(args);

  const std::string expected =
      "sfxpack: " + Replace(Replace(row.line, "{W}", Work().string()), "{N}", SFX_TEST_NOT_STUBS) +
      "\n";
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(TreeState(Work()), before);
  // Where the row made nothing at the output's name, nothing may appear there.
  if (!before.contains((out / "Setup.exe").string())) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Setup.exe"))) << "an output was written";
  }
}

const char kCaseTail[] = " differ only in letter case, which Windows ignores";

INSTANTIATE_TEST_SUITE_P(
    Rows, PathModelTest,
    ::testing::Values(
        // Entries that land on one path.
        ClassRow{
            "BackslashNameBesideSlash",
            [](const fs::path& w) {
              return Zip(w, Files({"bin/setup.exe", "bin\\setup.exe"}), {"--run", "bin/setup.exe"});
            },
            "entries \"bin/setup.exe\" and \"bin\\setup.exe\" both land at \"bin/setup.exe\""},
        ClassRow{"BackslashInAFolderName",
                 [](const fs::path& w) {
                   return Folder(w, {"bin/setup.exe", "bin\\setup.exe"});
                 },
                 "cannot pack {W}/in/bin\\setup.exe: its name holds '\\', which Windows reads as "
                 "a folder separator"},
        ClassRow{"UmlautCasePairInAFolder",
                 [](const fs::path& w) {
                   return Folder(w, {"Ü.txt", "ü.txt"});
                 },
                 std::string("entries \"Ü.txt\" and \"ü.txt\" land on one path: \"Ü.txt\" and "
                             "\"ü.txt\"") +
                     kCaseTail},
        ClassRow{
            "GreekCasePairFlaggedUtf8",
            [](const fs::path& w) {
              return Zip(w, Files({"Ω", "ω"}, zip::kFlagUtf8));
            },
            std::string("entries \"Ω\" and \"ω\" land on one path: \"Ω\" and \"ω\"") + kCaseTail},
        ClassRow{"FlaggedUtf8ButNot",  // never written as U+FFFD
                 [](const fs::path& w) {
                   return Zip(w, Files({"setup.exe", "caf\xe9.txt"}, zip::kFlagUtf8));
                 },
                 "archive {W}/in.zip, entry \"caf\xef\xbf\xbd.txt\": its name is flagged UTF-8 but "
                 "is not valid UTF-8, and the launcher would write U+FFFD in place of the bytes "
                 "that are not"},
        ClassRow{"CyrillicCasePairByUnicodePath",
                 [](const fs::path& w) {
                   ZipBuilder zip;
                   AddMoved(zip, "a.txt", "docs/Д.txt");
                   AddMoved(zip, "b.txt", "DOCS/д.txt");
                   return Zip(w, zip);
                 },
                 std::string("entries \"a.txt\" and \"b.txt\" land on one path: \"docs/Д.txt\" "
                             "and \"DOCS/д.txt\"") +
                     kCaseTail},
        ClassRow{"DotSlash",
                 [](const fs::path& w) {
                   return Zip(w, Files({"./a", "a"}));
                 },
                 "entries \"./a\" and \"a\" both land at \"a\""},
        ClassRow{"EmptyComponent",
                 [](const fs::path& w) {
                   return Zip(w, Files({"a//b", "a/b"}));
                 },
                 "entries \"a//b\" and \"a/b\" both land at \"a/b\""},
        ClassRow{"DotComponent",
                 [](const fs::path& w) {
                   return Zip(w, Files({"a/./b", "a/b"}));
                 },
                 "entries \"a/./b\" and \"a/b\" both land at \"a/b\""},
        ClassRow{"FolderTwice",
                 [](const fs::path& w) {
                   return Zip(w, Files({"d/", "D/"}));
                 },
                 std::string("entries \"d/\" and \"D/\" land on one path: \"d/\" and \"D/\"") +
                     kCaseTail},
        ClassRow{"UnicodePathOntoTheRunFile",
                 [](const fs::path& w) {
                   ZipBuilder zip = Files({"setup.exe"});
                   AddMoved(zip, "docs/readme.txt", "setup.exe");
                   return Zip(w, zip, {"--run", "setup.exe"});
                 },
                 "entries \"setup.exe\" and \"docs/readme.txt\" both land at \"setup.exe\""},
        ClassRow{"RunFileThereOnlyByUnicodePath",
                 [](const fs::path& w) {
                   ZipBuilder zip;
                   AddMoved(zip, "docs/readme.txt", "setup.exe");
                   return Zip(w, zip, {"--run", "setup.exe"});
                 },
                 "run file \"setup.exe\" is where entry \"docs/readme.txt\" lands by its Unicode "
                 "Path field; the launcher looks the run file up by stored name and would not "
                 "start it"},
        ClassRow{"RunFileNameMovedAway",
                 [](const fs::path& w) {
                   ZipBuilder zip;
                   AddMoved(zip, "setup.exe", "other.exe");
                   return Zip(w, zip, {"--run", "setup.exe"});
                 },
                 "run file \"setup.exe\" is not in the archive: entry \"setup.exe\" lands at "
                 "\"other.exe\" by its Unicode Path field"},
        ClassRow{"RunFileNotAPlainPath",
                 [](const fs::path& w) {
                   return Folder(w, {"setup.exe"}, {"--run", "./setup.exe"});
                 },
                 "run file \"./setup.exe\" is not a plain path; name it \"setup.exe\""},
        ClassRow{"RunFileStoredWithADotComponent",
                 [](const fs::path& w) {
                   return Zip(w, Files({"./setup.exe"}), {"--run", "setup.exe"});
                 },
                 "run file \"setup.exe\" is where entry \"./setup.exe\" lands, but that stored "
                 "name is not a plain path, and the launcher looks the run file up by stored "
                 "name; store the entry as \"setup.exe\""},
        ClassRow{"StoredNamesTheLookupTakesForOne",
                 [](const fs::path& w) {
                   ZipBuilder zip;
                   AddMoved(zip, "x", "p.txt");
                   AddMoved(zip, "X", "q.txt");
                   return Zip(w, zip);
                 },
                 "entries \"x\" and \"X\" differ only in letter case; the launcher finds entries "
                 "by name and would write the first one's data for both"},
        // A file where another entry needs a folder.
        ClassRow{"FileWhereAFolderIsNeeded",
                 [](const fs::path& w) {
                   return Zip(w, Files({"a", "a/b.txt"}));
                 },
                 "entry \"a\" is a file, but entry \"a/b.txt\" needs a folder at \"a\""},
        ClassRow{
            "FileWhereAFolderIsNeededOtherCase",
            [](const fs::path& w) {
              return Zip(w, Files({"x/y/Ä", "x/y/ä/b.txt"}, zip::kFlagUtf8));
            },
            "entry \"x/y/Ä\" is a file, but entry \"x/y/ä/b.txt\" needs a folder at \"x/y/Ä\""},
        ClassRow{"ShortNameOfAnotherEntry",
                 [](const fs::path& w) {
                   return Zip(w, Files({"longfilename.txt", "LONGFI~1.TXT"}));
                 },
                 "entries \"longfilename.txt\" and \"LONGFI~1.TXT\" may land on one path: "
                 "where a volume keeps short names, \"LONGFI~1.TXT\" can be the short name of "
                 "\"longfilename.txt\""},
        ClassRow{"ShortNameOfAFolder",
                 [](const fs::path& w) {
                   return Folder(w, {"Program Files/a.txt", "progra~2/b.txt"});
                 },
                 "entries \"Program Files/a.txt\" and \"progra~2/b.txt\" may land on one path: "
                 "where a volume keeps short names, \"progra~2\" can be the short name of "
                 "\"Program Files\""},
        ClassRow{"NameOver255Units",
                 [](const fs::path& w) { return Zip(w, Files({"d/" + std::string(256, 'n')})); },
                 "entry \"d/" + std::string(256, 'n') +
                     "\" lands at a name of 256 characters; Windows takes at most 255 in one "
                     "name"},
        // Reasons that point the right way.
        ClassRow{"ParentStepThatStaysInside",
                 [](const fs::path& w) { return Zip(w, Files({"a/../b.txt"})); },
                 "entry name \"a/../b.txt\" is refused by the launcher: it holds a '..' component"},
        ClassRow{"Bzip2",
                 [](const fs::path& w) {
                   ZipBuilder zip;
                   zip.File("a.txt", "BZh9", 12);
                   return Zip(w, zip);
                 },
                 "archive {W}/in.zip, entry \"a.txt\": compression method 12 (bzip2) is not "
                 "supported; the launcher reads stored and deflated entries"},
        ClassRow{"Lzma",
                 [](const fs::path& w) {
                   ZipBuilder zip;
                   zip.File("a.txt", "lzma", 14);
                   return Zip(w, zip);
                 },
                 "archive {W}/in.zip, entry \"a.txt\": compression method 14 (LZMA) is not "
                 "supported; the launcher reads stored and deflated entries"},
        ClassRow{"UnreadableSubFolder",
                 [](const fs::path& w) {
                   auto args = Folder(w, {"ok.txt", "locked/inner.txt"});
                   fs::permissions(w / "in" / "locked", fs::perms::none);
                   return args;
                 },
                 "cannot list {W}/in/locked: Permission denied", true},
        // --out: only a regular file or a new name, never a source.
        ClassRow{"OutIsAFifo",
                 [](const fs::path& w) {
                   MakeFifo(w / "out" / "Setup.exe");
                   return Folder(w, {"setup.exe"});
                 },
                 "--out {W}/out/Setup.exe is a FIFO; give a regular file or a new name"},
        ClassRow{"OutIsADevice",
                 [](const fs::path& w) {
                   MakeCharDevice(w / "out" / "Setup.exe");
                   return Folder(w, {"setup.exe"});
                 },
                 "--out {W}/out/Setup.exe is a character device; give a regular file or a new "
                 "name"},
        ClassRow{"OutIsASocket",
                 [](const fs::path& w) {
                   MakeSocket(w / "out" / "Setup.exe");
                   return Folder(w, {"setup.exe"});
                 },
                 "--out {W}/out/Setup.exe is a socket; give a regular file or a new name"},
        ClassRow{"OutIsASymlink",
                 [](const fs::path& w) {
                   WriteFile(w / "elsewhere.exe", "keep");
                   fs::create_symlink(w / "elsewhere.exe", w / "out" / "Setup.exe");
                   return Folder(w, {"setup.exe"});
                 },
                 "--out {W}/out/Setup.exe is a symbolic link; give a regular file or a new name"},
        ClassRow{"OutIsAFolder",
                 [](const fs::path& w) {
                   fs::create_directories(w / "out" / "Setup.exe");
                   return Folder(w, {"setup.exe"});
                 },
                 "--out {W}/out/Setup.exe is a folder; give a regular file or a new name"},
        ClassRow{"OutIsTheInputZipSpeltOtherwise",
                 [](const fs::path& w) {
                   return Zip(w, Files({"setup.exe"}),
                              {"--out", (w / "out" / ".." / "in.zip").string()});
                 },
                 "--out {W}/out/../in.zip is the input archive {W}/in.zip; give another name"},
        ClassRow{"OutIsAHardLinkOfTheStub",
                 [](const fs::path& w) {
                   fs::copy_file(StubX86(), w / "stub.exe");
                   fs::create_hard_link(w / "stub.exe", w / "out" / "Setup.exe");
                   return Folder(w, {"setup.exe"}, {"--stub", (w / "stub.exe").string()});
                 },
                 "--out {W}/out/Setup.exe is the stub {W}/stub.exe; give another name"},
        // Inputs that are no file or folder are refused without being opened.
        ClassRow{"InputIsAFifo",
                 [](const fs::path& w) {
                   MakeFifo(w / "in.zip");
                   return std::vector<std::string>{(w / "in.zip").string()};
                 },
                 "input {W}/in.zip is a FIFO, not a folder or a .zip file"},
        ClassRow{"InputIsADevice",
                 [](const fs::path& w) {
                   MakeCharDevice(w / "in.zip");
                   return std::vector<std::string>{(w / "in.zip").string()};
                 },
                 "input {W}/in.zip is a character device, not a folder or a .zip file"},
        ClassRow{"FifoInTheFolder",
                 [](const fs::path& w) {
                   auto args = Folder(w, {"setup.exe"});
                   MakeFifo(w / "in" / "pipe");
                   return args;
                 },
                 "cannot pack {W}/in/pipe: it is a FIFO, not a file or folder"},
        // The stub must be a launcher.
        ClassRow{"StubIsADll",
                 [](const fs::path& w) {
                   return Folder(w, {"setup.exe"}, {"--stub", NotStub("library.dll").string()});
                 },
                 "the stub {N}/library.dll is a DLL, not a launcher stub"},
        ClassRow{"StubIsAConsoleProgram",
                 [](const fs::path& w) {
                   return Folder(w, {"setup.exe"}, {"--stub", NotStub("console.exe").string()});
                 },
                 "the stub {N}/console.exe is a console program, not a launcher stub"},
        ClassRow{"StubWithoutTheMark",
                 [](const fs::path& w) {
                   return Folder(w, {"setup.exe"}, {"--stub", NotStub("unmarked.exe").string()});
                 },
                 "the stub {N}/unmarked.exe has no SFXSTUB resource, so it is not a launcher "
                 "stub (the x86 and x64 presets build launcher-x86.exe and launcher-x64.exe)"},
        ClassRow{"StubIsAFifo",
                 [](const fs::path& w) {
                   MakeFifo(w / "stub.exe");
                   return Folder(w, {"setup.exe"}, {"--stub", (w / "stub.exe").string()});
                 },
                 "cannot read {W}/stub.exe: it is a FIFO, not a file"}),
    [](const auto& info) { return info.param.label; });

// The base a long name's short name starts from, and the base a short-name-shaped name
// claims; equal bases in one folder may be one file.
TEST(ShortNamesTest, BasesOfLongNamesAndOfAliases) {
  const std::vector<std::pair<std::u16string, std::optional<std::u16string>>> longNames{
      {u"longfilename.txt", u"LONGFI.TXT"},
      {u"Program Files", u"PROGRA."},
      {u"a b.txt", u"AB.TXT"},
      {u"x.tar.gz", u"XTAR.GZ"},
      {u"über.txt", u"ÜBER.TXT"},
      {u"a+b=c.txt", u"A_B_C.TXT"},
      {u"setup.exe", std::nullopt},
      {u"README.TXT", std::nullopt}};
  for (const auto& [name, base] : longNames)
    EXPECT_EQ(ShortNameBase(name), base) << Utf16ToUtf8(name);
  const std::vector<std::pair<std::u16string, std::optional<std::u16string>>> aliases{
      {u"LONGFI~1.TXT", u"LONGFI.TXT"},  {u"progra~9", u"PROGRA."},
      {u"progra~12", std::nullopt},      {u"AB~1.TXT", u"AB.TXT"},
      {u"~1.TXT", std::nullopt},         {u"LONGFIL~1", std::nullopt},
      {u"A~B.TXT", std::nullopt},        {u"A~.TXT", std::nullopt},
      {u"long name~1.txt", std::nullopt}};
  for (const auto& [name, base] : aliases) EXPECT_EQ(AliasBase(name), base) << Utf16ToUtf8(name);
}

// Names a file system takes for one, and names it tells apart.
TEST(WindowsCaseTest, FoldsEveryCasedLetterOfTheBasicPlane) {
  const std::vector<std::pair<std::u16string, std::u16string>> same{{u"README.TXT", u"readme.txt"},
                                                                    {u"Ü", u"ü"},
                                                                    {u"Ω", u"ω"},
                                                                    {u"Д", u"д"},
                                                                    {u"Ǆ", u"ǆ"},
                                                                    {u"I", u"ı"},
                                                                    {u"Ａ", u"ａ"}};
  for (const auto& [a, b] : same) EXPECT_EQ(WindowsCaseKey(a), WindowsCaseKey(b)) << Utf16ToUtf8(a);
  const std::vector<std::pair<std::u16string, std::u16string>> apart{
      {u"ß", u"SS"}, {u"é", u"e"}, {u"\U00010400", u"\U00010428"}, {u"a/b", u"a\\b"}};
  for (const auto& [a, b] : apart)
    EXPECT_NE(WindowsCaseKey(a), WindowsCaseKey(b)) << Utf16ToUtf8(a);
}

}  // namespace
}  // namespace sfx::pack::test

namespace sfx::pack::test {
namespace {

class PathModelOutputTest : public PackerTest {
 protected:
  CliResult Build(const std::vector<std::string>& inputAndOptions, const fs::path& out) {
    std::vector<std::string> args{"build", "--stub", StubX86().string(), "--out", out.string()};
    args.insert(args.end(), inputAndOptions.begin(), inputAndOptions.end());
    return Sfxpack(NoRunFileMeant(args));
  }
  // info's listing lines, after the sizes, method, time and attributes.
  static std::vector<std::string> Listed(const std::string& info) {
    std::vector<std::string> names;
    std::istringstream lines(info.substr(info.find("Archive:")));
    std::string line;
    std::getline(lines, line);
    // The name column follows the two sizes, the method, the time and the attributes.
    constexpr std::size_t kNameColumn = 59;
    while (std::getline(lines, line)) names.push_back(line.substr(kNameColumn));
    return names;
  }
};

TEST_F(PathModelOutputTest, InfoListsEntriesWhereTheyLand) {
  ZipBuilder zip = Files({"a//b.txt", "setup.exe"});
  AddMoved(zip, "docs/x.txt", "ü.txt");
  const fs::path exe = Work() / "Setup.exe";
  const CliResult built = Build(Zip(Work(), zip, {"--run", "setup.exe"}), exe);
  ASSERT_EQ(built.code, 0) << built.err;

  const CliResult info = Sfxpack({"info", exe.string()});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("SFXSTUB: launcher format 1\n"), std::string::npos) << info.out;
  const std::vector<std::string> expected{"a/b.txt  (stored as \"a//b.txt\")", "setup.exe",
                                          "ü.txt  (stored as \"docs/x.txt\")"};
  EXPECT_EQ(Listed(info.out), expected) << info.out;
  const CliResult json = Sfxpack({"info", "--json", exe.string()});
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["stubFormat"], 1) << json.out;
  std::vector<std::pair<std::string, std::string>> pathsAndNames;
  for (const auto& e : parsed["entries"]) pathsAndNames.emplace_back(e["path"], e["name"]);
  const std::vector<std::pair<std::string, std::string>> expectedJson{
      {"a/b.txt", "a//b.txt"}, {"setup.exe", "setup.exe"}, {"ü.txt", "docs/x.txt"}};
  EXPECT_EQ(pathsAndNames, expectedJson) << json.out;
}

TEST_F(PathModelOutputTest, CodePage437NamesAreWarnedOfByBuildAndVerify) {
  // "Ü.txt" as zip -r writes it: UTF-8 bytes, without the flag or a Unicode Path field.
  const fs::path exe = Work() / "Setup.exe";
  const CliResult built = Build(Zip(Work(), Files({"Ü.txt", "plain.txt"})), exe);
  ASSERT_EQ(built.code, 0) << built.err;
  const std::string warning =
      "entry \"Ü.txt\" is not ASCII and carries neither the UTF-8 flag nor a Unicode Path "
      "field: Windows will name it \"├£.txt\" (code page 437); pack the folder instead to keep "
      "its name";
  EXPECT_EQ(built.err, warning + "\n");

  const CliResult verified = Sfxpack({"verify", exe.string()});
  EXPECT_EQ(verified.code, 0) << verified.out;
  EXPECT_EQ(verified.out.substr(0, verified.out.find('\n')),
            exe.string() + ": warning: " + warning);
  EXPECT_NE(verified.out.find(": OK ("), std::string::npos) << verified.out;

  // The same name flagged UTF-8 is what its maker meant: no word.
  const CliResult flagged =
      Build(Zip(Work(), Files({"Ü.txt"}, zip::kFlagUtf8)), Work() / "Flagged.exe");
  EXPECT_EQ(flagged.code, 0);
  EXPECT_EQ(flagged.err.find("code page 437"), std::string::npos) << flagged.err;
}

TEST_F(PathModelOutputTest, PathsPastTheLimitAreWarnedOf) {
  // Beside C:\Users\<20 characters>\Downloads\Setup.0\ (48 units) a path of 211 units makes
  // 259, the most Windows takes; one more unit passes it.
  const std::string folder(150, 'd');
  const std::string fits = folder + "/" + std::string(56, 'f') + ".txt";
  const std::string passes = folder + "/" + std::string(57, 'p') + ".txt";
  ASSERT_EQ(fits.size(), 211u);
  const CliResult built = Build(Folder(Work(), {fits, passes}), Work() / "Setup.exe");
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_EQ(built.err.substr(0, built.err.find('\n')),
            "entry \"" + passes +
                "\" makes a path of 260 characters when Setup.exe runs from "
                "C:\\Users\\<a 20-character name>\\Downloads; Windows' limit is 259 (MAX_PATH, "
                "260 with the final NUL), so the launcher may fail to write it");
  EXPECT_EQ(built.err.find(fits), std::string::npos) << built.err;
}

TEST_F(PathModelOutputTest, OutputInsideTheInputFolderIsNeverPacked) {
  const std::vector<std::string> input = Folder(Work(), {"setup.exe"});
  WriteFile(Work() / "in" / ".sfxpack-out-123.tmp", "scratch left by a killed run");
  const fs::path exe = Work() / "in" / "Out.exe";
  const std::string warning = "--out " + exe.string() + " lies inside the input folder " +
                              (Work() / "in").string() +
                              ": the output and sfxpack's scratch files there are not packed\n";
  for (int round = 0; round < 2; ++round) {  // the second round finds the first one's output
    const CliResult built = Build(input, exe);
    ASSERT_EQ(built.code, 0) << built.err;
    EXPECT_EQ(built.err.substr(0, warning.size()), warning);
    const CliResult info = Sfxpack({"info", exe.string()});
    EXPECT_EQ(Listed(info.out), std::vector<std::string>{"setup.exe"}) << info.out;
  }
}

}  // namespace
}  // namespace sfx::pack::test
