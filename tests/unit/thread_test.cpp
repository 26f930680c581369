// The runtime's thread class and the process waiter over the in-memory host: created
// suspended, started later, self-freeing, the termination handler called once and on the
// thread's own side, the waiter raising ProcessFinished only when its process has ended.
#include "rtl/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/memory/memory_host.h"
#include "launcher/process_wait_thread.h"
#include "support/failure_text.h"

namespace sfx {
namespace {

using test::FailureText;

// What a probe thread saw, kept outside it so it can be read after the thread freed itself.
struct Probe {
  std::atomic<int> bodies{0};
  std::atomic<int> handlers{0};
  std::thread::id bodyThread;
  std::thread::id handlerThread;
  std::atomic<bool> destroyed{false};
};

// A body shaped like the waiter's: note the thread, call the handler, mark terminated.
class ProbeThread : public Thread {
 public:
  ProbeThread(Host& host, Probe& probe) : Thread(host), m_probe(probe) {
    SetOnTerminate<&ProbeThread::HandleTerminate>(*this);
  }
  ~ProbeThread() override { m_probe.destroyed = true; }

 protected:
  void Execute() override {
    m_probe.bodyThread = std::this_thread::get_id();
    ++m_probe.bodies;
    CallOnTerminate();
    Terminate();
  }

 private:
  void HandleTerminate(Thread& sender) {
    EXPECT_EQ(&sender, this);
    m_probe.handlerThread = std::this_thread::get_id();
    ++m_probe.handlers;
  }

  Probe& m_probe;
};

int OpenThreadHandles(const MemoryHost& host) {
  int count = 0;
  for (const OpenHandle& h : host.OpenHandles()) count += h.kind == HandleKind::kThread;
  return count;
}

class ThreadTest : public ::testing::Test {
 protected:
  MemoryHost host;
  Probe probe;
};

TEST_F(ThreadTest, RunsOnlyAfterStartOnItsOwnThreadAndCallsTheHandlerOnce) {
  auto thread = std::make_unique<ProbeThread>(host, probe);
  host.Sleep(100);
  EXPECT_EQ(probe.bodies, 0) << "created suspended\n" << host.Dump();
  EXPECT_FALSE(thread->Terminated());

  thread->Start();
  host.Sleep(100);
  EXPECT_EQ(probe.bodies, 1) << host.Dump();
  EXPECT_EQ(probe.handlers, 1);
  EXPECT_NE(probe.bodyThread, std::this_thread::get_id());
  EXPECT_EQ(probe.handlerThread, probe.bodyThread);
  EXPECT_TRUE(thread->Terminated());
  EXPECT_FALSE(probe.destroyed) << "not set to free itself";

  thread.reset();
  EXPECT_EQ(OpenThreadHandles(host), 0) << host.Dump();
}

TEST_F(ThreadTest, SelfFreeingThreadIsGoneWithItsHandleOnceItsBodyEnded) {
  auto* thread = new ProbeThread(host, probe);
  thread->SetFreeOnTerminate(true);
  thread->Start();
  host.Sleep(100);
  EXPECT_EQ(probe.bodies, 1);
  EXPECT_TRUE(probe.destroyed) << host.Dump();
  EXPECT_EQ(OpenThreadHandles(host), 0) << host.Dump();
}

TEST_F(ThreadTest, CreationFailureCarriesTheHostsText) {
  host.FailCall(HostOp::kCreateThread, 1, win::kErrorNotEnoughMemory);
  EXPECT_EQ(
      FailureText([&] { ProbeThread thread(host, probe); }),
      Utf16ToUtf8(u"Thread creation error: " + host.FormatMessage(win::kErrorNotEnoughMemory)));
  EXPECT_EQ(OpenThreadHandles(host), 0);
}

TEST_F(ThreadTest, StartFailureLeavesTheBodyUnrunAndTheObjectToItsOwner) {
  auto thread = std::make_unique<ProbeThread>(host, probe);
  thread->SetFreeOnTerminate(true);
  host.FailCall(HostOp::kResumeThread, 1, win::kErrorInvalidHandle);
  EXPECT_EQ(FailureText([&] { thread->Start(); }),
            Utf16ToUtf8(u"Thread start error: " + host.FormatMessage(win::kErrorInvalidHandle)));
  host.Sleep(100);
  EXPECT_EQ(probe.bodies, 0);
  EXPECT_FALSE(probe.destroyed);
  thread.reset();
  EXPECT_EQ(OpenThreadHandles(host), 0) << host.Dump();
}

// A body that waits for a process that runs for a while on the host's clock.
class WaitingThread : public Thread {
 public:
  WaitingThread(MemoryHost& host, Probe& probe, std::uint64_t processMs)
      : Thread(host), m_probe(probe) {
    host.ScriptNextProcess(ProcessScript::Runs(processMs));
    m_info.fMask = win::kSeeMaskNoCloseProcess;
    m_info.lpVerb = u"runas";
    m_info.lpFile = u"C:\\Setup.0\\setup.exe";
    EXPECT_TRUE(host.ShellExecuteEx(m_info));
  }
  ~WaitingThread() override {
    ThreadHost().CloseHandle(m_info.hProcess);
    m_probe.destroyed = true;
  }

