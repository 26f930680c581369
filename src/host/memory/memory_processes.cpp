// The in-memory host's shell, processes, threads and clock. Time is simulated: Sleep and the
// waits of the test's own thread move the clock; host threads (CreateThread) block in their
// waits until the clock or another thread satisfies them. After every move of the clock the
// mover waits until each other host thread is finished, suspended or blocked in a wait that
// is not yet satisfied, so a run is the same every time.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "format/utf.h"
#include "host/memory/memory_state.h"

namespace sfx {
namespace {

constexpr std::intptr_t kShellOk = 42;        // what the shell gives for a started file
constexpr std::intptr_t kShellOkFolder = 33;  // what "explore" gives (see WINE-NOTES)
constexpr std::uint32_t kErrorNotSupported = 50;
constexpr std::intptr_t kSeErrFnf = 2, kSeErrAccessDenied = 5, kSeErrNoAssoc = 31;

std::optional<Text> OptText(const char16_t* text) {
  return text ? std::optional<Text>(text) : std::nullopt;
}

std::intptr_t ShellCodeFor(std::uint32_t error) {
  if (error == win::kErrorNoAssociation) return kSeErrNoAssoc;
  if (error <= 32 && error != 0) return static_cast<std::intptr_t>(error);
  return kSeErrAccessDenied;
}

std::optional<std::uint64_t> Earliest(std::optional<std::uint64_t> a,
                                      std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

MemoryHost::~MemoryHost() {
  std::vector<ThreadRec*> threads;
  {
    std::unique_lock lock(m_state->mutex);
    m_state->shutdown = true;
    for (auto& p : m_state->processes)
      if (!m_state->ProcessEnded(p)) p.info.endMs = m_state->clock;
    m_state->changed.notify_all();
    for (auto& t : m_state->threads) threads.push_back(t.get());
  }
  for (auto* t : threads)
    if (t->thread.joinable()) t->thread.join();
}

// ---- Thread bookkeeping ----

ThreadRec* MemoryHost::State::CurrentThread() {
  const auto id = CurrentThreadId();
  for (auto& t : threads)
    if (t->id == id && t->status != ThreadRec::Status::kFinished) return t.get();
  return nullptr;
}

bool MemoryHost::State::Quiescent(const ThreadRec* self) const {
  for (const auto& t : threads) {
    if (t.get() == self) continue;
    if (t->status == ThreadRec::Status::kRunning) return false;
    if (t->status == ThreadRec::Status::kBlocked && t->satisfied && t->satisfied()) return false;
  }
  return true;
}

void MemoryHost::State::WaitQuiescent(std::unique_lock<HostMutex>& lock) {
  ThreadRec* self = CurrentThread();
  if (self) self->status = ThreadRec::Status::kQuiescing;
  changed.notify_all();
  changed.wait(lock, [&] { return shutdown || Quiescent(self); });
  if (self) self->status = ThreadRec::Status::kRunning;
}

bool MemoryHost::State::BlockUntil(std::unique_lock<HostMutex>& lock,
                                   const std::function<bool()>& satisfied) {
  ThreadRec* self = CurrentThread();
  if (self) {
    self->status = ThreadRec::Status::kBlocked;
    self->satisfied = satisfied;
    changed.notify_all();
    changed.wait(lock, [&] { return shutdown || satisfied(); });
    self->status = ThreadRec::Status::kRunning;
    self->satisfied = nullptr;
    changed.notify_all();
    return satisfied();
  }
  changed.wait(lock, [&] { return shutdown || satisfied() || Quiescent(nullptr); });
  if (satisfied()) return true;
  if (shutdown) return false;
  throw std::logic_error(
      "MemoryHost: the test's thread waits for something that no host "
      "thread and no clock move can bring");
}

void MemoryHost::State::AdvanceTo(std::unique_lock<HostMutex>& lock, std::uint64_t target,
                                  MemoryHost& host) {
  while (!shutdown) {
    auto next = timeline.begin();
    if (next == timeline.end() || next->first > target) break;
    clock = std::max(clock, next->first);
    auto action = std::move(next->second);
    timeline.erase(next);
    WaitQuiescent(lock);
    lock.unlock();
    action(host);
    lock.lock();
  }
  clock = std::max(clock, target);
  WaitQuiescent(lock);
}

// ---- Shell ----

std::intptr_t MemoryHost::ShellExecute(const char16_t* verb, const char16_t* file,
                                       const char16_t* parameters, const char16_t* directory,
                                       std::int32_t show) {
  auto& s = *m_state;
  HostCallScope call(s);
  const Text fileText = file ? Text(file) : Text{};
  s.shellCalls.push_back(ShellExecuteCall{OptText(verb), OptText(file), OptText(parameters),
                                          OptText(directory), show});
  if (call.Fails(HostOp::kShellExecute, fileText)) return ShellCodeFor(call.error);
  NodePtr node = s.LookupText(fileText, true);
  if (!node) return s.SetError(win::kErrorFileNotFound), kSeErrFnf;
  return node->isDir ? kShellOkFolder : kShellOk;
}

bool MemoryHost::ShellExecuteEx(ShellExecuteInfo& info) {
  auto& s = *m_state;
  HostCallScope call(s);
  const Text file = info.lpFile ? Text(info.lpFile) : Text{};
  s.shellExCalls.push_back(ShellExecuteExCall{
      info.cbSize, info.fMask, info.hwnd, OptText(info.lpVerb), OptText(info.lpFile),
      OptText(info.lpParameters), OptText(info.lpDirectory), info.nShow});
  info.hProcess = kNullHandle;
  if (call.Fails(HostOp::kShellExecuteEx, file)) {
    info.hInstApp = ShellCodeFor(call.error);
    return false;
  }
  std::optional<ProcessScript> script;
  if (!s.nextScripts.empty()) {
    script = std::move(s.nextScripts.front());
    s.nextScripts.pop_front();
  } else {
    for (const auto& [path, candidate] : s.pathScripts)
      if (s.SamePath(file, path.Full())) script = candidate;
  }
  if (!script) {
    NodePtr node = s.LookupText(file, true);
    script = node && !node->isDir ? ProcessScript::Runs(0, 0)
                                  : ProcessScript::Refuse(win::kErrorFileNotFound, kSeErrFnf);
  }
  if (script->start == ProcessScript::Start::kRefused) {
    info.hInstApp = script->hInstApp;
    s.SetError(script->error);
    return false;
  }
  info.hInstApp = kShellOk;
  if (script->start == ProcessScript::Start::kProcess) {
    ProcessRec p;
    p.info.id = static_cast<std::uint32_t>(s.processes.size() + 1);
    p.info.verb = OptText(info.lpVerb);
    p.info.file = file;
    p.info.parameters = OptText(info.lpParameters);
    p.info.directory = OptText(info.lpDirectory);
    p.info.show = info.nShow;
    p.info.startMs = s.clock;
    if (script->runsForMs) p.info.endMs = s.clock + *script->runsForMs;
    if (script->idleAfterMs) p.info.idleMs = s.clock + *script->idleAfterMs;
    p.info.exitCode = script->exitCode;
    s.processes.push_back(p);
    if (info.fMask & win::kSeeMaskNoCloseProcess) {
      HandleRec rec;
      rec.kind = HandleKind::kProcess;
      rec.what = file;
      rec.process = s.processes.size() - 1;
      info.hProcess = s.NewHandle(std::move(rec));
    }
  }
  if (script->onStart) {
    call.lock.unlock();
    script->onStart(*this);
  }
  return true;
}

void MemoryHost::ScriptProcess(const Text& path, ProcessScript script) {
  std::unique_lock lock(m_state->mutex);
  ParsedPath parsed;
  if (m_state->Parse(path, parsed) != 0) throw std::invalid_argument("MemoryHost: bad path");
  m_state->pathScripts.emplace_back(parsed, std::move(script));
}

void MemoryHost::ScriptNextProcess(ProcessScript script) {
  std::unique_lock lock(m_state->mutex);
  m_state->nextScripts.push_back(std::move(script));
}

void MemoryHost::EndProcess(std::uint32_t id, std::uint32_t exitCode) {
  std::unique_lock lock(m_state->mutex);
  auto& s = *m_state;
  if (id == 0 || id > s.processes.size()) throw std::invalid_argument("MemoryHost: no process");
  auto& p = s.processes[id - 1];
  if (!s.ProcessEnded(p)) {
    p.info.endMs = s.clock;
    p.info.exitCode = exitCode;
  }
  s.changed.notify_all();
}

std::vector<StartedProcess> MemoryHost::Processes() const {
  std::unique_lock lock(m_state->mutex);
  std::vector<StartedProcess> out;
  for (const auto& p : m_state->processes) out.push_back(p.info);
  return out;
}

// ---- Clock ----

std::uint64_t MemoryHost::Now() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->clock;
}

void MemoryHost::AdvanceClock(std::uint64_t ms) {
  std::unique_lock lock(m_state->mutex);
  m_state->AdvanceTo(lock, m_state->clock + ms, *this);
}

void MemoryHost::At(std::uint64_t ms, std::function<void(MemoryHost&)> action) {
  std::unique_lock lock(m_state->mutex);
  m_state->timeline.emplace(ms, std::move(action));
}

void MemoryHost::Sleep(std::uint32_t milliseconds) {
  std::unique_lock lock(m_state->mutex);
  m_state->Enter(HostOp::kSleep, Dec(milliseconds));  // cannot fail
  m_state->AdvanceTo(lock, m_state->clock + milliseconds, *this);
}

// ---- Threads ----

Handle MemoryHost::CreateThread(ThreadProc proc, void* parameter, std::uint32_t flags) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kCreateThread, {});
  if (call.Failed()) return kNullHandle;
  auto rec = std::make_unique<ThreadRec>();
  rec->proc = proc;
  rec->parameter = parameter;
  HandleRec h;
  h.kind = HandleKind::kThread;
  h.what = u"thread " + Dec(s.threads.size() + 1);
  h.thread = s.threads.size();
  s.threads.push_back(std::move(rec));
  ThreadRec* started = s.threads.back().get();
  if (!(flags & win::kCreateSuspended) && !s.StartThread(started))
    return s.SetError(kErrorNotSupported), kNullHandle;
  return s.NewHandle(std::move(h));
}

