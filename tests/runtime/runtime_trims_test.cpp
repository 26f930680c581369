// runtime_trims.cpp's paths, run in a program linked with it and built with the stub's
// runtime options: an exception through frames that only clean up (C++ and C), a rethrown
// std::exception_ptr against the runtime's own header layout, the library's errors as the
// replaced throw helpers raise them, each thread's exception globals as the replacement
// keeps them, and on x86 the unwinder's frame lookup. Prints one line per failed check;
// exit code 1.
#include "entry/runtime_trims.h"

#include <bits/functexcept.h>
#include <cxxabi.h>
#include <unwind.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

#include "runtime/cleanup_frame.h"

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::printf("FAILED: %s\n", what);
    ++g_failures;
  }
}

// The cleanups run, in the order they ran.
std::string g_marks;

struct Cleanup {
  char mark;
  ~Cleanup() { g_marks += mark; }
};

// What the tests throw; counts the objects alive, so a lost or doubled free shows.
struct Thrown {
  explicit Thrown(int v) : value(v) { ++s_alive; }
  Thrown(const Thrown& other) : value(other.value) { ++s_alive; }
  ~Thrown() { --s_alive; }
  int value;
  static int s_alive;
};
int Thrown::s_alive = 0;

volatile int g_seven = 7;  // the optimiser cannot see through it to drop a path

[[gnu::noinline]] void ThrowInsideCleanups() {
  Cleanup a{'a'};
  throw Thrown(g_seven);
}

[[gnu::noinline]] void Callback() {
  Cleanup b{'b'};
  ThrowInsideCleanups();
}

[[gnu::noinline]] void ThroughCleanupFrames() {
  Cleanup d{'d'};
  sfx_call_through_c_frame(&Callback);
}

}  // namespace

extern "C" void sfx_log_mark(char mark) { g_marks += mark; }