 protected:
  void Execute() override {
    ThreadHost().WaitForSingleObject(m_info.hProcess, win::kInfinite);
    ++m_probe.bodies;
  }

 private:
  Probe& m_probe;
  ShellExecuteInfo m_info;
};

// An owner that stops waiting lets the thread go: it frees itself when its body ends.
TEST_F(ThreadTest, ReleasedWhileItsBodyRunsItFreesItselfWhenTheBodyEnds) {
  auto* thread = new WaitingThread(host, probe, 5000);
  thread->Start();
  EXPECT_FALSE(thread->WaitFor(1000)) << host.Dump();
  thread->Release();
  EXPECT_EQ(probe.bodies, 0);
  EXPECT_FALSE(probe.destroyed);
  EXPECT_EQ(OpenThreadHandles(host), 1) << host.Dump();
  host.Sleep(5000);
  EXPECT_EQ(probe.bodies, 1);
  EXPECT_TRUE(probe.destroyed) << host.Dump();
  EXPECT_EQ(OpenThreadHandles(host), 0) << host.Dump();
}

// Once the body has ended, the thread is the owner's to free: Release frees it at once.
TEST_F(ThreadTest, ReleasedAfterItsBodyEndedItIsFreedAtOnce) {
  auto* thread = new WaitingThread(host, probe, 500);
  thread->Start();
  EXPECT_TRUE(thread->WaitFor(1000)) << host.Dump();
  EXPECT_EQ(probe.bodies, 1);
  EXPECT_FALSE(probe.destroyed) << "not set to free itself";
  thread->Release();
  EXPECT_TRUE(probe.destroyed);
  EXPECT_EQ(OpenThreadHandles(host), 0) << host.Dump();
}

// The waiter over a scripted process: the flag rises only once the process has ended, from
// the waiter's thread, and the process handle is left for its owner to close.
class ProcessWaitThreadTest : public ::testing::Test {
 protected:
  Handle StartProcess(std::uint64_t runsForMs) {
    host.ScriptNextProcess(ProcessScript::Runs(runsForMs));
    ShellExecuteInfo info;
    info.fMask = win::kSeeMaskNoCloseProcess;
    info.lpVerb = u"runas";
    info.lpFile = u"C:\\Setup.0\\setup.exe";
    EXPECT_TRUE(host.ShellExecuteEx(info));
    EXPECT_NE(info.hProcess, kNullHandle);
    return info.hProcess;
  }

  MemoryHost host;
};

TEST_F(ProcessWaitThreadTest, RaisesProcessFinishedOnceWhenTheProcessHasEnded) {
  const Handle process = StartProcess(5000);
  // The handler as the launcher sets it, counted on its way.
  struct Watch {
    explicit Watch(MemoryHost& h) : host(h) {}
    MemoryHost& host;
    TProcessWaitThread* waiter = nullptr;
    std::atomic<int> calls{0};
    std::thread::id handlerThread;
    std::uint64_t handlerMs = 0;
    void Terminated(Thread& sender) {
      ++calls;
      handlerThread = std::this_thread::get_id();
      handlerMs = host.Now();
      waiter->ProcessTerminated(sender);
    }
  } watch(host);

  auto* waiter = new TProcessWaitThread(host);
  watch.waiter = waiter;
  waiter->ProcessHandle = process;
  waiter->SetFreeOnTerminate(true);
  waiter->SetOnTerminate<&Watch::Terminated>(watch);
  ProcessFinished = false;
  waiter->Start();

  while (host.Now() < 4900) {
    host.Sleep(100);
    ASSERT_FALSE(ProcessFinished.load()) << "raised at " << host.Now() << "\n" << host.Dump();
  }
  while (!ProcessFinished.load() && host.Now() < 10000) host.Sleep(100);
  EXPECT_TRUE(ProcessFinished.load()) << host.Dump();
  EXPECT_EQ(watch.calls, 1);
  EXPECT_NE(watch.handlerThread, std::this_thread::get_id());
  EXPECT_GE(watch.handlerMs, 5000u);
  EXPECT_EQ(OpenThreadHandles(host), 0) << "the waiter frees itself\n" << host.Dump();

  bool processStillOpen = false;
  for (const OpenHandle& h : host.OpenHandles())
    processStillOpen |= h.kind == HandleKind::kProcess && h.handle == process;
  EXPECT_TRUE(processStillOpen) << "the waiter borrows the handle\n" << host.Dump();
  host.CloseHandle(process);
}

}  // namespace
}  // namespace sfx
