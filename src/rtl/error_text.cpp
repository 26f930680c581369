// The host's error text, trimmed for use inside a sentence.
#include "rtl/error_text.h"

namespace sfx {

Text SysErrorMessage(Host& host, std::uint32_t code) {
  Text text = host.FormatMessage(code);
  while (!text.empty() && (text.back() <= u' ' || text.back() == u'.')) text.pop_back();
  return text;
}

}  // namespace sfx
