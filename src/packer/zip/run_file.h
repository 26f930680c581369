// The run file: the name the setup record carries, checked against its own limits and
// resolved to the one entry the launcher will find and start.
#pragma once

#include <string>
#include <vector>

#include "packer/zip/entry_place.h"

namespace sfx::pack {

// The run file name's own limits: '/' between folders, at most 520 UTF-16 units.
void CheckRunFileName(const std::string& runFile);

// The entry the run file names: the one landing where the launcher starts the run file, with
// a stored name the launcher takes for the run file's. Returns that stored name (the record's
// spelling). Fails when there is none, it is a folder, or it lands there only by its Unicode
// Path field.
std::string ResolveRunFile(const std::vector<EntryPlace>& places, const std::string& runFile);

}  // namespace sfx::pack
