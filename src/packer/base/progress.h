// Progress of a long pack on stderr, shown only when stderr is a terminal so that logs of
// CI pipelines stay clean.
#pragma once

#include <cstdint>
#include <string>

namespace sfx::pack {

class Progress {
 public:
  // total: the bytes the task will move; what: a word for the line ("packing").
  Progress(std::string what, std::uint64_t total);
  ~Progress();
  void Advance(std::uint64_t bytes);
  void Done();

 private:
  void Show();
  std::string m_what;
  std::uint64_t m_total;
  std::uint64_t m_done = 0;
  int m_shownPercent = -1;
  bool m_enabled;
};

}  // namespace sfx::pack
