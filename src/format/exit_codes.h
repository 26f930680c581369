// The exit codes of a launcher packed with exit codes or run unattended: the setup program's
// own code passes through unchanged; the launcher's own outcomes take these fixed codes,
// chosen from those that deployment tools already read the same way. One table, read by the
// launcher, the packer's help and anything that writes a deployment manifest.
#pragma once

#include <cstdint>

namespace sfx {

inline constexpr std::uint32_t kExitSuccess = 0;
// The user (or the system) refused the setup program's elevation, so the shell's start was
// cancelled; or the user pressed Cancel in the progress window. Deployment tools read it as
// "cancelled by the user".
inline constexpr std::uint32_t kExitCancelled = 1602;
// A write failed because the disk is full (ERROR_DISK_FULL).
inline constexpr std::uint32_t kExitDiskFull = 112;
// Any other failure of the launcher: the setup program could not be started or its exit code
// not read, a failure while writing or unpacking the archive, and the like.
inline constexpr std::uint32_t kExitFailure = 1603;
// The executable is damaged: a record of the wrong size or version, or damaged launch
// options. (Without SFXZIPDATA or SFXRECORD the launcher cannot tell it was packed with
// launch options: it shows its warning and ends with 0, as every such run does.)
inline constexpr std::uint32_t kExitDamaged = 1620;
// Test mode ("/test") did not find the setup program in the unpacked archive.
inline constexpr std::uint32_t kExitTestFailed = 1619;
// The start-up code's handler of a failure nothing else caught: 1 in every run, with launch
// options or without, for it runs before they are read.
inline constexpr std::uint32_t kExitStartupFailure = 1;

struct ExitCodeRow {
  std::uint32_t code;
  // What a deployment tool's winget manifest maps the code to (ReturnResponse); nullptr for
  // a code that is no outcome of the launcher's alone (the setup program may end with it too)
  // or that a deployment never sees.
  const char* wingetResponse;
  const char* meaning;  // every way the code arises
};

// Every code a launcher with exit codes ends with, for the help, the man page and manifests.
inline constexpr ExitCodeRow kExitCodeTable[] = {
    {kExitSuccess, nullptr,
     "success: the setup program ended with 0 (otherwise its own code, unchanged), the archive "
     "was written or unpacked with nothing to start, test mode found the setup program, "
     "another start of this setup is unpacking already, or the executable lacks SFXZIPDATA or "
     "SFXRECORD (its warning shown)"},
    {kExitCancelled, "cancelledByUser",
     "the elevation of the setup program was refused or cancelled, or Cancel was pressed in the "
     "progress window"},
    {kExitDiskFull, "diskFull", "the disk is full: the archive could not be written or unpacked"},
    {kExitFailure, "contactSupport",
     "any other failure: the setup program would not start (or its exit code could not be "
     "read), writing or unpacking the archive failed"},
    {kExitDamaged, "contactSupport",
     "the executable is damaged: its setup record has the wrong size or version, or its launch "
     "options are damaged"},
    {kExitTestFailed, nullptr,
     "test mode (/test): the setup program is not in the archive as a file"},
    {kExitStartupFailure, nullptr,
     "the start-up code caught a failure nothing else did (in every run, with launch options "
     "or without)"},
};

}  // namespace sfx
