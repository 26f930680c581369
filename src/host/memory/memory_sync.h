// The threading MemoryHost stands on. Its tests run natively with real threads; mingw's
// win32 thread model has no std::mutex or std::thread, so there the host is built
// single-threaded: locks do nothing and CreateThread is refused.
#pragma once

#include <mutex>  // std::unique_lock, in every thread model
#include <stdexcept>

#if !defined(__MINGW32__) || defined(_GLIBCXX_HAS_GTHREADS)
#define SFX_MEMHOST_THREADS 1
#include <condition_variable>
#include <thread>
#else
#define SFX_MEMHOST_THREADS 0
#endif

namespace sfx {

#if SFX_MEMHOST_THREADS
using HostMutex = std::mutex;
using HostCondition = std::condition_variable;
using HostThread = std::thread;
using HostThreadId = std::thread::id;
inline HostThreadId CurrentThreadId() { return std::this_thread::get_id(); }
#else
struct HostMutex {
  void lock() {}
  void unlock() {}
  bool try_lock() { return true; }
};
struct HostCondition {
  void notify_all() {}
  template <class Lock, class Predicate>
  void wait(Lock&, Predicate satisfied) {
    if (!satisfied()) throw std::logic_error("MemoryHost: no threads in this build");
  }
};
using HostThreadId = int;
struct HostThread {
  bool joinable() const { return false; }
  void join() {}
  HostThreadId get_id() const { return 0; }
};
inline HostThreadId CurrentThreadId() { return 0; }
#endif

}  // namespace sfx
