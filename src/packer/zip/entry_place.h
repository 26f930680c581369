// Where the launcher writes an archive entry: its Unicode Path or its name, through the
// launcher's own entry-path check, as a relative Windows path. The packer's checks and its
// listings speak of entries by this place.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "format/zip_names.h"

namespace sfx::pack {

// An entry and where the launcher writes it.
struct EntryPlace {
  std::string name;  // the stored name, decoded, UTF-8
  // Relative, '\' between folders, without a trailing '\'; empty for the extraction folder.
  std::u16string path;
  bool isFolder = false;
  bool byUnicodePath = false;  // path comes from the entry's Unicode Path field
};

// Places an entry as the launcher does; fails with the entry and the reason when the
// launcher refuses its path.
EntryPlace PlaceEntry(const std::u16string& name, const std::optional<std::u16string>& unicodePath);

// The places of a folder's names ('/' between folders, a folder ending in '/').
std::vector<EntryPlace> PlaceNames(const std::vector<std::string>& names);

// The path as the packer shows it: '/' between folders, a folder ending in '/'.
std::string ShowPlace(const EntryPlace& place);

// A name from an archive as one line of UTF-8: control characters shown as U+FFFD.
std::string ShowName(const std::u16string& text);

// Text in double quotes, as the packer's messages name entries and files.
std::string Quote(const std::string& text);

// '\' between folders made '/'.
std::u16string WithSlashes(std::u16string path);

// Why the launcher's entry-path check refuses a path, as a message part.
std::string Refusal(const EntryPathCheck& check);

}  // namespace sfx::pack
