// The runtime's thread class over the host: a thread of its own, created suspended and
// started later, an overridable body, a terminated mark, self-freeing when the thread ends,
// and a termination handler slot. The launcher's waiter and its progress window are its
// subclasses.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/host.h"

namespace sfx {

class Thread {
 public:
  // The termination handler: a method bound to its object, taking the sender. Two pointers
  // rather than a std::function, whose machinery the stub would carry for this one slot.
  struct NotifyEvent {
    void (*call)(void* object, Thread& sender) = nullptr;
    void* object = nullptr;
  };

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Closes the thread's handle. A thread set to free itself is deleted by its own thread
  // once the body has returned; nobody else may delete it after Start has succeeded.
  virtual ~Thread();

  // Lets the suspended thread run. Throws Failure when the host cannot resume it. After a
  // successful start of a self-freeing thread the object may already be gone on return.
  void Start();

  // Waits at most ms for the thread to end; true when it has.
  bool WaitFor(std::uint32_t ms) const;
  // The owner of a started thread that does not free itself lets it go: deleted here when
  // its body has returned, else by its own thread once it does. Nobody may touch the object
  // afterwards. A thread that never started is deleted as any object is.
  void Release();

  void Terminate();
  bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }

  void SetFreeOnTerminate(bool value) { m_freeOnTerminate = value; }
  // SetOnTerminate<&Class::Method>(object): object.Method(sender) is the handler; object
  // must outlive the thread.
  template <auto Method, typename Object>
  void SetOnTerminate(Object& object) {
    m_onTerminate.call = [](void* o, Thread& sender) {
      (static_cast<Object*>(o)->*Method)(sender);
    };
    m_onTerminate.object = &object;
  }

 protected:
  // Creates the host thread suspended. Throws Failure when the host cannot create it.
  explicit Thread(Host& host);

  // The body, run once on the thread.
  virtual void Execute() = 0;
  // Run when the thread is marked terminated; nothing to do by default.
  virtual void TerminatedSet() {}

  Host& ThreadHost() const { return m_host; }
  // The class itself never calls the handler: a body that wants it called calls this, on
  // its own thread, so the handler never depends on another thread taking it up.
  void CallOnTerminate();

 private:
  static std::uint32_t ThreadProc(void* parameter);

  Host& m_host;
  Handle m_handle = kNullHandle;
  bool m_freeOnTerminate = false;
  NotifyEvent m_onTerminate;
  std::atomic<bool> m_terminated{false};
  // Set by whichever of the body's end and Release comes first; the second one deletes.
  std::atomic<bool> m_oneSideDone{false};
};

}  // namespace sfx
