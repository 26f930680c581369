// MemoryHost's core: the call log and fault rules, handles, resources, the settable fields,
// locale and lower-casing, error texts, the records and Dump().
#include <sstream>
#include <stdexcept>

#include "host/memory/memory_state.h"

namespace sfx {
namespace {

constexpr Handle kResourceBase = 0x70000000;
constexpr std::uint32_t kErrorMrMidNotFound = 317;
constexpr std::uint32_t kLocaleSystemDefault = 0x0800;
constexpr std::uint32_t kLcmapUppercase = 0x200;
// FILETIME of 2024-01-01 00:00 UTC: the simulated clock's 0.
constexpr std::uint64_t kClockEpoch = 133485408000000000ull;

Text ResourceKey(const char16_t* name) {
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  if (value < 0x10000) return u"#" + Dec(value);  // MAKEINTRESOURCE
  return FoldKey(name);
}

}  // namespace

std::uint32_t ReportedAttributes(const Node& node);  // memory_files.cpp

ProcessScript ProcessScript::Refuse(std::uint32_t error, std::intptr_t hInstApp) {
  ProcessScript s;
  s.start = Start::kRefused;
  s.error = error;
  s.hInstApp = hInstApp;
  return s;
}

ProcessScript ProcessScript::NoProcess() {
  ProcessScript s;
  s.start = Start::kNoProcess;
  return s;
}

ProcessScript ProcessScript::Runs(std::optional<std::uint64_t> runsForMs,
                                  std::optional<std::uint64_t> idleAfterMs,
                                  std::uint32_t exitCode) {
  ProcessScript s;
  s.runsForMs = runsForMs;
  s.idleAfterMs = idleAfterMs;
  s.exitCode = exitCode;
  return s;
}

MemoryHost::MemoryHost() : m_state(std::make_unique<State>()) {
  m_state->currentDirectory.drive = u'C';
  ParsedPath root;
  m_state->EnsureFolder(root);
}

std::uint32_t MemoryHost::State::Enter(HostOp op, const Text& argument) {
  const std::uint64_t n = ++callCounts[op];
  calls.push_back(HostCall{op, argument, n});
  for (const auto& rule : clickRules)
    if (rule.op == op && rule.predicate(argument)) ClickOpenDialog(rule.button);
  for (const auto& rule : faults) {
    if (rule.op != op) continue;
    if (rule.nth ? rule.nth == n : rule.predicate(argument)) return rule.error;
  }
  return 0;
}

Handle MemoryHost::State::NewHandle(HandleRec rec) {
  const Handle h = nextHandle;
  nextHandle += 4;
  handles.emplace(h, std::move(rec));
  return h;
}

HandleRec* MemoryHost::State::Find(Handle handle, HandleKind kind) {
  auto it = handles.find(handle);
  return it != handles.end() && it->second.kind == kind ? &it->second : nullptr;
}

FileTime MemoryHost::State::NowAsFileTime() const { return FileTime{kClockEpoch + clock * 10000}; }

bool MemoryHost::CloseHandle(Handle handle) {
  auto& s = *m_state;
  HostCallScope call(s);
  auto it = s.handles.find(handle);
  const bool closable = it != s.handles.end() && it->second.kind != HandleKind::kFind &&
                        it->second.kind != HandleKind::kResource;
  if (call.Fails(HostOp::kCloseHandle, closable ? it->second.what : Text{}))
    return false;  // a failed close leaves the handle open
  if (!closable) return s.SetError(win::kErrorInvalidHandle), false;
  if (it->second.node) s.CloseOpener(it->second.node, handle);
  s.handles.erase(it);
  return true;
}

// ---- Resources ----

Handle MemoryHost::FindResource(const char16_t* name) {
  auto& s = *m_state;
  const Text key = ResourceKey(name);
  const HostCallScope call(s, HostOp::kFindResource, key);
  if (call.Failed()) return kNullHandle;
  for (std::size_t i = 0; i < s.resources.size(); ++i)
    if (FoldKey(s.resources[i].name) == key) return kResourceBase + i * 16;
  s.SetError(win::kErrorResourceNameNotFound);
  return kNullHandle;
}

ResourceBytes MemoryHost::LoadResource(Handle resource) {
  auto& s = *m_state;
  HostCallScope call(s);
  const std::size_t i = (resource - kResourceBase) / 16;
  const bool valid = resource >= kResourceBase && i < s.resources.size();
  if (call.Fails(HostOp::kLoadResource, valid ? s.resources[i].name : Text{}))
    return ResourceBytes{};
  if (!valid) return s.SetError(win::kErrorInvalidHandle), ResourceBytes{};
  const auto& res = s.resources[i];
  if (res.unloadable || !res.bytes)
    return s.SetError(win::kErrorResourceDataNotFound), ResourceBytes{};
  HandleRec rec;
  rec.kind = HandleKind::kResource;
  rec.what = res.name;
  rec.resource = res.name;
  rec.bytes = res.bytes;
  rec.resourceLoaded = true;
  s.handles.emplace(s.nextHandle, std::move(rec));  // one entry per load, freed by FreeResource
  s.nextHandle += 4;
  return ResourceBytes{res.bytes->data(), res.bytes->size()};
}

void MemoryHost::FreeResource(Handle resource) {
  auto& s = *m_state;
  HostCallScope call(s);
  const std::size_t i = (resource - kResourceBase) / 16;
  const bool valid = resource >= kResourceBase && i < s.resources.size();
  const Text name = valid ? s.resources[i].name : Text{};
  if (call.Fails(HostOp::kFreeResource, name)) return;
  for (auto it = s.handles.begin(); it != s.handles.end(); ++it) {
    if (it->second.kind == HandleKind::kResource && it->second.resource == name) {
      s.handles.erase(it);
      return;
    }
  }
}

void MemoryHost::SetResource(const Text& name, std::vector<std::uint8_t> bytes) {
  std::unique_lock lock(m_state->mutex);
  auto shared = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  for (auto& r : m_state->resources) {
    if (FoldKey(r.name) == FoldKey(name)) {
      r.bytes = shared;
      r.unloadable = false;
      return;
    }
  }
  m_state->resources.push_back(ResourceRec{name, shared, false});
}

void MemoryHost::SetResource(const Text& name, const std::string& bytes) {
  SetResource(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void MemoryHost::RemoveResource(const Text& name) {
  std::unique_lock lock(m_state->mutex);
  for (auto& r : m_state->resources)
    if (FoldKey(r.name) == FoldKey(name)) r.name = u"\x1 removed";  // keeps handles stable
}

void MemoryHost::SetResourceUnloadable(const Text& name) {
  std::unique_lock lock(m_state->mutex);
  for (auto& r : m_state->resources) {
    if (FoldKey(r.name) == FoldKey(name)) {
      r.unloadable = true;
      return;
    }
  }
  m_state->resources.push_back(ResourceRec{name, nullptr, true});
}

// ---- Module, command line, clock readers, locale ----

// As Windows documents it from Vista on: a path that does not fit is cut to size - 1 units
// and a NUL, the result is size and the last error ERROR_INSUFFICIENT_BUFFER. A path that
// fits leaves the last error as it was.
std::uint32_t MemoryHost::GetModuleFileName(std::uint32_t size, Text& path) {
  auto& s = *m_state;
  path.clear();
  const HostCallScope call(s, HostOp::kGetModuleFileName, Dec(size));
  if (call.Failed()) return 0;
  const Text& whole = s.moduleFileName;
  if (whole.size() < size) {
    path = whole;
    return static_cast<std::uint32_t>(whole.size());
  }
  if (size > 0) path = whole.substr(0, size - 1);
  s.SetError(win::kErrorInsufficientBuffer);
  return size;
}

Text MemoryHost::GetCommandLine() {
  std::unique_lock lock(m_state->mutex);
  m_state->Enter(HostOp::kGetCommandLine, {});  // cannot fail
  return m_state->commandLine;
}

bool MemoryHost::QueryPerformanceCounter(std::int64_t& counter) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kQueryPerformanceCounter, {});
  if (call.Failed()) return false;
  if (!s.performanceCounter) return s.SetError(win::kErrorInvalidFunction), false;
  counter = static_cast<std::int64_t>(s.clock * 10000);  // a 10 MHz counter
  return true;
}

std::uint32_t MemoryHost::GetTickCount() {
  std::unique_lock lock(m_state->mutex);
  m_state->Enter(HostOp::kGetTickCount, {});  // cannot fail
  return static_cast<std::uint32_t>(m_state->clock);
}

bool MemoryHost::SetThreadLocale(std::uint32_t locale) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kSetThreadLocale, Hex(locale));
  if (call.Failed()) return false;
  // The neutral locale 0 stands for the user's default too (Wine measured).
  if (locale == win::kLocaleUserDefault || locale == 0) locale = s.userLocale;
  if (locale == kLocaleSystemDefault) locale = 0x0409;
  if ((locale & 0x3FF) == 0) return s.SetError(win::kErrorInvalidParameter), false;
  s.threadLocale = locale;
  return true;
}

