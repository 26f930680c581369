// How a run ends. The stages say what happened (an Outcome); EndRun alone turns it into the
// exit code, the message (a box, or the standard error handle where the run is unattended)
// and what becomes of the folder it names (Explorer, removal, or nothing).
#pragma once

#include <cstdint>

#include "host/host.h"
#include "launcher/session.h"

namespace sfx {

enum class OutcomeKind : std::uint8_t {
  kSetupEnded,          // the setup program ran and ended with setupCode; its folder is gone
  kArchiveKept,         // the record asks for no unpacking: the archive file's folder is shown
  kNothingToStart,      // no run file, or none among the entries: the extraction folder shown
  kTestPassed,          // test mode found what it looks for; the extraction folder goes
  kTestRunFileMissing,  // test mode: the run file is not there as a file ("Test ERROR")
  kTestRunFileAbsent,   // test mode: no entry bears the run file's name; only the code says so
  kStartRefused,        // the shell's start was cancelled (elevation refused)
  kStartFailed,         // the shell could not start the run file
  kCancelled,           // Cancel in the progress window; the work is removed
  kAlreadyUnpacking,    // another start of this Setup.exe is unpacking; its window is shown
  kResourceMissing,     // no SFXZIPDATA or no SFXRECORD
  kDamaged,             // a record of the wrong size or version, or damaged launch options
  kFailure,             // a failure the catch-all caught
  kDiskFull,            // the same, where a write found the disk full
  kUncaught,            // a failure before the catch-all: the start-up code's handler
  kCount
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::kFailure;
  Text message{};               // the message's text; empty for kinds that show none
  Text folder{};                // the folder to show or to remove, as the kind says
  std::uint32_t setupCode = 0;  // kSetupEnded: the setup program's own exit code
};

// What the ending does with the outcome's folder.
enum class FolderFate : std::uint8_t { kKept, kExplored, kRemoved };
// The message's caption and box flags; kNone shows nothing.
enum class MessageKind : std::uint8_t { kNone, kWarning, kError, kTestError };

struct Ending {
  std::uint32_t code;
  MessageKind message;
  bool box;  // the message in a box; otherwise its text on the standard error handle
  FolderFate folder;
};

// The one decision: the kind, the display mode and the exit-code rule give the ending.
// Unattended runs show no box and open no Explorer window. Without exit codes every run
// ends with 0, but for the start-up code's uncaught failure (1).
Ending DecideEnding(OutcomeKind kind, DisplayMode display, ExitCodes codes,
                    std::uint32_t setupCode);

// Ends the run as DecideEnding says: the message first (a box is modal), then the folder
// (Explorer on it, or its removal with everything in it, which can throw Failure). Returns
// the process's exit code.
std::uint32_t EndRun(Session& session, const Outcome& outcome);

}  // namespace sfx
