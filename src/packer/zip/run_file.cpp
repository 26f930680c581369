// The run file found as the launcher finds it: by the place it lands and by its stored name.
#include "packer/zip/run_file.h"

#include <algorithm>
#include <tuple>

#include "format/sfx_record.h"
#include "format/utf.h"
#include "packer/base/edit_distance.h"
#include "packer/base/error.h"
#include "packer/zip/windows_case.h"

namespace sfx::pack {

namespace {

// "; did you mean "a", "b" or "c"?" for the entries runFile likely meant, else nothing.
std::string DidYouMean(const std::vector<EntryPlace>& places, const std::string& runFile) {
  const std::vector<std::string> candidates = RunFileCandidates(places, runFile);
  std::string text;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    text += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + Quote(candidates[i]);
  return text.empty() ? "" : "; did you mean " + text + "?";
}

std::u16string_view FileNamePart(std::u16string_view path) {
  const std::size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::string> RunFileCandidates(const std::vector<EntryPlace>& places,
                                           const std::string& runFile) {
  const std::u16string key = WindowsCaseKey(ToBackslashes(Utf8ToUtf16(runFile)));
  const std::u16string_view keyName = FileNamePart(key);
  // (0 for the same file name, else 1; the whole path's distance; the place) of each.
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> likely;
  for (const EntryPlace& place : places) {
    if (place.isFolder) continue;
    const std::u16string placeKey = WindowsCaseKey(place.path);
    const bool sameName = FileNamePart(placeKey) == keyName;
    // The whole path's distance orders the same file name's folders; past a slip's two edits
    // it only needs to be told apart from the nearer ones.
    const std::size_t whole =
        EditDistance(std::u16string_view(key), std::u16string_view(placeKey), sameName ? 64 : 2);
    if (sameName || whole <= 2) likely.emplace_back(sameName ? 0 : 1, whole, ShowPlace(place));
  }
  std::sort(likely.begin(), likely.end(), [](const auto& a, const auto& b) {
    const bool aExact = std::get<1>(a) == 0, bExact = std::get<1>(b) == 0;
    return std::tie(bExact, a) < std::tie(aExact, b);
  });
  // The one the name spells but for '\' and letter case, when there is one, stands alone.
  const bool exact = !likely.empty() && std::get<1>(likely[0]) == 0;
  std::vector<std::string> closest;
  for (std::size_t i = 0; i < likely.size() && closest.size() < 3; ++i)
    if (!exact || std::get<1>(likely[i]) == 0) closest.push_back(std::get<2>(likely[i]));
  return closest;
}

void CheckRunFileName(const std::string& runFile, const std::vector<EntryPlace>* places) {
  if (runFile.find('\\') != std::string::npos)
    Fail("run file \"" + runFile + "\" holds '\\'; name it as the archive does, with '/'" +
         (places ? DidYouMean(*places, runFile) : ""));
  const std::size_t units = Utf8ToUtf16(runFile).size();
  if (units > kRecordTextMaxWritten)
    Fail("run file name has " + std::to_string(units) +
         " UTF-16 units; the setup record holds at most " + std::to_string(kRecordTextMaxWritten));
}

std::string ResolveRunFile(const std::vector<EntryPlace>& places, const std::string& runFile) {
  const std::u16string run = Utf8ToUtf16(runFile);
  const EntryPathCheck check = CheckEntryPath(ToBackslashes(run));
  if (!check.problem.empty())
    Fail("run file " + Quote(runFile) + " is refused by the launcher: " + Refusal(check));
  // The launcher starts the extraction folder joined with the name as the record spells it.
  if (check.path != ToBackslashes(run))
    Fail("run file " + Quote(runFile) + " is not a plain path; name it " +
         Quote(ShowName(WithSlashes(check.path))));
  if (!check.path.empty() && check.path.back() == u'\\')
    Fail("run file " + Quote(runFile) + " names a folder, not a file");
  const std::u16string key = WindowsCaseKey(check.path);
  const EntryPlace* landing = nullptr;
  for (const EntryPlace& place : places)
    if (WindowsCaseKey(place.path) == key) landing = &place;
  if (!landing) {
    for (const EntryPlace& place : places)
      if (FoldAsciiCase(Utf8ToUtf16(place.name)) == FoldAsciiCase(run))
        Fail("run file " + Quote(runFile) + " is not in the archive: entry " + Quote(place.name) +
             " lands at " + Quote(ShowPlace(place)) + " by its Unicode Path field");
    Fail("run file " + Quote(runFile) + " is not in the archive" + DidYouMean(places, runFile));
  }
  if (landing->isFolder) Fail("run file " + Quote(runFile) + " names a folder, not a file");
  // The launcher counts the run file found by an entry's stored name, and starts it at the
  // path that name spells: both must be the entry that lands there.
  if (WindowsCaseKey(ToBackslashes(Utf8ToUtf16(landing->name))) != key) {
    if (landing->byUnicodePath)
      Fail("run file " + Quote(runFile) + " is where entry " + Quote(landing->name) +
           " lands by its Unicode Path field; the launcher looks the run file up by stored "
           "name and would not start it");
    Fail("run file " + Quote(runFile) + " is where entry " + Quote(landing->name) +
         " lands, but that stored name is not a plain path, and the launcher looks the run "
         "file up by stored name; store the entry as " +
         Quote(runFile));
  }
  return landing->name;
}

}  // namespace sfx::pack
