// The fault sweep: a whole unpacking run, repeated once for every host call of a clean run
// with that one call failing. Every run must end in one error box or in the outcome its
// failed call is meant to have, without a crash, a handle left open, or a byte written
// outside the working folders.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <sstream>

#include "format/launch_options.h"
#include "launcher/program.h"
#include "support/launcher_scenario.h"
#include "support/zip_builder.h"

namespace sfx::test {
namespace {

Bytes SweepArchive() {
  ZipBuilder zip;
  zip.File("setup.exe", std::string(70000, 's'));  // more than one piece
  zip.File("docs/readme.txt", "read me", zip::kMethodStored);
  zip.Folder("empty/");
  return zip.Bytes();
}

// Two normal-mode runs: nothing to run, which ends with the extraction folder in Explorer,
// and a run file, which ends after the elevated run with the folder deleted.
struct Scenario {
  const char* title;
  const char16_t* runFile;
};

std::ostream& operator<<(std::ostream& out, const Scenario& s) { return out << s.title; }

bool Runs(const Scenario& scenario) { return scenario.runFile[0] != 0; }

void Prepare(MemoryHost& host, const Scenario& scenario) {
  DressAsSetup(host);
  host.SetResource(u"SFXRECORD", RecordBytes(MakeRecord(scenario.runFile, true, true)));
  host.SetResource(u"SFXZIPDATA", ZlibCompress(SweepArchive()));
  host.ScriptProcess(u"D:\\Downloads\\Setup.0\\setup.exe", ProcessScript::Runs(5000, 200));
}

std::uint32_t PlausibleError(HostOp op) {
  switch (op) {
    case HostOp::kWriteFile: return win::kErrorDiskFull;
    case HostOp::kFindResource: return win::kErrorResourceNameNotFound;
    case HostOp::kLoadResource: return win::kErrorResourceDataNotFound;
    case HostOp::kLCMapString: return win::kErrorInvalidParameter;
    case HostOp::kCreateFile: return win::kErrorSharingViolation;
    case HostOp::kReadFile: return win::kErrorInvalidHandle;
    default: return win::kErrorAccessDenied;
  }
}

bool Under(const Text& path, const Text& folder) {
  if (path.size() < folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (std::towlower(path[i]) != std::towlower(folder[i])) return false;
  }
  return true;
}

// The launch options are optional: a lookup that finds nothing means there are none, and
// the run goes on as every run without them does.
bool IsOptionsLookup(const HostCall& call) {
  return call.op == HostOp::kFindResource && call.argument == kResOptions;
}

// Calls whose failure the run is meant to pass over: the probe falls back, the seed and the
// locale have their defaults, deletion, explore and freeing are not examined.
bool MustPassSilently(const HostCall& call) {
  if (IsOptionsLookup(call)) return true;
  switch (call.op) {
    case HostOp::kQueryPerformanceCounter:
    case HostOp::kGetTickCount:
    case HostOp::kSetThreadLocale:
    case HostOp::kGetThreadLocale:
    case HostOp::kGetTempFileName:
    case HostOp::kGetTempPath:
    case HostOp::kGetWindowsDirectory:
    case HostOp::kDeleteFile:
    case HostOp::kShellExecute:
    case HostOp::kFreeResource: return true;
    case HostOp::kCreateFile: return call.argument.find(u"\\$") != Text::npos;  // the probe's file
    default: return false;
  }
}

// Calls without which the run cannot go on: their failure must be reported.
bool MustBeReported(const HostCall& call) {
  switch (call.op) {
    case HostOp::kFindResource: return !IsOptionsLookup(call);
    case HostOp::kLoadResource:
    case HostOp::kWriteFile:
    case HostOp::kReadFile:
    case HostOp::kLCMapString: return true;
    default: return false;
  }
}

std::string Describe(const HostCall& call) {
  std::ostringstream out;
  out << HostOpName(call.op) << " #" << call.ordinal << " (" << Narrow(call.argument) << ")";
  return out.str();
}

class FaultSweepTest : public testing::TestWithParam<Scenario> {};

TEST_P(FaultSweepTest, EveryFailedCallEndsInABoxOrItsOwnOutcome) {
  const Scenario& scenario = GetParam();
  MemoryHost clean;
  Prepare(clean, scenario);
  ASSERT_EQ(RunProgram(clean), 0u);
  ASSERT_TRUE(clean.MessageBoxes().empty()) << clean.Dump();
  ASSERT_EQ(clean.ShellExecutes().size(), Runs(scenario) ? 0u : 1u) << clean.Dump();
  ASSERT_EQ(clean.Processes().size(), Runs(scenario) ? 1u : 0u) << clean.Dump();
  ASSERT_TRUE(clean.OpenHandles().empty()) << clean.Dump();
  const std::vector<HostCall> calls = clean.Calls();
  ASSERT_GT(calls.size(), 30u);

  std::set<HostOp> reportedOps;
  for (const HostCall& call : calls) {
    SCOPED_TRACE(Describe(call));
    MemoryHost host;
    Prepare(host, scenario);
    std::set<Text> before;
    for (const TreeItem& item : host.Tree()) before.insert(item.path);
    host.FailCall(call.op, call.ordinal, PlausibleError(call.op));

    EXPECT_EQ(RunProgram(host), 0u);
    const auto boxes = host.MessageBoxes();
    const auto explores = host.ShellExecutes();
    ASSERT_LE(boxes.size(), 1u) << host.Dump();
    if (boxes.empty()) {
      EXPECT_FALSE(MustBeReported(call)) << host.Dump();
      // The clean outcome, possibly in the fall-back folder.
      if (Runs(scenario)) {
        EXPECT_EQ(host.Processes().size(), 1u) << host.Dump();
        EXPECT_TRUE(explores.empty()) << host.Dump();
      } else {
        ASSERT_EQ(explores.size(), 1u) << host.Dump();
        const Text folder = explores[0].file.value_or(u"");
        EXPECT_TRUE(Under(folder, kExeFolder) || Under(folder, kTempFolder)) << Narrow(folder);
      }
    } else {
      EXPECT_FALSE(MustPassSilently(call)) << Narrow(boxes[0].text);
      const bool presenceTest = call.op == HostOp::kFindResource && call.ordinal <= 2;
      EXPECT_EQ(boxes[0].caption, presenceTest ? u"Warning" : u"Error");
      EXPECT_EQ(boxes[0].flags, presenceTest ? 0x30u : 0x10u);
      EXPECT_FALSE(boxes[0].text.empty());
      // Only a refused start ends in a box and Explorer alike.
      const bool refused = boxes[0].text.rfind(u"Can't execute ", 0) == 0;
      EXPECT_EQ(refused, call.op == HostOp::kShellExecuteEx) << Narrow(boxes[0].text);
      EXPECT_EQ(explores.size(), refused ? 1u : 0u) << host.Dump();
      reportedOps.insert(call.op);
    }
    // A handle whose own closing failed is the one thing that may stay open.
    const bool closeFailed = call.op == HostOp::kCloseHandle || call.op == HostOp::kFreeResource ||
                             call.op == HostOp::kFindClose;
    const auto open = host.OpenHandles();
    if (closeFailed && open.size() == 1 && open[0].what == call.argument) continue;
    for (const OpenHandle& handle : open) {
      ADD_FAILURE() << "left open: " << HandleKindName(handle.kind) << " " << Narrow(handle.what);
    }
    for (const TreeItem& item : host.Tree()) {
      if (before.count(item.path)) continue;
      EXPECT_TRUE(Under(item.path, kExeFolder) || Under(item.path, kTempFolder))
          << "written outside the working folders: " << Narrow(item.path);
    }
  }
  // The sweep did reach the failures that matter.
  for (HostOp op : {HostOp::kFindResource, HostOp::kLoadResource, HostOp::kCreateFile,
                    HostOp::kWriteFile, HostOp::kReadFile, HostOp::kLCMapString}) {
    EXPECT_TRUE(reportedOps.count(op)) << HostOpName(op);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultSweepTest,
                         testing::Values(Scenario{"nothing to run", u""},
                                         Scenario{"setup program run", u"setup.exe"}),
                         [](const auto& info) { return Runs(info.param) ? "Run" : "Explore"; });

}  // namespace
}  // namespace sfx::test
