// The inside of MemoryHost: the file tree, handles, processes, threads and fault rules, and
// the helpers the operation files share. Only src/host/memory includes it.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "host/memory/memory_host.h"
#include "host/memory/memory_sync.h"

namespace sfx {

struct Node;
using NodePtr = std::shared_ptr<Node>;

// One opener of a file or folder: a handle of the launcher or a hold of another program.
struct Opener {
  bool read = false, write = false, del = false;
  std::uint32_t share = 0;
  bool deleteOnClose = false;
};

struct Node {
  Text name;  // stored case
  bool isDir = false;
  std::uint32_t attributes = 0;  // without DIRECTORY, REPARSE_POINT: those follow the kind
  std::vector<std::uint8_t> data;
  FileTimes times;
  Text linkTarget;                   // a folder link when not empty
  std::map<Text, NodePtr> children;  // by FoldKey(name)
  Node* parent = nullptr;
  bool deletePending = false;
  std::uint64_t index = 0;                  // the file index: one a node, never given again
  std::map<std::uint64_t, Opener> openers;  // by handle value or hold id
  bool IsLink() const { return !linkTarget.empty(); }
};

// A path split and normalised as Win32 does it.
struct ParsedPath {
  char16_t drive = u'C';
  std::vector<Text> parts;
  bool trailingSeparator = false;  // "C:\a\": names only a folder
  Text Full() const;               // "C:\a\b"
};

struct HandleRec {
  HandleKind kind = HandleKind::kFile;
  Text what;
  NodePtr node;  // files and folders opened with backup semantics
  bool device = false;
  bool read = false, write = false, writeAttributes = false;
  std::uint64_t position = 0;
  std::vector<FindData> found;  // find: the items, taken at FindFirstFile
  std::size_t next = 0;
  Text resource;            // resource: name
  std::size_t process = 0;  // process: index into processes
  std::size_t thread = 0;   // thread: index into threads
  bool resourceLoaded = false;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // resource: kept until freed
};

struct ResourceRec {
  Text name;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  bool unloadable = false;
};

struct FaultRule {
  HostOp op;
  std::uint64_t nth = 0;  // 0: by predicate
  std::function<bool(const Text&)> predicate;
  std::uint32_t error = 0;
};

struct ThreadRec {
  enum class Status { kSuspended, kRunning, kBlocked, kQuiescing, kFinished };
  ThreadProc proc = nullptr;
  void* parameter = nullptr;
  Status status = Status::kSuspended;
  std::function<bool()> satisfied;  // while Blocked
  HostThread thread;
  HostThreadId id{};
  std::string escaped;  // what an exception leaving proc said
};

// A window of the simulated desktop: a task dialog while it is open, or another program's.
struct WindowRec {
  std::uintptr_t id = 0;
  Text className, title;
  std::optional<std::size_t> dialog;  // index into dialogs
};

struct DialogClickRule {
  HostOp op;
  std::function<bool(const Text&)> predicate;
  std::int32_t button = 0;
};

struct ProcessRec {
  StartedProcess info;
};

struct MemoryHost::State {
  mutable HostMutex mutex;
  HostCondition changed;
  bool shutdown = false;

  std::map<char16_t, NodePtr> drives;
  ParsedPath currentDirectory;
  std::uint32_t maxPath = 260;
  std::vector<Text> deviceOpens;
  std::map<std::uint64_t, NodePtr> holds;
  std::uint64_t nextHold = 1;
  std::uint64_t nextFileIndex = 0;

  std::map<Handle, HandleRec> handles;
  Handle nextHandle = 0x100;

  std::vector<ResourceRec> resources;
  Text moduleFileName = u"C:\\Setup.exe";
  Text commandLine = u"\"C:\\Setup.exe\"";
  std::uint32_t userLocale = 0x0409;
  std::uint32_t threadLocale = 0x0409;
  bool threadLocaleZero = false;
  bool performanceCounter = true;
  Text tempPath = u"C:\\Temp\\";
  bool tempPathFails = false;
  Text windowsDirectory = u"C:\\Windows";
  Text systemDirectory = u"C:\\Windows\\system32";
  std::uintptr_t activeWindow = 0;
  Handle stdError = kNullHandle;
  std::uint32_t windowStationFlags = win::kWsfVisible;
  std::int32_t timeZoneBias = 0;
  std::int32_t messageBoxResult = 1;
  std::uint32_t tempCounter = 0;

  std::vector<MessageBoxCall> boxes;
  std::vector<ShellExecuteCall> shellCalls;
  std::vector<ShellExecuteExCall> shellExCalls;
  std::vector<HostCall> calls;
  std::map<HostOp, std::uint64_t> callCounts;
  std::vector<FaultRule> faults;
  std::optional<std::uint64_t> diskBudget;

  std::vector<std::pair<ParsedPath, ProcessScript>> pathScripts;
  std::deque<ProcessScript> nextScripts;
  std::vector<ProcessRec> processes;

  std::vector<TaskDialogRecord> dialogs;
  std::vector<std::deque<std::int32_t>> dialogClicks;  // by dialog, waiting to be taken up
  std::vector<WindowRec> windows;
  std::uintptr_t nextWindow = 0x10010;
  std::vector<DialogClickRule> clickRules;
  std::vector<std::uintptr_t> foregroundRequests;

