// The run file found as the launcher finds it: by the place it lands and by its stored name.
#include "packer/zip/run_file.h"

#include "format/sfx_record.h"
#include "format/utf.h"
#include "packer/base/error.h"
#include "packer/zip/windows_case.h"

namespace sfx::pack {

void CheckRunFileName(const std::string& runFile) {
  if (runFile.find('\\') != std::string::npos)
    Fail("run file \"" + runFile + "\" holds '\\'; name it as the archive does, with '/'");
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
    Fail("run file " + Quote(runFile) + " is not in the archive");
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