// Starts a suspended thread on a real thread; false where this build has none.
bool MemoryHost::State::StartThread(ThreadRec* rec) {
#if !SFX_MEMHOST_THREADS
  (void)rec;
  return false;
#else
  rec->status = ThreadRec::Status::kRunning;
  rec->thread = std::thread([this, rec] {
    std::string escaped;
    try {
      rec->proc(rec->parameter);
    } catch (const std::exception& e) {
      escaped = e.what();
    } catch (...) {
      escaped = "an exception";
    }
    std::unique_lock inner(mutex);
    rec->status = ThreadRec::Status::kFinished;
    rec->escaped = escaped;
    changed.notify_all();
  });
  rec->id = rec->thread.get_id();
  return true;
#endif
}

std::uint32_t MemoryHost::ResumeThread(Handle thread) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kResumeThread, thread, HandleKind::kThread);
  if (call.Failed()) return ~0u;
  HandleRec* h = call.rec;
  if (!h) return s.SetError(win::kErrorInvalidHandle), ~0u;
  ThreadRec* rec = s.threads[h->thread].get();
  if (rec->status != ThreadRec::Status::kSuspended) return 0;
  if (!s.StartThread(rec)) return s.SetError(kErrorNotSupported), ~0u;
  return 1;
}

// ---- Waits ----

