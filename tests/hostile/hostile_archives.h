// The hostile-archive table: archives built to attack the extraction (traversal, absolute and
// device paths, Windows name tricks, headers that disagree or lie, overlaps, runaway counts
// and lengths, NUL bytes, encryption), each with the outcome a whole launcher run must have.
// The unit table runs every row; the fuzz corpus generator writes them out as seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfx::hostile {

struct HostileCase {
  std::string name;                   // the row's label
  std::vector<std::uint8_t> archive;  // the inflated archive (what SFXZIPDATA inflates to)
  // Empty: the archive extracts and the run goes on as for any archive. Otherwise a part of
  // the one "Error" box's text, in normal and test mode alike.
  std::string failure;
  // The extraction folder's items ('\'-separated, folders ending in '\', sorted): when the
  // run failed, or when the setup program started.
  std::vector<std::string> extracted;
  // No entry is the run file: normal mode shows the folder in Explorer instead of starting.
  bool runFileMissing = false;
};

// Every row; each archive holds, after its hostile entries, an honest setup.exe.
std::vector<HostileCase> HostileCases();

// Honest archives of the shapes the launcher's tests use (for the fuzz corpus).
struct NamedArchive {
  std::string name;
  std::vector<std::uint8_t> archive;
};
std::vector<NamedArchive> ValidArchives();

}  // namespace sfx::hostile
