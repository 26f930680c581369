// The run file: the name the setup record carries, checked against its own limits and
// resolved to the one entry the launcher will find and start.
#pragma once

#include <string>
#include <vector>

#include "packer/zip/entry_place.h"

namespace sfx::pack {

// The run file name's own limits: '/' between folders, at most 520 UTF-16 units. Given the
// archive's places, a name written with '\' is answered with the entries it likely meant.
void CheckRunFileName(const std::string& runFile, const std::vector<EntryPlace>* places = nullptr);

// The entry the run file names: the one landing where the launcher starts the run file, with
// a stored name the launcher takes for the run file's. Returns that stored name (the record's
// spelling). Fails when there is none, it is a folder, or it lands there only by its Unicode
// Path field; a name in no entry's place is answered with the entries it likely meant.
std::string ResolveRunFile(const std::vector<EntryPlace>& places, const std::string& runFile);

// The files a run file name that is in no entry's place most likely meant, closest first, at
// most three: those of the same file name in another folder, and those a slip or two away,
// letter case ignored as Windows ignores it and '\' read as '/'. Shown as the packer shows
// places ('/' between folders).
std::vector<std::string> RunFileCandidates(const std::vector<EntryPlace>& places,
                                           const std::string& runFile);

}  // namespace sfx::pack