std::uint32_t MemoryHost::WaitForSingleObject(Handle object, std::uint32_t milliseconds) {
  auto& s = *m_state;
  HostCallScope call(s);
  auto it = s.handles.find(object);
  const bool valid = it != s.handles.end() && (it->second.kind == HandleKind::kProcess ||
                                               it->second.kind == HandleKind::kThread);
  if (call.Fails(HostOp::kWaitForSingleObject, valid ? it->second.what : Text{}))
    return win::kWaitFailed;
  if (!valid) return s.SetError(win::kErrorInvalidHandle), win::kWaitFailed;
  const HandleRec rec = it->second;
  std::function<bool()> done;
  std::function<std::optional<std::uint64_t>()> doneAt = [] { return std::nullopt; };
  if (rec.kind == HandleKind::kProcess) {
    done = [&s, i = rec.process] { return s.ProcessEnded(s.processes[i]); };
    doneAt = [&s, i = rec.process] { return s.processes[i].info.endMs; };
  } else {
    ThreadRec* t = s.threads[rec.thread].get();
    done = [t] { return t->status == ThreadRec::Status::kFinished; };
  }
  std::optional<std::uint64_t> deadline;
  if (milliseconds != win::kInfinite) deadline = s.clock + milliseconds;
  auto timedOut = [&] { return deadline && s.clock >= *deadline; };
  if (s.CurrentThread()) {
    s.BlockUntil(call.lock, [&] { return done() || timedOut(); });
  } else {
    // The test's thread drives the clock: first let host threads settle, then move on.
    s.WaitQuiescent(call.lock);
    while (!done() && !timedOut() && !s.shutdown) {
      const auto target = Earliest(Earliest(doneAt(), deadline), s.NextEvent());
      if (target) {
        s.AdvanceTo(call.lock, *target, *this);
      } else {
        s.BlockUntil(call.lock, done);
      }
    }
  }
  if (done()) return win::kWaitObject0;
  return s.shutdown ? win::kWaitFailed : win::kWaitTimeout;
}

