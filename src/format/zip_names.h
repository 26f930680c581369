// Entry names of a ZIP archive: decoding the stored bytes (UTF-8 or IBM code page 437) and
// the one safety check every relative path passes before anything is written for it. The
// launcher's extraction and the packer both use these, so both accept the same names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/text.h"

namespace sfx {

// The UTF-16 unit for each byte of IBM code page 437; 0x00-0x7F are ASCII.
char16_t Cp437ToUtf16(unsigned char byte);

// A stored name: UTF-8 when the entry's flag bit 11 is set, code page 437 otherwise.
Text DecodeEntryName(std::string_view bytes, bool utf8);

// The name as a message may show it: U+0000 to U+001F become U+FFFD, so that a NUL cannot
// end the text of a message box early.
Text DisplayName(Text name);

// The name between double quotes, as DisplayName shows it: how messages name an entry or an
// archive.
Text QuotedName(const Text& name);

// Every '/' turned into '\'.
Text ToBackslashes(Text path);

// The outcome of CheckEntryPath: problem empty means the path is safe, and path is then the
// relative path to write (the empty path or one ending in '\' names a folder).
struct EntryPathCheck {
  Text path;
  Text problem;
  bool parentStep = false;  // the problem is a ".." component
};

// Checks a relative path (separators already '\') that is to be joined to an extraction
// folder. Rejected, with the reason in problem:
//   - absolute paths: a leading '\' (so also "\\server\share" and "\\?\"), a drive letter
//     with ':';
//   - every ".." component: a ".." that stays inside is never needed by an archive, and
//     refusing them all keeps the check independent of how the host folds paths;
//   - U+0000 to U+001F, '"', '<', '>', '|', and also ':', '*', '?' anywhere (':' would open
//     an alternate data stream, '*' and '?' are wildcards no file name may hold);
//   - a component ending in '.' or ' ', which Windows drops silently, so "a." would land
//     on "a";
//   - reserved device names CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (also with the digits
//     U+00B9, U+00B2, U+00B3), in any letter case, with or without an extension or trailing
//     blanks before it ("nul.txt", "COM1 .txt").
// Components "." and empty components inside the path ("a\.\b", "a\\b") are dropped, as
// Windows drops them.
EntryPathCheck CheckEntryPath(const Text& relative);

// Where the launcher writes an entry: its Unicode Path (when the local header carries a valid
// one) or else its decoded name, '/' and '\' both taken as separators, through CheckEntryPath.
// The packer's listing and checks use this too, so both sides agree on every entry's place.
EntryPathCheck EntryLandingPath(const Text& name, const std::optional<Text>& unicodePath);

}  // namespace sfx