std::uint32_t MemoryHost::GetThreadLocale() {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kGetThreadLocale, {});
  if (call.Failed()) return 0;
  return s.threadLocaleZero ? 0 : s.threadLocale;
}

bool MemoryHost::LCMapString(std::uint32_t locale, std::uint32_t flags, const Text& source,
                             Text& result) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kLCMapString, source);
  if (call.Failed()) return false;
  if (source.empty()) return s.SetError(win::kErrorInvalidParameter), false;
  if (locale == win::kLocaleUserDefault || locale == 0) locale = s.userLocale;
  const std::uint32_t language = locale & 0x3FF;
  const bool turkic =
      (flags & win::kLcmapLinguisticCasing) && (language == 0x1F || language == 0x2C);
  result = source;
  if (flags & win::kLcmapLowercase) {
    for (auto& c : result) c = LowerChar(c, turkic);
  } else if (flags & kLcmapUppercase) {
    for (auto& c : result) c = turkic && c == u'i' ? char16_t{0x0130} : UpperChar(c);
  }
  return true;
}

Text MemoryHost::FormatMessage(std::uint32_t code) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kFormatMessage, Dec(code));
  if (call.Failed()) return Text{};
  const char* text = FormatMessageText(code);
  if (!text) return s.SetError(kErrorMrMidNotFound), Text{};
  return Widen(text);
}

