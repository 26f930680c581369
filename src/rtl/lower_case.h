// Lower-casing by the locale the main thread holds from start-up, and the name comparison
// built on it: both sides lower-cased with LCMapStringW, then compared unit by unit.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace sfx {

// Start-up: sets the thread's locale to the user's default and reads it back; 0x0409 where
// the host reports none.
std::uint32_t StartupLocale(Host& host);

class LowerCase {
 public:
  LowerCase(Host& host, std::uint32_t locale) : m_host(host), m_locale(locale) {}

  // LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING under the start-up locale; a failed mapping
  // throws Failure with the host's text for the error.
  Text Lower(const Text& text) const;
  // The name comparison ignoring letter case.
  bool SameName(const Text& a, const Text& b) const { return Lower(a) == Lower(b); }
  std::uint32_t Locale() const { return m_locale; }

 private:
  Host& m_host;
  std::uint32_t m_locale;
};

}  // namespace sfx
