// The waiter of the elevated run: a thread that blocks on the setup program's process until
// it ends, then raises ProcessFinished, the one signal from the waiter to the launcher.
#pragma once

#include <atomic>

#include "host/host.h"
#include "rtl/thread.h"

namespace sfx {

// False at program start; the launcher clears it before it creates a waiter, the waiter's
// termination handler sets it (release), the launcher's poll reads it (acquire).
inline std::atomic<bool> ProcessFinished{false};

class TProcessWaitThread : public Thread {
 public:
  // Created suspended; the creator sets ProcessHandle before it starts the thread.
  explicit TProcessWaitThread(Host& host) : Thread(host) {}

  // The termination handler: bound to the waiter itself, it looks at nothing and only
  // raises ProcessFinished.
  void ProcessTerminated(Thread& sender);

  // Borrowed from the creator, read once by the body; never closed here.
  Handle ProcessHandle = kNullHandle;

 protected:
  void Execute() override;
};

}  // namespace sfx