std::uint32_t MemoryHost::GetLastError() {
  std::unique_lock lock(m_state->mutex);
  auto it = m_state->lastErrors.find(CurrentThreadId());
  return it == m_state->lastErrors.end() ? 0 : it->second;
}

void MemoryHost::SetLastError(std::uint32_t code) {
  std::unique_lock lock(m_state->mutex);
  m_state->SetError(code);
}

// ---- Settable fields ----

void MemoryHost::SetModuleFileName(const Text& path) {
  std::unique_lock lock(m_state->mutex);
  m_state->moduleFileName = path;
}
void MemoryHost::SetCommandLine(const Text& commandLine) {
  std::unique_lock lock(m_state->mutex);
  m_state->commandLine = commandLine;
}
void MemoryHost::SetUserDefaultLocale(std::uint32_t lcid) {
  std::unique_lock lock(m_state->mutex);
  m_state->userLocale = lcid;
  m_state->threadLocale = lcid;
}
void MemoryHost::SetThreadLocaleReportsZero(bool zero) {
  std::unique_lock lock(m_state->mutex);
  m_state->threadLocaleZero = zero;
}
void MemoryHost::SetPerformanceCounterPresent(bool present) {
  std::unique_lock lock(m_state->mutex);
  m_state->performanceCounter = present;
}
void MemoryHost::SetTempPath(const Text& path) {
  std::unique_lock lock(m_state->mutex);
  m_state->tempPath = path;
}
void MemoryHost::SetTempPathFails(bool fails) {
  std::unique_lock lock(m_state->mutex);
  m_state->tempPathFails = fails;
}
void MemoryHost::SetWindowsDirectory(const Text& path) {
  std::unique_lock lock(m_state->mutex);
  m_state->windowsDirectory = path;
}
void MemoryHost::SetSystemDirectory(const Text& path) {
  std::unique_lock lock(m_state->mutex);
  m_state->systemDirectory = path;
}
void MemoryHost::SetActiveWindow(std::uintptr_t window) {
  std::unique_lock lock(m_state->mutex);
  m_state->activeWindow = window;
}
void MemoryHost::SetStdError(const Text& path) {
  const Handle handle = CreateFile(path, win::kGenericWrite, win::kFileShareRead,
                                   win::kCreateAlways, win::kFileAttributeNormal);
  if (handle == kInvalidHandle) throw std::invalid_argument("MemoryHost: no such folder");
  std::unique_lock lock(m_state->mutex);
  m_state->stdError = handle;
}
void MemoryHost::SetWindowStationFlags(std::uint32_t flags) {
  std::unique_lock lock(m_state->mutex);
  m_state->windowStationFlags = flags;
}
void MemoryHost::SetTimeZoneBias(std::int32_t minutes) {
  std::unique_lock lock(m_state->mutex);
  m_state->timeZoneBias = minutes;
}
void MemoryHost::SetMessageBoxResult(std::int32_t result) {
  std::unique_lock lock(m_state->mutex);
  m_state->messageBoxResult = result;
}
void MemoryHost::SetMaxPath(std::uint32_t units) {
  std::unique_lock lock(m_state->mutex);
  m_state->maxPath = units;
}

bool MemoryHost::LocalFileTimeToFileTime(const FileTime& local, FileTime& utc) {
  auto& s = *m_state;
  const HostCallScope call(s, HostOp::kLocalFileTimeToFileTime, {});
  if (call.Failed()) return false;
  const std::int64_t shift = static_cast<std::int64_t>(s.timeZoneBias) * 60 * 10000000;
  utc.ticks = local.ticks + static_cast<std::uint64_t>(shift);
  return true;
}

// ---- Records ----

