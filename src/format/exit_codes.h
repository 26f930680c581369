// The exit codes of a launcher packed with exit codes or run unattended: the setup program's
// own code passes through unchanged; the launcher's own outcomes take these fixed codes,
// chosen from those that deployment tools already read the same way. One table, read by the
// launcher, the packer's help and anything that writes a deployment manifest.
#pragma once

#include <cstdint>

namespace sfx {

inline constexpr std::uint32_t kExitSuccess = 0;
// The user (or the system) refused the setup program's elevation: the shell's start was
// cancelled. Deployment tools read it as "cancelled by the user".
inline constexpr std::uint32_t kExitCancelled = 1602;
// A write failed because the disk is full (ERROR_DISK_FULL).
inline constexpr std::uint32_t kExitDiskFull = 112;
// Any other failure of the launcher: the setup program could not be started, a failure while
// writing or unpacking the archive, and the like.
inline constexpr std::uint32_t kExitFailure = 1603;
// The executable is damaged: a record of the wrong size or version, or damaged launch
// options. (Without SFXZIPDATA or SFXRECORD the launcher cannot tell it was packed with
// launch options: it shows its box and ends with 0, as every such run does.)
inline constexpr std::uint32_t kExitDamaged = 1620;
// Test mode ("/test") did not find the setup program in the unpacked archive.
inline constexpr std::uint32_t kExitTestFailed = 1619;

struct ExitCodeRow {
  std::uint32_t code;
  const char* meaning;
};

// Every code a launcher with exit codes ends with, for the help, the man page and manifests.
inline constexpr ExitCodeRow kExitCodeTable[] = {
    {kExitSuccess, "success; otherwise the setup program's own code, unchanged"},
    {kExitCancelled, "the elevation of the setup program was refused or cancelled"},
    {kExitDiskFull, "the disk is full: the archive could not be written or unpacked"},
    {kExitFailure, "any other failure: the setup program would not start, unpacking failed"},
    {kExitDamaged, "the executable is damaged: its setup record or launch options"},
    {kExitTestFailed, "test mode (/test): the setup program is not in the archive as a file"},
};

}  // namespace sfx
