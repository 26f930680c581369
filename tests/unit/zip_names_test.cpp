// Entry names: decoding of stored bytes and the safety check every relative path passes.
#include "format/zip_names.h"

#include <gtest/gtest.h>

#include "format/utf.h"

namespace sfx {
namespace {

TEST(EntryNameDecoding, CodePage437AndUtf8) {
  EXPECT_EQ(DecodeEntryName("\x81"
                            "ber.txt",
                            false),
            u"\u00FCber.txt");
  // Four bytes above 0x7F must give four characters, each looked up on its own.
  EXPECT_EQ(DecodeEntryName("\x8E\x99\x9A\xE1", false), u"\u00C4\u00D6\u00DC\u00DF");
  EXPECT_EQ(DecodeEntryName("\xB0\xDB\xFF", false), u"\u2591\u2588\u00A0");
  EXPECT_EQ(DecodeEntryName("bin/Setup.exe", false), u"bin/Setup.exe");
  EXPECT_EQ(DecodeEntryName("\xC3\xBC"
                            "ber.txt",
                            true),
            u"\u00FCber.txt");
  // The same bytes without the UTF-8 flag are two code-page-437 characters.
  EXPECT_EQ(DecodeEntryName("\xC3\xBC", false), u"\u251C\u255D");
  EXPECT_EQ(DecodeEntryName("\xE6\x97\xA5.txt", true), u"\u65E5.txt");
}

TEST(EntryNameDecoding, Cp437TableKeepsAsciiAndCoversEveryByte) {
  for (int b = 0; b < 0x80; ++b) EXPECT_EQ(Cp437ToUtf16(static_cast<unsigned char>(b)), b);
  for (int b = 0x80; b < 0x100; ++b) {
    EXPECT_GE(Cp437ToUtf16(static_cast<unsigned char>(b)), 0xA0) << "byte " << b;
  }
  // The ends of the upper half and its block characters, as code page 437 has them.
  EXPECT_EQ(Cp437ToUtf16(0x80), u'\u00C7');
  EXPECT_EQ(Cp437ToUtf16(0xB0), u'\u2591');
  EXPECT_EQ(Cp437ToUtf16(0xE1), u'\u00DF');
  EXPECT_EQ(Cp437ToUtf16(0xFF), u'\u00A0');
}

struct PathRow {
  Text relative;
  Text expected;  // the path to write; empty with rejected
  bool rejected;
};

std::ostream& operator<<(std::ostream& out, const PathRow& row) {
  // The quotes make leading and trailing blanks visible in the test output.
  return out << "\"" << Utf16ToUtf8(row.relative) << "\"";
}

class EntryPathSafety : public testing::TestWithParam<PathRow> {};

TEST_P(EntryPathSafety, AcceptsOrRejects) {
  const PathRow& row = GetParam();
  const EntryPathCheck check = CheckEntryPath(row.relative);
  // A non-empty problem is the only sign of rejection. The path is printed to show what a wrongly
  // accepted name would have become.
  if (row.rejected) {
    EXPECT_FALSE(check.problem.empty()) << "accepted as " << Utf16ToUtf8(check.path);
  } else {
    EXPECT_EQ(check.problem, u"");
    EXPECT_EQ(check.path, row.expected);
  }
}

PathRow Ok(Text relative, Text expected) { return {relative, expected, false}; }
// For names that must come out unchanged; the form with two arguments is for those the check
// tidies up.
PathRow Ok(Text relative) { return {relative, relative, false}; }
PathRow Bad(Text relative) { return {relative, u"", true}; }

// Accepted names may change: "." parts and doubled '\' vanish, and "a\." becomes "a\", still a
// folder. ".." is refused even where it stays inside, as in "a\..\b". A device name counts up to
// the first dot, with blanks before it ignored, so "aux.tar.gz" and "COM1 .txt" fail while
// "CONSOLE.txt" and "COM10.txt" pass. The name with a NUL needs its length given, or it would end
// at "a".
INSTANTIATE_TEST_SUITE_P(
    Names, EntryPathSafety,
    testing::Values(Ok(u"setup.exe"), Ok(u"bin\\tools\\setup.exe"), Ok(u"docs\\"), Ok(u""),
                    Ok(u"\u00FCber.txt"), Ok(u" leading blank.txt"), Ok(u"a..b.txt"),
                    Ok(u".profile"), Ok(u"CONSOLE.txt"), Ok(u"COM10.txt"), Ok(u"COM0"),
                    Ok(u"LPT.txt"), Ok(u"xNUL"), Ok(u".\\x.txt", u"x.txt"), Ok(u"a\\.\\b", u"a\\b"),
                    Ok(u"a\\\\b", u"a\\b"), Ok(u"a\\.", u"a\\"),
                    // Absolute paths.
                    Bad(u"\\x.txt"), Bad(u"\\\\server\\share\\x"), Bad(u"\\\\?\\C:\\x"),
                    Bad(u"C:x"), Bad(u"C:\\x"), Bad(u"z:"),
                    // Climbing, and ".." anywhere.
                    Bad(u"..\\x"), Bad(u"a\\..\\..\\x"), Bad(u"a\\..\\b"), Bad(u".."),
                    // Characters no file name may hold.
                    Bad(Text(u"a\0b", 3)), Bad(u"a\x1F"), Bad(u"a\tb"), Bad(u"a\"b"), Bad(u"a<b"),
                    Bad(u"a>b"), Bad(u"a|b"), Bad(u"file.txt:stream"), Bad(u"a*"), Bad(u"what?"),
                    // Components Windows would trim.
                    Bad(u"x."), Bad(u"x "), Bad(u"dir.\\x"), Bad(u"dir \\x"), Bad(u"..."),
                    // Device names.
                    Bad(u"CON"), Bad(u"con"), Bad(u"nul.txt"), Bad(u"COM1 .txt"), Bad(u"LPT9"),
                    Bad(u"aux.tar.gz"), Bad(u"Prn"), Bad(u"com\u00B9"), Bad(u"LPT\u00B3.log"),
                    Bad(u"dir\\NUL\\x.txt"), Bad(u"CON\\")));

TEST(EntryPathSafety, ReasonNamesTheProblem) {
  EXPECT_EQ(CheckEntryPath(u"..\\x").problem, u"it leads out of the extraction folder");
  // Only the offending component is quoted, not the whole path.
  EXPECT_EQ(CheckEntryPath(u"a\\CON.txt").problem,
            u"its part \"CON.txt\" is a reserved device name");
  EXPECT_EQ(CheckEntryPath(u"a\x01").problem, u"it holds the control character U+0001");
}

TEST(EntryPathSafety, ForwardSlashesBecomeBackslashesFirst) {
  EXPECT_EQ(ToBackslashes(u"a/b/c/"), u"a\\b\\c\\");
  // A leading '/' must be refused just like a leading '\', so conversion comes before the check.
  EXPECT_FALSE(CheckEntryPath(ToBackslashes(u"/x.txt")).problem.empty());
  EXPECT_FALSE(CheckEntryPath(ToBackslashes(u"../x.txt")).problem.empty());
}

}  // namespace
}  // namespace sfx
