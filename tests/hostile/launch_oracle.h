// The judge of one whole launcher run over MemoryHost, shared by the hostile-archive table and
// the fuzz targets: the host is dressed as a Setup.exe in a Downloads folder with things
// around it worth protecting, and after the run the judge says how the run ended and lists
// every rule it broke (a file touched outside the extraction folder, a handle left open, an
// ending the launcher does not define, a start outside the extraction folder).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/memory/memory_host.h"

namespace sfx::hostile {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char16_t kExePath[] = u"C:\\Users\\u\\Downloads\\Setup.exe";
inline constexpr char16_t kWorkFolder[] = u"C:\\Users\\u\\Downloads\\";
inline constexpr char16_t kArchiveFile[] = u"C:\\Users\\u\\Downloads\\Setup";
// Setup.0 is left by an earlier run (DressHost), so this run extracts into Setup.1.
inline constexpr char16_t kExtractFolder[] = u"C:\\Users\\u\\Downloads\\Setup.1\\";
inline constexpr char16_t kRunFile[] = u"setup.exe";

// How a run ended: one box, or one of the endings the launcher defines.
enum class Ending {
  kWarningBox,        // "Warning": a resource or the record refused
  kErrorBox,          // "Error": a failure, nothing started, no Explorer
  kTestErrorBox,      // "Test ERROR": test mode found no run file; the folder is gone
  kKeepArchive,       // Explorer on the working folder, the archive file kept
  kExploreExtracted,  // Explorer on the extraction folder, which stays
  kTestModeClean,     // test mode: no box, no start, the folder is gone
  kSetupRan,          // the run file started with "runas", waited for, folder gone
  kSetupRefused,      // the start refused: "Error" box and Explorer on the folder
};
const char* EndingName(Ending ending);

// Everything in the tree, by path with ASCII letters folded: attributes, size, content.
struct ItemState {
  Text path;
  std::uint32_t attributes = 0;
  std::string content;
  Text linkTarget;
  bool operator==(const ItemState&) const = default;
};
using Snapshot = std::map<Text, ItemState>;
Snapshot TakeSnapshot(const MemoryHost& host);

// C:\Users\u\Downloads\Setup.exe started with "/test" or without arguments, beside other
// downloads and an extraction folder of an earlier run; documents, a system folder and a
// folder on D: elsewhere. The caller sets the two resources.
void DressHost(MemoryHost& host, bool testMode);

struct Verdict {
  std::optional<Ending> ending;  // none when the run matches no ending
  Text boxText;                  // the one box's text, if any
  std::vector<std::string> violations;
  // Items of the extraction folder when the setup program started (kSetupRan only).
  std::vector<std::string> filesAtStart;
  std::string Describe() const;
};

// Runs RunProgram on a host dressed by DressHost (resources set) and judges the run. runFile
// is the run file name the record holds.
Verdict RunAndJudge(MemoryHost& host, bool testMode, const Text& runFile);

// The items under folder, relative, '\'-separated, folders ending in '\'; sorted.
std::vector<std::string> ItemsUnder(const MemoryHost& host, const Text& folder);

}  // namespace sfx::hostile
