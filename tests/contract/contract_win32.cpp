// The host contract against Win32Host: the scratch folder is a fresh folder under the
// temporary folder, removed again after each case. Wine has no call that makes a link to a
// folder, so the folder links come from the Linux side (make_links.py, a fixture of the
// test), and the program to start is contract_program.exe; the test's environment names
// both as Linux paths: SFX_CONTRACT_LINKS, SFX_CONTRACT_PROGRAM.
#include <cstdlib>

#include "contract/host_contract.h"
#include "host/win32/win32_host.h"

namespace sfx::contract {
namespace {

// A Linux path from the environment as Wine names it (the root is drive Z:), empty when
// the variable is not set.
Text WinePath(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value != '/') return {};
  Text path = u"Z:";
  for (const char* c = value; *c != 0; ++c) path += *c == '/' ? u'\\' : static_cast<char16_t>(*c);
  return path;
}

Text Number(std::uint64_t value) {
  Text out;
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return out;
}

class Win32Environment : public Environment {
 public:
  Win32Environment() {
    Text temp;
    m_host.GetTempPath(520, temp);
    if (!temp.empty() && temp.back() != u'\\') temp += u'\\';
    static std::uint64_t serial = 0;
    // The tick count keeps folders of separate runs apart; the serial those of one run.
    for (int attempt = 0; attempt < 100; ++attempt) {
      m_root =
          temp + u"sfx-contract-" + Number(m_host.GetTickCount()) + u"-" + Number(++serial) + u"\\";
      if (m_host.CreateDirectory(m_root)) return;
    }
    m_root.clear();
  }
  ~Win32Environment() override {
    if (!m_root.empty()) RemoveTree(m_host, m_root);
  }
  Host& GetHost() override { return m_host; }
  Text Root() override { return m_root; }
  bool Keeps(Rule rule) override {
    if (rule != Rule::kRemoveLinkItself) return ProbeRule(m_host, m_root, rule);
    // One link to try it on in a run: the answer is kept for the cases after the first.
    static const bool kept = [this] {
      Text link, target;
      return FolderLink(u"probe", link, target) && m_host.RemoveDirectory(link);
    }();
    return kept;
  }
  bool LiftPathLimit() override { return !ProbeRule(m_host, m_root, Rule::kPathLimit); }
  bool FolderLink(const Text& name, Text& link, Text& target) override {
    const Text links = WinePath("SFX_CONTRACT_LINKS");
    if (links.empty()) return false;
    link = links + u"\\" + name + u"\\link";
    target = links + u"\\" + name + u"\\target";
    return m_host.GetFileAttributes(link) != win::kInvalidFileAttributes;
  }
  Text Program(std::uint32_t exitCode, Text& parameters) override {
    parameters = Number(exitCode) + u" \"" + m_root + u"ended\"";
    return WinePath("SFX_CONTRACT_PROGRAM");
  }
  void EndProgram() override {
    const Handle h = m_host.CreateFile(m_root + u"ended", win::kGenericWrite, 0, win::kCreateNew,
                                       win::kFileAttributeNormal);
    if (h != kInvalidHandle) m_host.CloseHandle(h);
  }

 private:
  Win32Host m_host;
  Text m_root;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<Win32Environment>(); }

}  // namespace sfx::contract
