// Message boxes and Explorer windows, each one host call.
#include "launcher/user_interface.h"

namespace sfx {

void ShowMessageBox(Host& host, const Text& text, const Text& caption, std::uint32_t flags) {
  host.MessageBox(host.GetActiveWindow(), text, caption, flags);
}

void ExploreFolder(Host& host, const Text& folder) {
  host.ShellExecute(u"explore", folder.c_str(), nullptr, nullptr, win::kSwShow);
}

}  // namespace sfx
