// Path text helpers: the cuts the launcher makes to form its working paths.
#include "rtl/paths.h"

#include <gtest/gtest.h>

#include "format/utf.h"

namespace sfx {
namespace {

// One path with the cuts expected from it. In the rows below, folder and fileName joined give the
// path back, so the delimiter belongs to the folder part and nothing is lost between the two.
struct PathRow {
  Text path;
  Text folder;
  Text fileName;
  Text withoutExtension;
};

std::ostream& operator<<(std::ostream& out, const PathRow& row) {
  return out << "\"" << Utf16ToUtf8(row.path) << "\"";
}

class PathCuts : public testing::TestWithParam<PathRow> {};

TEST_P(PathCuts, SplitsAtLastDelimiterAndDot) {
  const PathRow& row = GetParam();
  EXPECT_EQ(FolderPart(row.path), row.folder);
  EXPECT_EQ(FileNamePart(row.path), row.fileName);
  EXPECT_EQ(RemoveLastExtension(row.path), row.withoutExtension);
}

// A colon delimits as a backslash does, so "C:Setup.exe" splits into "C:" and "Setup.exe". A name
// that starts with its last dot is all extension: ".profile" leaves just "D:\x\". A path that ends
// in a delimiter has an empty file name and stays whole.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathCuts,
    testing::Values(PathRow{u"D:\\Downloads\\Setup.exe", u"D:\\Downloads\\", u"Setup.exe",
                            u"D:\\Downloads\\Setup"},
                    PathRow{u"D:\\Downloads\\Setup.en.exe", u"D:\\Downloads\\", u"Setup.en.exe",
                            u"D:\\Downloads\\Setup.en"},
                    // A dot in a folder name is no extension of the file.
                    PathRow{u"D:\\a.b\\Setup", u"D:\\a.b\\", u"Setup", u"D:\\a.b\\Setup"},
                    PathRow{u"C:Setup.exe", u"C:", u"Setup.exe", u"C:Setup"},
                    PathRow{u"Setup.exe", u"", u"Setup.exe", u"Setup"},
                    PathRow{u"D:\\Downloads\\", u"D:\\Downloads\\", u"", u"D:\\Downloads\\"},
                    PathRow{u"D:\\x\\.profile", u"D:\\x\\", u".profile", u"D:\\x\\"},
                    PathRow{u"", u"", u"", u""}));

TEST(TrailingDelimiter, AppendsOnlyWhenMissing) {
  EXPECT_EQ(IncludeTrailingDelimiter(u"D:\\Downloads"), u"D:\\Downloads\\");
  EXPECT_EQ(IncludeTrailingDelimiter(u"D:\\Downloads\\"), u"D:\\Downloads\\");
  // Empty text lacks a delimiter too, so it becomes a lone backslash rather than staying empty.
  EXPECT_EQ(IncludeTrailingDelimiter(u""), u"\\");
  EXPECT_EQ(ExcludeTrailingDelimiter(u"D:\\Setup.0\\"), u"D:\\Setup.0");
  EXPECT_EQ(ExcludeTrailingDelimiter(u"D:\\Setup.0"), u"D:\\Setup.0");
}

}  // namespace
}  // namespace sfx
