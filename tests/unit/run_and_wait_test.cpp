// RunAndWait over the in-memory host with scripted processes: the shell request it makes,
// what it waits for and how long, what it closes, and the failures it raises.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "host/memory/memory_host.h"
#include "launcher/RunAndWait.h"
#include "launcher/process_wait_thread.h"
#include "support/failure_text.h"
#include "support/watchdog.h"

namespace sfx {
namespace {

constexpr char16_t kSetup[] = u"C:\\Downloads\\Setup.0\\setup.exe";
// The size of the shell's request record depends on the pointer width: 112 bytes in a 64-bit
// build, 60 in a 32-bit one. The shell reads this size from the record to tell its layout.
constexpr std::uint32_t kRecordSize = sizeof(void*) == 8 ? 112 : 60;

// Counts the logged calls of one kind; a comparison adds 1 when it holds and 0 otherwise. The log
// covers the host's whole life, so the tests use a fresh host.
int Count(const MemoryHost& host, HostOp op) {
  int count = 0;
  for (const HostCall& call : host.Calls()) count += call.op == op;
  return count;
}

// Counts by kind, so that a leaked process handle and a leaked thread handle can be told apart.
int OpenHandlesOf(const MemoryHost& host, HandleKind kind) {
  int count = 0;
  for (const OpenHandle& h : host.OpenHandles()) count += h.kind == kind;
  return count;
}

using test::FailureText;
using test::Watchdog;

// ---- The shell request ----

struct RequestRow {
  const char* name;
  const char16_t* verb;
  Text file;
  // Null means that no parameters are given, which the test tells apart from empty text.
  const char16_t* parameters;
  std::int32_t show;
  bool wait;
  // With a wait the request must ask the shell to hand back the process handle, since there is
  // nothing to wait on otherwise. Without a wait the mask is 0 and no handle comes back that would
  // need closing.
  std::uint32_t mask;
  // The folder part of the file, with its delimiter kept.
  Text directory;
};

std::ostream& operator<<(std::ostream& out, const RequestRow& row) { return out << row.name; }

class RequestTest : public ::testing::TestWithParam<RequestRow> {};

TEST_P(RequestTest, FillsTheRecordAsTheShellShouldSeeIt) {
  const RequestRow& row = GetParam();
  MemoryHost host;
  // The process ends after a second of the host's clock, so the waiting rows come back.
  host.ScriptNextProcess(ProcessScript::Runs(1000));
  EXPECT_TRUE(RunAndWait(host, row.verb, row.file, row.parameters, row.show, row.wait));

  const auto calls = host.ShellExecuteExes();
  ASSERT_EQ(calls.size(), 1u) << host.Dump();
  const ShellExecuteExCall& call = calls[0];
  EXPECT_EQ(call.cbSize, kRecordSize);
  EXPECT_EQ(call.fMask, row.mask);
  EXPECT_EQ(call.hwnd, 0u);
  EXPECT_EQ(call.verb, std::optional<Text>(row.verb));
  EXPECT_EQ(call.file, std::optional<Text>(row.file));
  // The optional keeps a null pointer apart from empty text: null must reach the shell as null.
  if (row.parameters == nullptr) {
    EXPECT_EQ(call.parameters, std::nullopt);
  } else {
    EXPECT_EQ(call.parameters, std::optional<Text>(row.parameters));
  }
  EXPECT_EQ(call.directory, std::optional<Text>(row.directory));
  EXPECT_EQ(call.show, row.show);
  // The thread is the waiter, so a call that does not wait must not create one.
  EXPECT_EQ(Count(host, HostOp::kCreateThread), row.wait ? 1 : 0) << host.Dump();
  EXPECT_EQ(OpenHandlesOf(host, HandleKind::kProcess), 0) << host.Dump();
}

// The sub-folder row shows that a forward slash is no delimiter here: "bin/setup.exe" is taken as
// the file name, and the working folder stays "C:\Downloads\Setup.0\" instead of its "bin". For
// "D:setup.exe" the folder is "D:", and a bare name leaves it empty.
INSTANTIATE_TEST_SUITE_P(
    RunAndWait, RequestTest,
    ::testing::Values(RequestRow{"the launcher's call", u"runas", kSetup, nullptr, win::kSwShow,
                                 true, win::kSeeMaskNoCloseProcess, u"C:\\Downloads\\Setup.0\\"},
                      RequestRow{"run file in a sub-folder", u"runas",
                                 u"C:\\Downloads\\Setup.0\\bin/setup.exe", nullptr, win::kSwShow,
                                 true, win::kSeeMaskNoCloseProcess, u"C:\\Downloads\\Setup.0\\"},
                      RequestRow{"parameters are passed", u"open", kSetup, u"/quiet /log x.txt", 3,
                                 true, win::kSeeMaskNoCloseProcess, u"C:\\Downloads\\Setup.0\\"},
                      RequestRow{"drive-relative file", u"runas", u"D:setup.exe", nullptr,
                                 win::kSwShow, true, win::kSeeMaskNoCloseProcess, u"D:"},
                      RequestRow{"bare name has an empty folder", u"runas", u"setup.exe", nullptr,
                                 win::kSwShow, true, win::kSeeMaskNoCloseProcess, u""},
                      RequestRow{"no wait asks for no process", u"runas", kSetup, nullptr,
                                 win::kSwShow, false, 0, u"C:\\Downloads\\Setup.0\\"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names may hold just letters, digits and underscores, so "the launcher's call" becomes
      // "the_launcher_s_call". The cast is needed because isalnum is undefined for negative char
      // values.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// ---- Outcomes by process script ----

struct OutcomeRow {
  const char* name;
  ProcessScript script;
  // What RunAndWait returns: whether the start was accepted. It says nothing of how the program
  // ended, as the row with exit code 1603 shows.
  bool ok;
  bool waited;                // an idle wait and a waiter
  std::uint64_t returnsAtMs;  // when RunAndWait returns: at the process's end, or 0
};

std::ostream& operator<<(std::ostream& out, const OutcomeRow& row) { return out << row.name; }

class OutcomeTest : public ::testing::TestWithParam<OutcomeRow> {};

TEST_P(OutcomeTest, WaitsExactlyAsLongAsTheProcessRuns) {
  const OutcomeRow& row = GetParam();
  MemoryHost host;
  host.ScriptProcess(kSetup, row.script);
  // The limit lies a minute past the expected return, for example at 61000 for a process that ends
  // at 1000.
  Watchdog(host, row.returnsAtMs + 60000);
  ProcessFinished = true;  // a stale value from an earlier wait must not end this one

  EXPECT_EQ(RunAndWait(host, u"runas", kSetup, nullptr, win::kSwShow, true), row.ok);

  // The end is noticed by the next poll, at most 100 ms after the waiter raised the flag.
  EXPECT_GE(host.Now(), row.returnsAtMs) << host.Dump();
  // A process that ends at 1000 lets the call return from 1000 to 1100. In the rows without a wait
  // both bounds are 0, so the clock must not have moved at all.
  EXPECT_LE(host.Now(), row.returnsAtMs + (row.waited ? 100 : 0)) << host.Dump();
  EXPECT_EQ(Count(host, HostOp::kWaitForInputIdle), row.waited ? 1 : 0);
  EXPECT_EQ(Count(host, HostOp::kCreateThread), row.waited ? 1 : 0);
  EXPECT_EQ(Count(host, HostOp::kWaitForSingleObject), row.waited ? 1 : 0) << host.Dump();
  for (const HostCall& call : host.Calls()) {
    if (call.op == HostOp::kSleep) {
      EXPECT_EQ(call.argument, u"100");
    }
  }
  EXPECT_EQ(OpenHandlesOf(host, HandleKind::kProcess), 0) << "process handle closed\n"
                                                          << host.Dump();
  EXPECT_EQ(OpenHandlesOf(host, HandleKind::kThread), 0) << "the waiter freed itself\n"
                                                         << host.Dump();
  EXPECT_TRUE(host.MessageBoxes().empty());
}

// A refused start gives false, while a start that hands back no process gives true with nothing to
// wait for. The 50 ms row ends before the process is ever idle, so the idle wait must stop with
// the process. The five-minute row outlasts the two-minute idle wait, and the end must still be
// found by the waiter.
INSTANTIATE_TEST_SUITE_P(
    RunAndWait, OutcomeTest,
    ::testing::Values(
        OutcomeRow{"elevation_declined", ProcessScript::Refuse(), false, false, 0},
        OutcomeRow{"shell_hands_back_no_process", ProcessScript::NoProcess(), true, false, 0},
        OutcomeRow{"idle_at_once_ends_after_a_second", ProcessScript::Runs(1000, 0), true, true,
                   1000},
        OutcomeRow{"nonzero_exit_code_is_the_same", ProcessScript::Runs(1000, 0, 1603), true, true,
                   1000},
        OutcomeRow{"ends_during_the_idle_wait", ProcessScript::Runs(50, std::nullopt), true, true,
                   50},
        OutcomeRow{"never_idle_runs_five_minutes", ProcessScript::Runs(300000, std::nullopt), true,
                   true, 300000},
        OutcomeRow{"runs_for_an_hour", ProcessScript::Runs(3600000, 500), true, true, 3600000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The two waits ----

class WaitTest : public ::testing::Test {
 protected:
  MemoryHost host;
};

// The idle wait gives up after two minutes: a process that never becomes idle has its
// waiter from then on, and its end is noticed.
TEST_F(WaitTest, IdleWaitEndsAfterTwoMinutesForAProcessThatIsNeverIdle) {
  host.ScriptProcess(kSetup, ProcessScript::Runs(std::nullopt, std::nullopt));
  // The start value -1 shows up as a failure if a timed callback never runs. The callbacks look 1
  // ms before and 1 ms after the two minutes, so the waiter must be created between them.
  int threadsBefore = -1, threadsAfter = -1;
  host.At(119999, [&](MemoryHost& h) { threadsBefore = Count(h, HostOp::kCreateThread); });
  host.At(120001, [&](MemoryHost& h) { threadsAfter = Count(h, HostOp::kCreateThread); });
  // The script gives no end of its own, so this call is what lets RunAndWait return.
  host.At(200000, [](MemoryHost& h) { h.EndProcess(1); });
  Watchdog(host, 300000);

  EXPECT_TRUE(RunAndWait(host, u"runas", kSetup, nullptr, win::kSwShow, true));
  EXPECT_EQ(threadsBefore, 0) << host.Dump();
  EXPECT_EQ(threadsAfter, 1) << host.Dump();
  EXPECT_GE(host.Now(), 200000u);
  // One poll interval of 100 ms is allowed after the end at 200000.
  EXPECT_LE(host.Now(), 200100u);
}

// The process handle goes to both waits (the host logs a process handle by its file), and it
// is closed only after the waiter is done with it.
TEST_F(WaitTest, WaitsOnTheStartedProcessAndClosesItsHandleLast) {
  host.ScriptProcess(kSetup, ProcessScript::Runs(1000, 200));
  EXPECT_TRUE(RunAndWait(host, u"runas", kSetup, nullptr, win::kSwShow, true));

  std::optional<std::size_t> idle, wait, close;
  const auto calls = host.Calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // Other calls are passed over, so that closing the waiter's thread handle is not taken for
    // closing the process handle.
    if (calls[i].argument != kSetup) continue;
    if (calls[i].op == HostOp::kWaitForInputIdle) idle = i;
    if (calls[i].op == HostOp::kWaitForSingleObject) wait = i;
    if (calls[i].op == HostOp::kCloseHandle) close = i;
  }
  // The three positions are read through the optionals below, so the test must stop here if a call
  // is absent.
  ASSERT_TRUE(idle && wait && close) << host.Dump();
  EXPECT_LT(*idle, *wait);
  EXPECT_LT(*wait, *close);
  EXPECT_EQ(host.Processes().size(), 1u);
}

// ---- The waiter cannot be set up ----

struct WaiterFaultRow {
  const char* name;
  HostOp op;
  // The fixed start of the message; the system's text for the error code follows it.
  Text message;
};

std::ostream& operator<<(std::ostream& out, const WaiterFaultRow& row) { return out << row.name; }

class WaiterFaultTest : public ::testing::TestWithParam<WaiterFaultRow> {};

TEST_P(WaiterFaultTest, RaisesTheFailureBeforeAnyPollAndLeavesTheProcessRunning) {
  const WaiterFaultRow& row = GetParam();
  MemoryHost host;
  host.ScriptProcess(kSetup, ProcessScript::Runs(60000, 0));
  // Makes the first call of this kind fail. The process has been started by then, so the failure
  // comes with a process handle already open.
  host.FailCall(row.op, 1, win::kErrorNotEnoughMemory);
  EXPECT_EQ(FailureText([&] { RunAndWait(host, u"runas", kSetup, nullptr, win::kSwShow, true); }),
            Utf16ToUtf8(row.message + host.FormatMessage(win::kErrorNotEnoughMemory)))
      << host.Dump();
  EXPECT_EQ(Count(host, HostOp::kSleep), 0) << host.Dump();
  EXPECT_EQ(Count(host, HostOp::kWaitForSingleObject), 0);
  ASSERT_EQ(host.Processes().size(), 1u);
  // The scripted end at 60000 is still ahead, so the failure neither waited for the process nor
  // ended it.
  EXPECT_GT(*host.Processes()[0].endMs, host.Now()) << "the setup program runs on";
  EXPECT_EQ(OpenHandlesOf(host, HandleKind::kProcess), 0) << host.Dump();
  // This matters most in the row where the thread is created but cannot be started: its handle
  // exists, and no running waiter is there to free it.
  EXPECT_EQ(OpenHandlesOf(host, HandleKind::kThread), 0) << host.Dump();
}

// Creating the thread and setting it going are two host calls, and each has its own message.
INSTANTIATE_TEST_SUITE_P(
    RunAndWait, WaiterFaultTest,
    ::testing::Values(WaiterFaultRow{"thread_cannot_be_created", HostOp::kCreateThread,
                                     u"Thread creation error: "},
                      WaiterFaultRow{"thread_cannot_be_started", HostOp::kResumeThread,
                                     u"Thread start error: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx
