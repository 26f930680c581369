// The shared text helpers: decimal digits at their edges, ASCII-only folding at the borders of
// A-Z, and the quoting messages use for paths and for names taken from an archive.
#include "format/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "format/utf.h"
#include "format/zip_names.h"

namespace sfx {
namespace {

struct DecimalRow {
  std::uint64_t n;
  Text digits;
};

std::ostream& operator<<(std::ostream& out, const DecimalRow& row) { return out << row.n; }

class DecimalText : public testing::TestWithParam<DecimalRow> {};

TEST_P(DecimalText, GivesTheDigitsWithoutLeadingZeros) {
  EXPECT_EQ(Decimal(GetParam().n), GetParam().digits);
}

INSTANTIATE_TEST_SUITE_P(Text, DecimalText,
                         testing::Values(DecimalRow{0, u"0"}, DecimalRow{7, u"7"},
                                         DecimalRow{10, u"10"}, DecimalRow{9009, u"9009"},
                                         DecimalRow{2147483646, u"2147483646"},
                                         DecimalRow{10000000000000000000u, u"10000000000000000000"},
                                         DecimalRow{std::numeric_limits<std::uint64_t>::max(),
                                                    u"18446744073709551615"}));

TEST(AsciiFolding, FoldsOnlyAToZ) {
  // '@' and '[' border A-Z, '`' and '{' border a-z; letters beyond ASCII stay as they are.
  EXPECT_EQ(FoldAsciiCase(u"@AZ[`az{\u00C4\u0130"), u"@az[`az{\u00C4\u0130");
}

TEST(AsciiFolding, ComparesWithOnlyAToZFolded) {
  EXPECT_TRUE(EqualAsciiNoCase(u"SETUP.EXE", u"setup.exe"));
  EXPECT_FALSE(EqualAsciiNoCase(u"\u00C4", u"\u00E4"));
  EXPECT_FALSE(EqualAsciiNoCase(u"@", u"`"));
  EXPECT_FALSE(EqualAsciiNoCase(u"setup", u"setup.exe"));
}

TEST(Quoting, PutsDoubleQuotesAroundTheText) {
  EXPECT_EQ(Quoted(u"D:\\Downloads\\Setup"), u"\"D:\\Downloads\\Setup\"");
  EXPECT_EQ(Quoted(u""), u"\"\"");
}

TEST(Quoting, ShowsControlCharactersOfANameAsReplacements) {
  // A NUL inside a name must not end the text of a message box early.
  EXPECT_EQ(QuotedName(Text(u"a\0b\x1F", 4)), u"\"a\uFFFDb\uFFFD\"");
}

}  // namespace
}  // namespace sfx
