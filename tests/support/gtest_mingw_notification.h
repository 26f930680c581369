// Forced into every gtest compile of the mingw builds (tests/CMakeLists.txt). gtest 1.12
// builds its internal Notification on std::mutex, which gcc 12's win32 thread model lacks;
// this one takes its place, so gtest keeps its own Win32 locks. gtest uses it only to
// start its own helper threads.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { m_notified.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!m_notified.load(std::memory_order_acquire)) {
    }
  }

 private:
  std::atomic<bool> m_notified{false};
};

}  // namespace testing::internal
