// What the packer removes when it is stopped by a signal (SIGINT, SIGTERM, SIGHUP; Ctrl+C
// and Ctrl+Break on Windows): every scratch file and folder alive at that moment. Ordinary
// exits remove them through their owners' destructors; this covers the exits that skip them.
#pragma once

#include <filesystem>

namespace sfx::pack {

// A path removed if a signal stops the packer while it is registered. The owner removes the
// path itself before the registration ends, so a signal in between finds nothing left.
class CleanupRegistration {
 public:
  enum class Kind { kFile, kFolder };
  CleanupRegistration(const std::filesystem::path& path, Kind kind);
  ~CleanupRegistration();
  CleanupRegistration(const CleanupRegistration&) = delete;
  CleanupRegistration& operator=(const CleanupRegistration&) = delete;

 private:
  int m_slot = -1;  // -1: no slot was free; the path then goes when its folder does
};

}  // namespace sfx::pack
