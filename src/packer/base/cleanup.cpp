// The registry is a fixed table of slots that a signal handler may read at any moment: a
// slot is claimed, filled and then published by one atomic store, and the handler only
// unlinks (files first, then folders) and re-raises the signal with its default action,
// all of it async-signal-safe.
#include "packer/base/cleanup.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace sfx::pack {

namespace {

using Char = std::filesystem::path::value_type;
constexpr int kSlots = 128;
constexpr std::size_t kPathUnits = 4096;

enum SlotState : int { kFree, kFilling, kFile, kFolder };

struct Slot {
  std::atomic<int> state{kFree};
  Char path[kPathUnits];
};

Slot g_slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

void RemoveRegistered(int kind) {
  for (Slot& slot : g_slots) {
    if (slot.state.load() != kind) continue;
#ifdef _WIN32
    kind == kFile ? _wunlink(slot.path) : _wrmdir(slot.path);
#else
    kind == kFile ? unlink(slot.path) : rmdir(slot.path);
#endif
  }
}

extern "C" void OnStopSignal(int signal) {
  RemoveRegistered(kFile);
  RemoveRegistered(kFolder);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// A signal the packer was started to ignore (nohup) stays ignored.
void Catch(int signal) {
#ifdef _WIN32
  if (std::signal(signal, OnStopSignal) == SIG_IGN) std::signal(signal, SIG_IGN);
#else
  struct sigaction old {};
  sigaction(signal, nullptr, &old);
  if (old.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
#endif
}

void InstallOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    Catch(SIGINT);
    Catch(SIGTERM);
#ifdef SIGHUP
    Catch(SIGHUP);
#endif
#ifdef SIGBREAK
    Catch(SIGBREAK);
#endif
  });
}

}  // namespace

CleanupRegistration::CleanupRegistration(const std::filesystem::path& path, Kind kind) {
  InstallOnce();
  const auto& text = path.native();
  if (text.size() >= kPathUnits) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, text.c_str(), (text.size() + 1) * sizeof(Char));
    g_slots[i].state.store(kind == Kind::kFile ? kFile : kFolder);
    m_slot = i;
    return;
  }
}

CleanupRegistration::~CleanupRegistration() {
  if (m_slot >= 0) g_slots[m_slot].state.store(kFree);
}

}  // namespace sfx::pack
