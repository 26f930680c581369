// The waiter's body and its termination handler.
#include "launcher/process_wait_thread.h"

namespace sfx {

void TProcessWaitThread::ProcessTerminated(Thread&) {
  ProcessFinished.store(true, std::memory_order_release);
}

void TProcessWaitThread::Execute() {
  ThreadHost().WaitForSingleObject(ProcessHandle, win::kInfinite);
  // Called here, on the waiter thread, and nowhere else: the launching thread only sleeps
  // and tests the flag, so it could never take a handler up.
  CallOnTerminate();
  Terminate();
}

}  // namespace sfx
