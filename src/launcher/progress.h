// The progress of writing and unpacking the archive: the main thread counts the bytes, opens
// the progress window once the work has taken longer than the delay, and meets the user's
// Cancel at the next piece, where it removes what the work has written. Without a window
// asked for, it makes no host call but for the unpack lock.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "rtl/lower_case.h"
#include "rtl/piece_observer.h"

namespace sfx {

struct ProgressSettings {
  bool window = false;           // a progress window may be shown
  std::uint32_t delayMs = 1000;  // how long the work runs before it shows
  Text title;                    // the window's title: the product, or the executable's name
};

// Thrown at the next piece once the user has cancelled. Not a Failure: it shows no box.
struct Cancelled {};

// What the window shows while the work is doing it.
// kChecking: the payload inflated once before the entries, where no archive file is written.
enum class WorkStage : std::uint32_t { kWriting, kUnpacking, kChecking };

class ProgressWindow;  // progress_window.h

// The unpack lock's name: "Local\sfx-unpack-" and, in hexadecimal, the executable's volume
// serial number and file index, which are the same however its path is spelt (another drive
// letter, a short name, letter case). Empty where they cannot be had: then nothing is locked.
Text UnpackLockName(Host& host);

class Progress final : public PieceObserver {
 public:
  // settings must outlive the Progress; the window keeps its own copy of the title.
  Progress(Host& host, const ProgressSettings& settings) : m_host(host), m_settings(settings) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  // One unpacking at a time for each Setup.exe: a second start while the first one unpacks
  // (the double click of a user who saw nothing happen, or an agent's retry) ends at once,
  // and brings the first one's window to the front where there is one, rather than meeting
  // the first one's files. The lock is a mutex named by UnpackLockName, held until Finish.
  // False when another start holds it. A mutex that cannot be made locks nothing and stops
  // nobody.
  bool LockUnpacking();
  // What the work has written, removed when the user cancels or the work fails (RemoveWork):
  // the archive file once it is created, the extraction folder where this run made it.
  void Written(const Text& archiveFile) { m_archiveFile = archiveFile; }
  void Unpacking(const Text& extractFolder) { m_extractFolder = extractFolder; }
  // After a Cancel or a failure, once every stream is closed: the extraction folder with
  // everything in it, and the archive file. Nothing once Finish has handed the work on.
  void RemoveWork();
  // The work's size: the archive's bytes, then the unpacked bytes and the number of files
  // once the archive's directory gives them. The bar covers the two together and never
  // moves back.
  void StartWriting(std::uint64_t archiveBytes, WorkStage stage = WorkStage::kWriting);
  void StartUnpacking(std::uint64_t unpackedBytes, std::uint32_t files);
  // Before each file is unpacked, and once all are: how many are done. Throws Cancelled
  // when the user has cancelled.
  void FilesDone(std::uint32_t done);
  // After each piece: counts it, opens the window once the delay has passed, and throws
  // Cancelled when the user has cancelled.
  void PieceWritten(std::uint64_t bytes) override;
  // Throws Cancelled when the user has cancelled.
  void Check() const;
  // The window closed (its thread has ended, or been given up on after a while), the work
  // handed on (removed first when it is not whole: the destructor's call, on the way of a
  // failure or a Cancel) and the unpack lock given back; before any box and before the
  // setup program starts. True when the user cancelled before the window closed, after the
  // last piece too: the work is removed then, and nothing is to start.
  bool Finish(bool whole = true);

 private:
  void OpenWindow();
  void Publish();

  Host& m_host;
  const ProgressSettings& m_settings;
  // Started and ours until Finish lets it go.
  ProgressWindow* m_window = nullptr;
  Handle m_lock = kNullHandle;
  bool m_windowAsked = false;
  std::uint32_t m_stage = static_cast<std::uint32_t>(WorkStage::kWriting);
  std::uint32_t m_startTick = 0;
  std::uint64_t m_archiveBytes = 0, m_unpackedBytes = 0, m_done = 0;
  std::uint32_t m_files = 0, m_filesDone = 0;
  Text m_archiveFile, m_extractFolder;
};

}  // namespace sfx
