// The pool is a queue of pieces taken by the workers first come, first served; the handing-out
// thread waits only for the oldest piece, so deliveries keep the order of submission whatever
// order the workers finish in.
#include "packer/base/ordered_work.h"

#include <algorithm>
#include <mutex>  // std::lock_guard, in every thread model
#include <utility>
#include <vector>

// Threads from libstdc++ where its thread model has them; mingw-w64's win32 model (gcc 12) has
// none, so the Windows builds start Windows threads behind the same three names: a Lock, a
// Condition waited on under it, and a Workers set started and joined at once.
#if defined(_GLIBCXX_HAS_GTHREADS)
#define SFX_PACK_THREADS 1
#include <condition_variable>
#include <thread>
#elif defined(_WIN32)
#define SFX_PACK_THREADS 1
#define SFX_PACK_WIN32_THREADS 1
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <process.h>
#include <windows.h>

#include <bit>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace sfx::pack {

namespace {

#if SFX_PACK_WIN32_THREADS

class Lock {
 public:
  void lock() { AcquireSRWLockExclusive(&m_lock); }
  void unlock() { ReleaseSRWLockExclusive(&m_lock); }
  SRWLOCK* Native() { return &m_lock; }

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
};

class Condition {
 public:
  // Waits under held, which the caller has locked, until done() holds.
  template <typename Done>
  void Wait(Lock& held, Done done) {
    while (!done()) SleepConditionVariableSRW(&m_condition, held.Native(), INFINITE, 0);
  }
  void NotifyOne() { WakeConditionVariable(&m_condition); }
  void NotifyAll() { WakeAllConditionVariable(&m_condition); }

 private:
  CONDITION_VARIABLE m_condition = CONDITION_VARIABLE_INIT;
};

// The C runtime's thread start (not CreateThread), so that msvcrt sets up what its own
// functions keep per thread.
template <typename Body>
class Workers {
 public:
  Workers(unsigned count, Body body) : m_body(std::move(body)) {
    for (unsigned i = 0; i < count; ++i) {
      const std::uintptr_t handle = _beginthreadex(nullptr, 0, &Start, this, 0, nullptr);
      if (handle == 0) break;  // fewer workers; the caller's thread works where none started
      m_threads.push_back(reinterpret_cast<HANDLE>(handle));
    }
  }
  ~Workers() { Join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  bool Started() const { return !m_threads.empty(); }
  void Join() {
    for (HANDLE thread : m_threads) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    m_threads.clear();
  }

 private:
  static unsigned __stdcall Start(void* self) {
    static_cast<Workers*>(self)->m_body();
    return 0;
  }
  Body m_body;
  std::vector<HANDLE> m_threads;
};

#elif SFX_PACK_THREADS

using Lock = std::mutex;

class Condition {
 public:
  template <typename Done>
  void Wait(Lock& held, Done done) {
    std::unique_lock guard(held, std::adopt_lock);
    m_condition.wait(guard, done);
    guard.release();  // held stays locked, as the caller locked it
  }
  void NotifyOne() { m_condition.notify_one(); }
  void NotifyAll() { m_condition.notify_all(); }

 private:
  std::condition_variable m_condition;
};

template <typename Body>
class Workers {
 public:
  Workers(unsigned count, Body body) {
    for (unsigned i = 0; i < count; ++i) m_threads.emplace_back(body);
  }
  ~Workers() { Join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  bool Started() const { return !m_threads.empty(); }
  void Join() {
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }

 private:
  std::vector<std::thread> m_threads;
};

#endif

}  // namespace

unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
#if SFX_PACK_WIN32_THREADS
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(process));
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return std::max<unsigned>(1, info.dwNumberOfProcessors);
#elif SFX_PACK_THREADS
  return std::max(1u, std::thread::hardware_concurrency());
#else
  return 1;
#endif
}

bool WorkersAvailable() {
#if SFX_PACK_THREADS
  return true;
#else
  return false;
#endif
}

