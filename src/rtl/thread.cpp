// The runtime's thread class: creation suspended, start, the thread procedure that runs the
// body and frees a self-freeing thread.
#include "rtl/thread.h"

#include "format/failure.h"

namespace sfx {

namespace {
// ResumeThread's failure value, (DWORD)-1.
constexpr std::uint32_t kResumeFailed = 0xFFFFFFFFu;
}  // namespace

Thread::Thread(Host& host) : m_host(host) {
  m_handle = m_host.CreateThread(&Thread::ThreadProc, this, win::kCreateSuspended);
  if (m_handle == kNullHandle) {
    throw Failure(u"Thread creation error: " + m_host.FormatMessage(m_host.GetLastError()));
  }
}

Thread::~Thread() {
  if (m_handle != kNullHandle) m_host.CloseHandle(m_handle);
}

void Thread::Start() {
  // Once the thread runs it may free this object: nothing here may touch a member after a
  // successful resume.
  if (m_host.ResumeThread(m_handle) == kResumeFailed) {
    throw Failure(u"Thread start error: " + m_host.FormatMessage(m_host.GetLastError()));
  }
}

bool Thread::WaitFor(std::uint32_t ms) const {
  return m_host.WaitForSingleObject(m_handle, ms) == win::kWaitObject0;
}

void Thread::Release() {
  if (m_oneSideDone.exchange(true, std::memory_order_acq_rel)) delete this;
}

void Thread::Terminate() {
  m_terminated.store(true, std::memory_order_release);
  TerminatedSet();
}

void Thread::CallOnTerminate() {
  if (m_onTerminate.call != nullptr) m_onTerminate.call(m_onTerminate.object, *this);
}

std::uint32_t Thread::ThreadProc(void* parameter) {
  auto* thread = static_cast<Thread*>(parameter);
  thread->Execute();
  if (thread->m_freeOnTerminate || thread->m_oneSideDone.exchange(true, std::memory_order_acq_rel))
    delete thread;
  return 0;
}

}  // namespace sfx
