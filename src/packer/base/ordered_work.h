// Work spread over a fixed set of threads whose results come back in the order it was handed
// out: each piece runs on any worker, and its delivery runs on the thread that handed it out,
// strictly in turn. The pieces outstanding are bounded, and so is the memory they hold.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

namespace sfx::pack {

// The threads this process may run on (its CPU affinity where the system tells it), at least 1.
unsigned UsableCores();

// Whether this build runs work on threads of its own; without them (the mingw-w64 builds'
// win32 thread model has no std::thread) every piece runs at once on the caller's thread,
// with the same results.
bool WorkersAvailable();

class OrderedWork {
 public:
  // A ticket for one piece: done once it has been delivered.
  using Ticket = std::uint64_t;

  // jobs: the worker threads (1 or fewer: the caller's thread does the work).
  explicit OrderedWork(unsigned jobs);
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  unsigned Jobs() const { return m_jobs; }
  // How many pieces may be outstanding before Submit waits for the oldest.
  unsigned Limit() const { return m_limit; }

  // Runs work on a worker, and deliver later on this thread, after every piece submitted
  // before it has been delivered. A failure thrown by work is rethrown by the call that
  // would deliver it; the piece's deliver then never runs.
  Ticket Submit(std::function<void()> work, std::function<void()> deliver);
  // Delivers pieces in order until the piece of ticket has been delivered.
  void DeliverThrough(Ticket ticket);
  void DeliverAll();
  bool Delivered(Ticket ticket) const { return ticket < m_nextToDeliver; }

 private:
  struct Piece;
  struct Pool;
  void DeliverOldest();

  unsigned m_jobs;
  unsigned m_limit;
  std::unique_ptr<Pool> m_pool;  // null when the caller's thread does the work
  std::deque<std::shared_ptr<Piece>> m_outstanding;
  Ticket m_nextTicket = 0;
  Ticket m_nextToDeliver = 0;
};

}  // namespace sfx::pack
