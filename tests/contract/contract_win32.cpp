// The host contract against Win32Host: the scratch folder is a fresh folder under the
// temporary folder, removed again after each case.
#include "contract/host_contract.h"
#include "host/win32/win32_host.h"

namespace sfx::contract {
namespace {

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
  bool Keeps(Rule rule) override { return ProbeRule(m_host, m_root, rule); }

 private:
  Win32Host m_host;
  Text m_root;
};

}  // namespace

std::unique_ptr<Environment> MakeEnvironment() { return std::make_unique<Win32Environment>(); }

}  // namespace sfx::contract