struct OrderedWork::Piece {
  std::function<void()> work;
  std::function<void()> deliver;
  std::exception_ptr failure;
  bool done = false;  // guarded by the pool's lock

  void Run() {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    work = nullptr;  // what it captured goes as soon as it is no longer needed
  }
};

#if SFX_PACK_THREADS

struct OrderedWork::Pool {
  struct Serving {
    Pool* pool;
    void operator()() const { pool->Serve(); }
  };

  Lock lock;
  Condition queued, finished;
  std::deque<std::shared_ptr<Piece>> waiting;
  bool stopping = false;
  Workers<Serving> workers;  // last: its threads start once the members above are there

  explicit Pool(unsigned jobs) : workers(jobs, Serving{this}) {}
  ~Pool() {
    {
      std::lock_guard guard(lock);
      stopping = true;
      waiting.clear();  // pieces not begun are dropped; those running are finished
    }
    queued.NotifyAll();
    workers.Join();
  }
  bool Started() const { return workers.Started(); }
  void Serve() {
    for (;;) {
      std::shared_ptr<Piece> piece;
      {
        std::lock_guard guard(lock);
        queued.Wait(lock, [this] { return stopping || !waiting.empty(); });
        if (stopping) return;
        piece = std::move(waiting.front());
        waiting.pop_front();
      }
      piece->Run();
      {
        std::lock_guard guard(lock);
        piece->done = true;
      }
      finished.NotifyAll();
    }
  }
  void Add(std::shared_ptr<Piece> piece) {
    {
      std::lock_guard guard(lock);
      waiting.push_back(std::move(piece));
    }
    queued.NotifyOne();
  }
  void WaitFor(const Piece& piece) {
    std::lock_guard guard(lock);
    finished.Wait(lock, [&] { return piece.done; });
  }
};

#else

struct OrderedWork::Pool {
  explicit Pool(unsigned) {}
  bool Started() const { return false; }
  void Add(std::shared_ptr<Piece>) {}
  void WaitFor(const Piece&) {}
};

#endif

OrderedWork::OrderedWork(unsigned jobs) : m_jobs(WorkersAvailable() ? std::max(1u, jobs) : 1) {
  // Four pieces a worker: the others keep going while the oldest piece's worker is held up
  // (a loaded machine deschedules it), and the memory stays a few blocks a worker.
  m_limit = m_jobs == 1 ? 1 : 4 * m_jobs;
  if (m_jobs > 1) m_pool = std::make_unique<Pool>(m_jobs);
  if (m_pool && !m_pool->Started()) {  // the system would start no thread: work here
    m_pool.reset();
    m_jobs = 1;
    m_limit = 1;
  }
}

OrderedWork::~OrderedWork() = default;

OrderedWork::Ticket OrderedWork::Submit(std::function<void()> work, std::function<void()> deliver) {
  while (m_outstanding.size() >= m_limit) DeliverOldest();
  auto piece = std::make_shared<Piece>();
  piece->work = std::move(work);
  piece->deliver = std::move(deliver);
  m_outstanding.push_back(piece);
  if (m_pool) {
    m_pool->Add(std::move(piece));
  } else {
    piece->Run();
    piece->done = true;
  }
  return m_nextTicket++;
}

void OrderedWork::DeliverOldest() {
  std::shared_ptr<Piece> piece = std::move(m_outstanding.front());
  m_outstanding.pop_front();
  if (m_pool) m_pool->WaitFor(*piece);
  ++m_nextToDeliver;
  if (piece->failure) std::rethrow_exception(piece->failure);
  piece->deliver();
}

void OrderedWork::DeliverThrough(Ticket ticket) {
  while (!Delivered(ticket) && !m_outstanding.empty()) DeliverOldest();
}

void OrderedWork::DeliverAll() {
  while (!m_outstanding.empty()) DeliverOldest();
}

}  // namespace sfx::pack