std::vector<MessageBoxCall> MemoryHost::MessageBoxes() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->boxes;
}
std::vector<ShellExecuteCall> MemoryHost::ShellExecutes() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->shellCalls;
}
std::vector<ShellExecuteExCall> MemoryHost::ShellExecuteExes() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->shellExCalls;
}
std::vector<HostCall> MemoryHost::Calls() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->calls;
}
std::vector<OpenHandle> MemoryHost::OpenHandles() const {
  std::unique_lock lock(m_state->mutex);
  std::vector<OpenHandle> out;
  for (const auto& [h, rec] : m_state->handles) out.push_back(OpenHandle{h, rec.kind, rec.what});
  return out;
}
std::vector<Text> MemoryHost::DeviceOpens() const {
  std::unique_lock lock(m_state->mutex);
  return m_state->deviceOpens;
}

// ---- Faults ----

void MemoryHost::FailCall(HostOp op, std::uint64_t nth, std::uint32_t error) {
  if (nth == 0) throw std::invalid_argument("FailCall counts calls from 1");
  std::unique_lock lock(m_state->mutex);
  m_state->faults.push_back(FaultRule{op, nth, nullptr, error});
}

void MemoryHost::FailWhen(HostOp op, std::function<bool(const Text&)> predicate,
                          std::uint32_t error) {
  std::unique_lock lock(m_state->mutex);
  m_state->faults.push_back(FaultRule{op, 0, std::move(predicate), error});
}

void MemoryHost::FailPath(HostOp op, const Text& path, std::uint32_t error) {
  State* s = m_state.get();
  FailWhen(
      op, [s, path](const Text& argument) { return s->SamePath(argument, path); }, error);
}

void MemoryHost::DiskFullAfter(std::uint64_t bytes) {
  std::unique_lock lock(m_state->mutex);
  m_state->diskBudget = bytes;
}

void MemoryHost::ClearFaults() {
  std::unique_lock lock(m_state->mutex);
  m_state->faults.clear();
  m_state->diskBudget.reset();
}

// ---- Dump ----

std::string MemoryHost::Dump() const {
  std::ostringstream out;
  out << "MemoryHost at " << Now() << " ms\n" << Narrow(TreeText());
  std::unique_lock lock(m_state->mutex);
  const auto& s = *m_state;
  out << "open handles:\n";
  for (const auto& [h, rec] : s.handles)
    out << "  0x" << std::hex << h << std::dec << ' ' << HandleKindName(rec.kind) << ' '
        << Narrow(rec.what) << '\n';
  out << "holds: " << s.holds.size() << '\n';
  out << "task dialogs:\n";
  for (const auto& d : s.dialogs)
    out << "  \"" << Narrow(d.title) << "\" " << (d.open ? "open" : "closed") << " button "
        << d.button << ", " << d.positions.size() << " positions, last "
        << (d.positions.empty() ? -1 : d.positions.back()) << '\n';
  out << "message boxes:\n";
  for (const auto& b : s.boxes)
    out << "  [" << Narrow(b.caption) << "] \"" << Narrow(b.text) << "\" flags 0x" << std::hex
        << b.flags << std::dec << '\n';
  auto opt = [](const std::optional<Text>& t) { return t ? '"' + Narrow(*t) + '"' : "null"; };
  out << "ShellExecute:\n";
  for (const auto& c : s.shellCalls)
    out << "  " << opt(c.verb) << ' ' << opt(c.file) << ' ' << opt(c.parameters) << ' '
        << opt(c.directory) << " show " << c.show << '\n';
  out << "ShellExecuteEx:\n";
  for (const auto& c : s.shellExCalls)
    out << "  mask 0x" << std::hex << c.fMask << std::dec << ' ' << opt(c.verb) << ' '
        << opt(c.file) << ' ' << opt(c.parameters) << ' ' << opt(c.directory) << " show " << c.show
        << '\n';
  out << "processes:\n";
  for (const auto& p : s.processes) {
    out << "  #" << p.info.id << ' ' << Narrow(p.info.file) << " from " << p.info.startMs << " to ";
    if (p.info.endMs)
      out << *p.info.endMs;
    else
      out << "never";
    out << (s.ProcessEnded(p) ? " (ended)" : " (running)") << '\n';
  }
  out << "threads:\n";
  for (const auto& t : s.threads) {
    static const char* const kStatus[] = {"suspended", "running", "blocked", "quiescing",
                                          "finished"};
    out << "  " << kStatus[static_cast<int>(t->status)];
    if (!t->escaped.empty()) out << " (exception: " << t->escaped << ')';
    out << '\n';
  }
  out << "devices opened: " << s.deviceOpens.size() << '\n';
  out << "fault rules: " << s.faults.size();
  if (s.diskBudget) out << ", disk full after " << *s.diskBudget << " more bytes";
  out << '\n';
  return out.str();
}

}  // namespace sfx
