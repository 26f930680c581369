// The terminal test uses the C runtime's isatty, which mingw-w64 provides in <io.h>.
#include "packer/base/progress.h"

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define SFX_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define SFX_ISATTY(fd) isatty(fd)
#endif

namespace sfx::pack {

Progress::Progress(std::string what, std::uint64_t total)
    : m_what(std::move(what)), m_total(total), m_enabled(SFX_ISATTY(2) != 0) {}

Progress::~Progress() { Done(); }

void Progress::Advance(std::uint64_t bytes) {
  // Counted even when nothing is shown, so m_done holds the sum of the pieces either way.
  m_done += bytes;
  if (m_enabled) Show();
}

void Progress::Show() {
  const int percent = m_total == 0 ? 100 : static_cast<int>(m_done * 100 / m_total);
  // Draws only when the whole percentage changes: with a total of 1000, going from 10 to 19 stays
  // at 1% and prints nothing. The initial -1 lets even 0% through once.
  if (percent == m_shownPercent) return;
  m_shownPercent = percent;
  std::fprintf(stderr, "\r%s: %3d%% (%llu of %llu MB)", m_what.c_str(), percent,
               static_cast<unsigned long long>(m_done >> 20),
               static_cast<unsigned long long>(m_total >> 20));
  std::fflush(stderr);
}

void Progress::Done() {
  // The line break is due only if a line was drawn. Clearing m_enabled makes a second call, such
  // as the destructor's after an explicit Done, print nothing.
  if (m_enabled && m_shownPercent >= 0) std::fprintf(stderr, "\n");
  m_enabled = false;
}

}  // namespace sfx::pack
