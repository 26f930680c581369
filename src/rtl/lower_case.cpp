// Locale lower-casing over LCMapStringW.
#include "rtl/lower_case.h"

#include "format/failure.h"
#include "rtl/error_text.h"

namespace sfx {

namespace {
constexpr std::uint32_t kFallbackLocale = 0x0409;  // en-US
}

std::uint32_t StartupLocale(Host& host) {
  host.SetThreadLocale(win::kLocaleUserDefault);
  const std::uint32_t locale = host.GetThreadLocale();
  return locale != 0 ? locale : kFallbackLocale;
}

Text LowerCase::Lower(const Text& text) const {
  // LCMapStringW refuses an empty source; its lower case is itself.
  if (text.empty()) return text;
  Text result;
  if (!m_host.LCMapString(m_locale, win::kLcmapLowercase | win::kLcmapLinguisticCasing, text,
                          result)) {
    throw Failure(SysErrorMessage(m_host, m_host.GetLastError()));
  }
  return result;
}

}  // namespace sfx
