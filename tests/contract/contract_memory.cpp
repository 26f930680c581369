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
  bool Keeps(Rule) override { return true; }

 private:
  MemoryHost m_host;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<MemoryEnvironment>(); }

}  // namespace sfx::contract