  std::uint64_t clock = 0;
  std::multimap<std::uint64_t, std::function<void(MemoryHost&)>> timeline;
  std::vector<std::unique_ptr<ThreadRec>> threads;
  std::map<HostThreadId, std::uint32_t> lastErrors;

  // ---- helpers (the caller holds mutex) ----
  void SetError(std::uint32_t code) { lastErrors[CurrentThreadId()] = code; }
  // Logs the call and answers the error of the first fault rule it meets, or 0. A click
  // rule that the call meets is taken up by the dialog's thread before Enter returns.
  std::uint32_t Enter(HostOp op, const Text& argument);
  void ClickOpenDialog(std::int32_t button);
  Handle NewHandle(HandleRec rec);
  HandleRec* Find(Handle handle, HandleKind kind);
  FileTime NowAsFileTime() const;

  // Paths: 0 or the Win32 error for a malformed path.
  std::uint32_t Parse(const Text& path, ParsedPath& out, bool wildcardsInLast = false) const;
  // Walks to the parent of the last part (links followed); error when it is missing.
  std::uint32_t WalkParent(const ParsedPath& path, NodePtr& parent) const;
  // The node at path, links followed at every step or all but the last. Null when absent;
  // error then says FILE_NOT_FOUND or PATH_NOT_FOUND.
  NodePtr Lookup(const ParsedPath& path, bool followLast, std::uint32_t& error) const;
  NodePtr LookupText(const Text& path, bool followLast) const;
  NodePtr FollowLink(const NodePtr& link, int depth = 0) const;
  NodePtr EnsureFolder(const ParsedPath& path);  // for the test API: creates parents
  NodePtr AddChild(const NodePtr& parent, const Text& name, bool isDir);
  void Unlink(const NodePtr& node);
  Text PathOf(const Node& node) const;
  bool SamePath(const Text& a, const Text& b) const;

  // Share check of a new opener against those the node has; 0 or SHARING_VIOLATION.
  static std::uint32_t ShareConflict(const Node& node, const Opener& opener);
  void CloseOpener(const NodePtr& node, std::uint64_t id);

  // Threads and clock.
  bool StartThread(ThreadRec* rec);
  ThreadRec* CurrentThread();
  bool Quiescent(const ThreadRec* self) const;
  void WaitQuiescent(std::unique_lock<HostMutex>& lock);
  // Blocks until satisfied, or shutdown; true when satisfied. On a thread that is not a
  // host thread, throws std::logic_error when no host thread can ever satisfy it.
  bool BlockUntil(std::unique_lock<HostMutex>& lock, const std::function<bool()>& satisfied);
  // Moves the clock to target, running timeline actions on the way, with quiescence.
  void AdvanceTo(std::unique_lock<HostMutex>& lock, std::uint64_t target, MemoryHost& host);
  std::optional<std::uint64_t> NextEvent() const {
    return timeline.empty() ? std::nullopt : std::optional(timeline.begin()->first);
  }
  bool ProcessEnded(const ProcessRec& p) const { return p.info.endMs && clock >= *p.info.endMs; }
};

// The prologue of every Host operation, written once: the host's lock, held until the
// operation returns, and the call logged and met with the fault rules (State::Enter). When a
// rule fails the call, its error is the calling thread's last error and Failed() is true: the
// operation then returns what Windows returns on failure.
class HostCallScope {
 public:
  // The lock only: Fails() follows once the operation knows what the call names or has
  // recorded what it was asked.
  explicit HostCallScope(MemoryHost::State& state) : lock(state.mutex), m_state(state) {}
  HostCallScope(MemoryHost::State& state, HostOp op, const Text& argument) : HostCallScope(state) {
    Fails(op, argument);
  }
  // A call on a handle: rec is its record, null when the handle is none of this kind, and
  // the call's argument is what the record names.
  HostCallScope(MemoryHost::State& state, HostOp op, Handle handle, HandleKind kind)
      : HostCallScope(state) {
    rec = state.Find(handle, kind);
    Fails(op, rec ? rec->what : Text{});
  }
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;

  bool Fails(HostOp op, const Text& argument) {
    error = m_state.Enter(op, argument);
    if (error != 0) m_state.SetError(error);
    return error != 0;
  }
  bool Failed() const { return error != 0; }

  std::unique_lock<HostMutex> lock;  // for the waits, and to let go around a callback
  HandleRec* rec = nullptr;
  std::uint32_t error = 0;  // the failing rule's, 0 when none failed the call

 private:
  MemoryHost::State& m_state;
};

// Case folding for names: FoldKey upper-cases as the file system compares.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c, bool turkic);
Text FoldKey(const Text& name);
Text Hex(std::uint64_t value, bool upper = true);
Text Dec(std::uint64_t value);
Text Widen(const std::string& ascii);
const char* FormatMessageText(std::uint32_t code);          // null when unknown
bool WildcardMatch(const Text& pattern, const Text& name);  // both folded
bool IsDeviceName(const Text& name);

}  // namespace sfx
