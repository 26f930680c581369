// The pool is a queue of pieces taken by the workers first come, first served; the handing-out
// thread waits only for the oldest piece, so deliveries keep the order of submission whatever
// order the workers finish in.
#include "packer/base/ordered_work.h"

#include <algorithm>
#include <vector>

// libstdc++ provides threads only where its thread model has them (not mingw-w64's win32).
#if defined(_GLIBCXX_HAS_GTHREADS)
#define SFX_PACK_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace sfx::pack {

unsigned UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
#if SFX_PACK_THREADS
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
  std::mutex lock;
  std::condition_variable queued, finished;
  std::deque<std::shared_ptr<Piece>> waiting;
  bool stopping = false;
  std::vector<std::thread> threads;

  explicit Pool(unsigned jobs) {
    for (unsigned i = 0; i < jobs; ++i) threads.emplace_back([this] { Serve(); });
  }
  ~Pool() {
    {
      std::lock_guard guard(lock);
      stopping = true;
      waiting.clear();  // pieces not begun are dropped; those running are finished
    }
    queued.notify_all();
    for (std::thread& t : threads) t.join();
  }
  void Serve() {
    for (;;) {
      std::shared_ptr<Piece> piece;
      {
        std::unique_lock guard(lock);
        queued.wait(guard, [this] { return stopping || !waiting.empty(); });
        if (stopping) return;
        piece = std::move(waiting.front());
        waiting.pop_front();
      }
      piece->Run();
      {
        std::lock_guard guard(lock);
        piece->done = true;
      }
      finished.notify_all();
    }
  }
  void Add(std::shared_ptr<Piece> piece) {
    {
      std::lock_guard guard(lock);
      waiting.push_back(std::move(piece));
    }
    queued.notify_one();
  }
  void WaitFor(const Piece& piece) {
    std::unique_lock guard(lock);
    finished.wait(guard, [&] { return piece.done; });
  }
};

#else

struct OrderedWork::Pool {
  explicit Pool(unsigned) {}
  void Add(std::shared_ptr<Piece>) {}
  void WaitFor(const Piece&) {}
};

#endif

OrderedWork::OrderedWork(unsigned jobs) : m_jobs(WorkersAvailable() ? std::max(1u, jobs) : 1) {
  // Four pieces a worker: the others keep going while the oldest piece's worker is held up
  // (a loaded machine deschedules it), and the memory stays a few blocks a worker.
  m_limit = m_jobs == 1 ? 1 : 4 * m_jobs;
  if (m_jobs > 1) m_pool = std::make_unique<Pool>(m_jobs);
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