std::uint32_t MemoryHost::WaitForInputIdle(Handle process, std::uint32_t milliseconds) {
  auto& s = *m_state;
  HostCallScope call(s, HostOp::kWaitForInputIdle, process, HandleKind::kProcess);
  if (call.Failed()) return win::kWaitFailed;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), win::kWaitFailed;
  const std::size_t i = rec->process;
  auto ended = [&] { return s.ProcessEnded(s.processes[i]); };
  auto idle = [&] {
    const auto& at = s.processes[i].info.idleMs;
    return at && s.clock >= *at && !(s.processes[i].info.endMs && *at > *s.processes[i].info.endMs);
  };
  // An ended process fails at once, the last error left as it was (what Wine does).
  if (ended()) return win::kWaitFailed;
  std::optional<std::uint64_t> deadline;
  if (milliseconds != win::kInfinite) deadline = s.clock + milliseconds;
  auto timedOut = [&] { return deadline && s.clock >= *deadline; };
  if (s.CurrentThread()) {
    s.BlockUntil(call.lock, [&] { return idle() || ended() || timedOut(); });
  } else {
    while (!idle() && !ended() && !timedOut() && !s.shutdown) {
      const auto target = Earliest(
          Earliest(Earliest(s.processes[i].info.idleMs, s.processes[i].info.endMs), deadline),
          s.NextEvent());
      if (target) {
        s.AdvanceTo(call.lock, *target, *this);
      } else {
        s.BlockUntil(call.lock, [&] { return idle() || ended(); });
      }
    }
  }
  if (idle()) return 0;
  if (ended()) return win::kWaitFailed;
  return win::kWaitTimeout;
}

// ---- Windows and boxes ----

bool MemoryHost::GetExitCodeProcess(Handle process, std::uint32_t& exitCode) {
  constexpr std::uint32_t kStillActive = 259;
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kGetExitCodeProcess, process, HandleKind::kProcess);
  if (call.Failed()) return false;
  HandleRec* rec = call.rec;
  if (!rec) return s.SetError(win::kErrorInvalidHandle), false;
  const ProcessRec& p = s.processes[rec->process];
  exitCode = s.ProcessEnded(p) ? p.info.exitCode : kStillActive;
  return true;
}

std::uint32_t MemoryHost::WideCharToUtf8(std::u16string_view text, char* out, std::uint32_t size) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kWideCharToUtf8, Text(text));
  if (call.Failed()) return 0;
  const std::string bytes = Utf16ToUtf8(text);
  if (bytes.size() > size) return s.SetError(win::kErrorInsufficientBuffer), 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<std::uint32_t>(bytes.size());
}

Handle MemoryHost::GetStdHandle(std::uint32_t which) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kGetStdHandle, Dec(which));
  if (call.Failed()) return kInvalidHandle;
  return which == win::kStdErrorHandle ? s.stdError : kNullHandle;
}

bool MemoryHost::GetWindowStationFlags(std::uint32_t& flags) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kGetWindowStationFlags, {});
  if (call.Failed()) return false;
  flags = s.windowStationFlags;
  return true;
}

std::uintptr_t MemoryHost::GetActiveWindow() {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kGetActiveWindow, {});
  if (call.Failed()) return 0;
  return s.activeWindow;
}

std::int32_t MemoryHost::MessageBox(std::uintptr_t owner, const Text& text, const Text& caption,
                                    std::uint32_t flags) {
  auto& s = *m_state;
  HostCallScope call(s);
  s.boxes.push_back(MessageBoxCall{owner, text, caption, flags});
  if (call.Fails(HostOp::kMessageBox, text)) return 0;
  return s.messageBoxResult;
}

}  // namespace sfx
