// The host contract against MemoryHost, with C:\scratch\ as the scratch folder.
#include "contract/host_contract.h"
#include "host/memory/memory_host.h"

namespace sfx::contract {
namespace {

class MemoryEnvironment : public Environment {
 public:
  MemoryEnvironment() { m_host.AddFolder(u"C:\\scratch"); }
  Host& GetHost() override { return m_host; }
  Text Root() override { return u"C:\\scratch\\"; }
  bool Keeps(Rule rule) override { return rule != Rule::kPathLimit || !m_lifted; }
  bool LiftPathLimit() override {
    m_host.SetMaxPath(0);
    m_lifted = true;
    return true;
  }
  bool FolderLink(const Text& name, Text& link, Text& target) override {
    const Text pair = u"C:\\links\\" + name + u"\\";
    link = pair + u"link";
    target = pair + u"target";
    m_host.AddFile(target + u"\\inner.txt", "inner");
    m_host.AddFolder(target + u"\\sub");
    m_host.AddFolderLink(link, target);
    return true;
  }
  Text Program(std::uint32_t exitCode, Text& parameters) override {
    const Text path = Root() + u"program.exe";
    m_host.AddFile(path, std::string("MZ"));
    m_host.ScriptProcess(path, ProcessScript::Runs(std::nullopt, std::nullopt, exitCode));
    m_exitCode = exitCode;
    parameters = u"until ended";
    return path;
  }
  void EndProgram() override {
    const auto processes = m_host.Processes();
    if (!processes.empty()) m_host.EndProcess(processes.back().id, m_exitCode);
  }

 private:
  MemoryHost m_host;
  bool m_lifted = false;
  std::uint32_t m_exitCode = 0;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<MemoryEnvironment>(); }

}  // namespace sfx::contract
