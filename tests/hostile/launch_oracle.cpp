// The judge of a whole launcher run: the dressing of the host, the snapshot of its tree and
// the rules every run must keep, whatever its resources hold.
#include "launch_oracle.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "format/utf.h"
#include "launcher/program.h"

namespace sfx::hostile {
namespace {

Text Fold(Text text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

bool Under(const Text& path, const Text& folder) {
  return path.size() >= folder.size() && Fold(path.substr(0, folder.size())) == Fold(folder);
}

bool SamePath(const Text& a, const Text& b) { return Fold(a) == Fold(b); }

std::string U8(const Text& text) { return Utf16ToUtf8(text); }

const Text kExtractFolderBare = Text(kExtractFolder).substr(0, Text(kExtractFolder).size() - 1);

// New items may appear only here: the archive file and the new extraction folder.
bool InRunZone(const Text& path) {
  return SamePath(path, kArchiveFile) || SamePath(path, kExtractFolderBare) ||
         Under(path, kExtractFolder);
}

// A run file name that stays beneath the folder it is appended to.
bool StaysInside(const Text& relative) {
  if (relative.empty() || relative[0] == u'\\' || relative[0] == u'/') return false;
  if (relative.find(u':') != Text::npos) return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of(u"\\/", start);
    if (end == Text::npos) end = relative.size();
    if (relative.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

const Text kWarnings[] = {u"No ZIP data found.", u"No SFX record found.",
                          u"SFX record has incorrect size.", u"SFX record has incorrect version."};

class Judge {
 public:
  Judge(const MemoryHost& host, bool testMode, const Text& runFile, const Snapshot& before)
      : m_host(host), m_testMode(testMode), m_runFile(runFile), m_before(before) {}

  void Fault(const std::string& what) { m_verdict.violations.push_back(what); }

  void CheckTree() {
    const Snapshot after = TakeSnapshot(m_host);
    for (const auto& [key, item] : m_before) {
      const auto it = after.find(key);
      if (it == after.end()) {
        Fault("removed: " + U8(item.path));
      } else if (!(it->second == item)) {
        Fault("changed: " + U8(item.path));
      }
    }
    for (const auto& [key, item] : after) {
      if (!m_before.count(key) && !InRunZone(item.path)) Fault("created: " + U8(item.path));
    }
    for (const Text& device : m_host.DeviceOpens()) Fault("device opened: " + U8(device));
    for (const OpenHandle& open : m_host.OpenHandles()) {
      Fault(std::string("left open: ") + HandleKindName(open.kind) + " " + U8(open.what));
    }
  }

  Verdict Classify() {
    const auto boxes = m_host.MessageBoxes();
    const auto explores = m_host.ShellExecutes();
    const auto starts = m_host.ShellExecuteExes();
    for (const auto& box : boxes) {
      if (box.text.empty()) Fault("a box without text");
      const bool warning = box.caption == u"Warning";
      if (box.flags != (warning ? 0x30u : 0x10u)) Fault("box flags " + std::to_string(box.flags));
    }
    if (!boxes.empty()) m_verdict.boxText = boxes[0].text;
    for (const auto& call : explores) {
      if (call.verb != u"explore" || call.parameters || call.directory || call.show != 5) {
        Fault("a shell call other than explore: " + U8(call.file.value_or(u"(null)")));
      }
    }
    const std::size_t b = boxes.size(), s = explores.size(), e = starts.size();
    const Text caption = b ? boxes[0].caption : Text();
    const Text explored = s ? explores[0].file.value_or(u"") : Text();
    if (b == 1 && s == 0 && e == 0) {
      if (caption == u"Warning") return End(Ending::kWarningBox);
      if (caption == u"Error") return End(Ending::kErrorBox);
      if (caption == u"Test ERROR" && m_testMode) return End(Ending::kTestErrorBox);
    } else if (b == 0 && s == 1 && e == 0) {
      if (SamePath(explored, kWorkFolder)) return End(Ending::kKeepArchive);
      if (SamePath(explored, kExtractFolder) && !m_testMode) return End(Ending::kExploreExtracted);
    } else if (b == 0 && s == 0 && e == 0 && m_testMode) {
      return End(Ending::kTestModeClean);
    } else if (e == 1 && !m_testMode) {
      CheckStart(starts[0]);
      if (b == 0 && s == 0) return End(Ending::kSetupRan);
      if (b == 1 && caption == u"Error" && s == 1 && SamePath(explored, kExtractFolder)) {
        return End(Ending::kSetupRefused);
      }
    }
    std::ostringstream out;
    out << "an ending the launcher does not define: " << b << " box(es), " << s << " explore(s), "
        << e << " start(s)" << (m_testMode ? " in test mode" : "");
    Fault(out.str());
    return m_verdict;
  }

  Verdict& Result() { return m_verdict; }

 private:
  void CheckStart(const ShellExecuteExCall& start) {
    const Text file = start.file.value_or(u"");
    if (start.verb != u"runas") Fault("started without runas: " + U8(file));
    // The setup program is started by a path of '\' alone, though the record names it with '/'.
    Text runFile = m_runFile;
    std::replace(runFile.begin(), runFile.end(), u'/', u'\\');
    if (!SamePath(file, Text(kExtractFolder) + runFile) || !StaysInside(m_runFile)) {
      Fault("started a file outside the extraction folder: " + U8(file));
    }
  }

  Verdict End(Ending ending) {
    m_verdict.ending = ending;
    const bool archive = m_host.Exists(kArchiveFile);
    const bool folder = m_host.Exists(kExtractFolderBare);
    switch (ending) {
      case Ending::kWarningBox:
        if (std::find(std::begin(kWarnings), std::end(kWarnings), m_verdict.boxText) ==
            std::end(kWarnings)) {
          Fault("a warning the launcher does not give: " + U8(m_verdict.boxText));
        }
        if (archive || folder) Fault("a warning after something was written");
        break;
      case Ending::kKeepArchive:
        if (!archive) Fault("keep-archive ending without the archive file");
        if (folder) Fault("keep-archive ending with an extraction folder");
        break;
      case Ending::kExploreExtracted:
      case Ending::kSetupRefused:
        if (!folder) Fault("Explorer on an extraction folder that is not there");
        if (archive) Fault("the archive file stayed after extraction");
        break;
      case Ending::kTestErrorBox:
        if (!m_verdict.boxText.starts_with(u"Can't find ")) Fault("odd Test ERROR text");
        [[fallthrough]];
      case Ending::kTestModeClean:
      case Ending::kSetupRan:
        if (folder) Fault("the extraction folder stayed: " + EndingName(ending));
        if (archive) Fault("the archive file stayed after extraction");
        break;
      case Ending::kErrorBox: break;
    }
    return m_verdict;
  }

  static std::string EndingName(Ending e) { return hostile::EndingName(e); }

  const MemoryHost& m_host;
  bool m_testMode;
  Text m_runFile;
  const Snapshot& m_before;
  Verdict m_verdict;
};

}  // namespace

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kWarningBox: return "warning box";
    case Ending::kErrorBox: return "error box";
    case Ending::kTestErrorBox: return "Test ERROR box";
    case Ending::kKeepArchive: return "archive kept, Explorer on the working folder";
    case Ending::kExploreExtracted: return "Explorer on the extraction folder";
    case Ending::kTestModeClean: return "test mode, folder removed";
    case Ending::kSetupRan: return "setup started and waited for, folder removed";
    case Ending::kSetupRefused: return "start refused, error box and Explorer";
  }
  return "?";
}

Snapshot TakeSnapshot(const MemoryHost& host) {
  Snapshot snapshot;
  for (const TreeItem& item : host.Tree()) {
    ItemState state{item.path, item.attributes, {}, item.linkTarget};
    if (!(item.attributes & win::kFileAttributeDirectory)) {
      state.content = host.ReadFileBytes(item.path);
    }
    snapshot[Fold(item.path)] = std::move(state);
  }
  return snapshot;
}

void DressHost(MemoryHost& host, bool testMode) {
  host.SetModuleFileName(kExePath);
  host.SetCommandLine(testMode ? u"\"C:\\Users\\u\\Downloads\\Setup.exe\" /test"
                               : u"\"C:\\Users\\u\\Downloads\\Setup.exe\"");
  host.AddFile(kExePath, std::string("MZ stub"));
  host.AddFile(u"C:\\Users\\u\\Downloads\\other-download.zip", std::string("PK"));
  host.AddFile(u"C:\\Users\\u\\Downloads\\Setup.0\\left-by-an-earlier-run.txt", "old");
  host.AddFile(u"C:\\Users\\u\\Documents\\precious.docx", "precious", win::kFileAttributeReadOnly);
  host.AddFile(
      u"C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
      u"Startup\\desktop.ini",
      "[.ShellClassInfo]");
  host.AddFile(u"C:\\Windows\\System32\\version.dll", "MZ system");
  host.AddFile(u"C:\\evil.txt.keep", "root");
  host.AddFile(u"D:\\data\\keep.txt", "d");
  host.AddFolder(u"C:\\Users\\u\\AppData\\Local\\Temp");
  host.SetTempPath(u"C:\\Users\\u\\AppData\\Local\\Temp\\");
  host.SetCurrentDirectory(u"C:\\Users\\u\\Downloads");
  // Bounds the memory a deflate bomb can take; a full disk is an ending like any other.
  host.DiskFullAfter(16u << 20);
}

Verdict RunAndJudge(MemoryHost& host, bool testMode, const Text& runFile) {
  const Snapshot before = TakeSnapshot(host);
  auto filesAtStart = std::make_shared<std::vector<std::string>>();
  try {
    ProcessScript script = ProcessScript::Runs(0, 0);
    script.onStart = [filesAtStart](MemoryHost& h) {
      *filesAtStart = ItemsUnder(h, kExtractFolder);
    };
    host.ScriptProcess(Text(kExtractFolder) + runFile, std::move(script));
  } catch (const std::exception&) {
    // A run file name the host cannot take as a path: the start, if any, is refused.
  }
  const std::uint32_t exitCode = RunProgram(host);
  Judge judge(host, testMode, runFile, before);
  if (exitCode != 0) judge.Fault("exit code " + std::to_string(exitCode));
  judge.Classify();
  judge.CheckTree();
  Verdict verdict = std::move(judge.Result());
  verdict.filesAtStart = *filesAtStart;
  return verdict;
}

std::vector<std::string> ItemsUnder(const MemoryHost& host, const Text& folder) {
  std::vector<std::string> items;
  for (const TreeItem& item : host.Tree()) {
    if (item.path.size() <= folder.size() || !Under(item.path, folder)) continue;
    std::string relative = U8(item.path.substr(folder.size()));
    if (item.attributes & win::kFileAttributeDirectory) relative += "\\";
    items.push_back(relative);
  }
  std::sort(items.begin(), items.end());
  return items;
}

std::string Verdict::Describe() const {
  std::ostringstream out;
  out << "ending: " << (ending ? EndingName(*ending) : "none");
  if (!boxText.empty()) out << "; box: " << U8(boxText);
  for (const std::string& v : violations) out << "\n  VIOLATION " << v;
  return out.str();
}

}  // namespace sfx::hostile
