// Argument splitting of the command line and argument 0 from the module's path.
#include "rtl/command_line.h"

#include <gtest/gtest.h>

#include <ostream>

#include "host/memory/memory_host.h"

namespace sfx {
namespace {

struct SplitCase {
  const char* title;
  Text line;
  std::vector<Text> arguments;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its title.
std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.title; }

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsAsTheRuntimeDoes) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().arguments);
}

// Quotes are dropped but keep blanks from splitting: /dir="x y"z becomes the one argument /dir=x
// yz. An empty pair adds no argument, so in a.exe "" /test the switch is still argument 1. Control
// characters such as \x01 separate just as blanks do.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    testing::Values(
        SplitCase{"empty", u"", {}}, SplitCase{"program only", u"setup.exe", {u"setup.exe"}},
        SplitCase{"blanks between", u"a.exe  /test   x", {u"a.exe", u"/test", u"x"}},
        SplitCase{"tabs and other controls separate",
                  u"a.exe\t/x\x01y\r\nz",
                  {u"a.exe", u"/x", u"y", u"z"}},
        SplitCase{"quoted program with blanks",
                  u"\"C:\\Program Files\\Setup.exe\" /test",
                  {u"C:\\Program Files\\Setup.exe", u"/test"}},
        SplitCase{"quotes dropped", u"a.exe \"/test\"", {u"a.exe", u"/test"}},
        SplitCase{
            "quoted stretch inside an argument", u"a.exe /dir=\"x y\"z", {u"a.exe", u"/dir=x yz"}},
        SplitCase{"empty quoted pair skipped", u"a.exe \"\" /test", {u"a.exe", u"/test"}},
        SplitCase{"unterminated quote runs to the end", u"a.exe \"x y", {u"a.exe", u"x y"}},
        SplitCase{"leading and trailing blanks", u"   a.exe b   ", {u"a.exe", u"b"}}));

// The command line says setup while the module path is a full path, so the source of argument 0
// shows. An index past the end gives empty text, and the count of 2 leaves argument 0 out.
TEST(ParamStrTest, ArgumentZeroIsTheModulePathNotTheCommandLine) {
  MemoryHost host;
  host.SetModuleFileName(u"D:\\Downloads\\Setup.exe");
  host.SetCommandLine(u"setup /test second");
  EXPECT_EQ(ParamStr(host, 0), u"D:\\Downloads\\Setup.exe");
  EXPECT_EQ(ParamStr(host, 1), u"/test");
  EXPECT_EQ(ParamStr(host, 2), u"second");
  EXPECT_EQ(ParamStr(host, 3), u"");
  EXPECT_EQ(ParamCount(host), 2u);
}

// If the quoted blank split the path, the count would be 1 and argument 1 would be
// loads\Setup.exe.
TEST(ParamStrTest, NoArguments) {
  MemoryHost host;
  host.SetCommandLine(u"\"D:\\Down loads\\Setup.exe\"");
  EXPECT_EQ(ParamCount(host), 0u);
  EXPECT_EQ(ParamStr(host, 1), u"");
}

}  // namespace
}  // namespace sfx