namespace {

void TestCleanupOnlyFrames() {
  g_marks.clear();
  int caught = 0;
  try {
    ThroughCleanupFrames();
  } catch (const Thrown& e) {
    caught = e.value;
  }
  Check(caught == 7, "the exception through cleanup-only frames reaches its handler");
  Check(g_marks == "abcd", "each frame's cleanup runs once, innermost first");
  Check(Thrown::s_alive == 0, "the thrown object is destroyed after its handler");
}

// The runtime's header of the exception being handled: the first member of the thread's
// exception globals (the C++ ABI's __cxa_eh_globals::caughtExceptions).
const char* CaughtHeader() {
  return *reinterpret_cast<const char* const*>(abi::__cxa_get_globals());
}

// The unwinder's header ends the runtime's header: the thrown object follows it directly.
std::uint64_t ExceptionClassBefore(const char* end) {
  return (reinterpret_cast<const _Unwind_Exception*>(end) - 1)->exception_class;
}

constexpr std::uint64_t kGnuCxx = 0x474e5543432b2b00;  // "GNUCC++\0"; \1 when dependent

// Holds what the first handler saw of the primary exception.
struct Primary {
  std::exception_ptr pointer;
  const Thrown* object = nullptr;
  const char* header = nullptr;
};

Primary CatchPrimary() {
  Primary primary;
  try {
    throw Thrown(g_seven);
  } catch (const Thrown& e) {
    primary.pointer = std::current_exception();
    primary.object = &e;
    primary.header = CaughtHeader();
  }
  return primary;
}

void CheckPrimaryLayout(const Primary& primary) {
  const char* object = reinterpret_cast<const char*>(primary.object);
  const std::size_t header = object - primary.header;
  Check(ExceptionClassBefore(object) == kGnuCxx, "the unwinder's header ends the runtime's");
  // In front of the header, the reference count, padded to the header's alignment.
  const std::size_t needed = header + alignof(_Unwind_Exception);
  if (sfx::kExceptionHeader < needed) {
    std::printf("runtime header %zu bytes with its count, kExceptionHeader %zu\n", needed,
                sfx::kExceptionHeader);
  }
  Check(sfx::kExceptionHeader >= needed, "kExceptionHeader holds the runtime's header");
}

void CheckDependentLayout(const Primary& primary, const char* dependent) {
  const std::size_t header = reinterpret_cast<const char*>(primary.object) - primary.header;
  Check(dependent != primary.header, "the rethrow is a dependent exception of its own");
  Check(ExceptionClassBefore(dependent + header) == (kGnuCxx | 1),
        "a dependent exception's header is as long as a primary's");
  if (sfx::kDependentException < header) {
    std::printf("dependent header %zu bytes, kDependentException %zu\n", header,
                sfx::kDependentException);
  }
  Check(sfx::kDependentException >= header, "kDependentException holds the runtime's header");
}

void TestRethrownExceptionPtr() {
  Primary primary = CatchPrimary();
  Check(Thrown::s_alive == 1, "an exception_ptr keeps the thrown object");
  CheckPrimaryLayout(primary);
  for (int round = 0; round < 2; ++round) {
    try {
      std::rethrow_exception(primary.pointer);
    } catch (const Thrown& e) {
      Check(&e == primary.object && e.value == 7, "the rethrow hands over the same object");
      CheckDependentLayout(primary, CaughtHeader());
    }
  }
  Check(Thrown::s_alive == 1, "the object outlives its rethrows while a pointer holds it");
  primary.pointer = nullptr;
  Check(Thrown::s_alive == 0, "the last pointer's release destroys the object");
}

// A library error as runtime_trims.cpp raises it: a std::exception with the library's text,
// not the library's own class (whose helpers, linked, would bring std::string's paths).
template <typename Fault>
void CheckLibraryError(Fault fault, const char* text, const char* what) {
  const char* caught = nullptr;
  try {
    fault();
  } catch (const std::logic_error&) {
    caught = "the library's own logic_error";
  } catch (const std::exception& e) {
    caught = e.what();
  }
  if (caught == nullptr || std::strncmp(caught, text, std::strlen(text)) != 0) {
    std::printf("%s: caught \"%s\"\n", what, caught ? caught : "nothing");
  }
  Check(caught != nullptr && std::strncmp(caught, text, std::strlen(text)) == 0, what);
}

volatile std::size_t g_past_end = 5;

void TestLibraryErrors() {
  const std::string three = "abc";
  CheckLibraryError([&] { (void)three.at(g_past_end); }, "basic_string::at",
                    "std::string::at out of range ends as the library's text");
  std::string grown;
  CheckLibraryError([&] { grown.reserve(grown.max_size() + g_past_end); },
                    "basic_string::", "a string past its max_size ends as the library's text");
  CheckLibraryError([] { std::__throw_bad_cast(); }, "std::bad_cast",
                    "a failed cast ends with the text of std::bad_cast");
  CheckLibraryError([] { std::__throw_bad_typeid(); }, "std::bad_typeid",
                    "a failed type query ends with the text of std::bad_typeid");
  Check(Thrown::s_alive == 0, "nothing thrown is left behind");
}

// A second thread, started while the first is in a handler: its exception globals are its
// own, so it handles nothing at first, and its throw and catch leave the first's alone.
DWORD WINAPI ThrowOnSecondThread(void* caught) {
  const bool fresh = CaughtHeader() == nullptr && std::uncaught_exceptions() == 0;
  try {
    Cleanup c{'t'};
    throw Thrown(g_seven + 1);
  } catch (const Thrown& e) {
    *static_cast<int*>(caught) = e.value;
  }
  return fresh && CaughtHeader() == nullptr ? 0 : 1;
}

void TestGlobalsPerThread() {
  g_marks.clear();
  try {
    throw Thrown(g_seven);
  } catch (const Thrown& e) {
    const char* mine = CaughtHeader();
    int caught = 0;
    DWORD code = 2;
    HANDLE thread = CreateThread(nullptr, 0, &ThrowOnSecondThread, &caught, 0, nullptr);
    Check(thread != nullptr, "the second thread starts");
    if (thread != nullptr) {
      WaitForSingleObject(thread, INFINITE);
      GetExitCodeThread(thread, &code);
      CloseHandle(thread);
    }
    Check(code == 0, "a new thread handles no exception of another's, nor its own after");
    Check(caught == 8 && g_marks == "t", "the second thread catches its own exception");
    Check(CaughtHeader() == mine && e.value == 7, "the first thread still handles its own");
  }
  Check(CaughtHeader() == nullptr && Thrown::s_alive == 0, "both handlers end their exceptions");
}

// A throw between a failed call and its GetLastError leaves the error as the call set it.
void TestLastErrorKept() {
  SetLastError(ERROR_INVALID_DATA);
  DWORD inHandler = 0;
  try {
    throw Thrown(g_seven);
  } catch (const Thrown&) {
    inHandler = GetLastError();
  }
  Check(inHandler == ERROR_INVALID_DATA && GetLastError() == ERROR_INVALID_DATA,
        "a throw and its catch keep the thread's last error");
}

#if !defined(__SEH__)
// The frame lookup that replaces the unwinder's sorted table: the record of a function is
// found from any address inside it, with the function's start; an address in no function
// has none; and a throw finds every frame of a deep stack on its way to the handler.
[[gnu::noinline]] int Recurse(int depth) {
  Cleanup e{'e'};
  if (depth == 0) throw Thrown(g_seven);
  return Recurse(depth - 1) + g_seven;
}

void TestFrameLookup() {
  char* const function = reinterpret_cast<char*>(&Recurse);
  sfx::FrameBases bases{};
  const void* record = _Unwind_Find_FDE(function + 1, &bases);
  Check(record != nullptr && bases.function == function,
        "the frame of an address inside a function is that function's");
  sfx::FrameBases other{};
  Check(_Unwind_Find_FDE(&g_failures, &other) == nullptr, "an address in data has no frame");
  g_marks.clear();
  int caught = 0;
  try {
    Recurse(40);
  } catch (const Thrown& e) {
    caught = e.value;
  }
  Check(caught == 7 && g_marks == std::string(41, 'e'),
        "a throw through 41 frames runs each cleanup and reaches its handler");
}
#endif

}  // namespace

int main() {
  // Unbuffered, so what was found is out before a fault the check could not stop.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // First: it measures the runtime's headers before anything thrown is freed.
  TestRethrownExceptionPtr();
  TestCleanupOnlyFrames();
  TestLibraryErrors();
  TestGlobalsPerThread();
  TestLastErrorKept();
#if !defined(__SEH__)
  TestFrameLookup();
#endif
  std::printf(g_failures ? "%d checks failed\n" : "all checks passed\n", g_failures);
  return g_failures ? 1 : 0;
}
