// info's and verify's JSON form of a packed executable's inspection, for scripts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "packer/commands/commands.h"
#include "packer/commands/inspection.h"

namespace sfx::pack {

using Json = nlohmann::ordered_json;

// What could be read of the executable; a part that could not be read is null.
Json InspectionJson(const Inspection& in);

// verify's: file, ok, problems (each a code and its text) and warnings, then the inspection.
Json VerifyJson(const Inspection& in, const fs::path& exePath);

// Names come from archives and records: a byte that is not UTF-8 is shown as U+FFFD rather
// than making the output invalid JSON.
void PrintJson(const Json& j, const Console& console);

// A script reading --json gets one object whatever the file is: where it cannot be read as
// a packed executable at all, the object names the problem ("unreadable" where the file
// itself could not be read).
Json UnreadableJson(const fs::path& exePath, const Problem& problem);

}  // namespace sfx::pack
