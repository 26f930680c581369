// The sizes of the C++ runtime's exception headers that runtime_trims.cpp allocates in its
// place: GCC 12's, as its own allocators reserve them. Shared with the test that checks them
// against the runtime's layout (tests/runtime/); runtime_trims.cpp's head says how to
// re-derive them for another GCC. On x86, also the frame lookup's interface, which the test
// calls.
#pragma once

#include <cstddef>

#if !defined(__GNUC__) || defined(__clang__) || __GNUC__ != 12
#error "kExceptionHeader and kDependentException below are GCC 12's sizes: check them anew"
#endif

namespace sfx {
#if defined(__x86_64__)
// In front of a thrown object: the reference count, padded, then the exception's header.
inline constexpr std::size_t kExceptionHeader = 0xa0;
// A dependent exception (what std::rethrow_exception throws): a header of its own.
inline constexpr std::size_t kDependentException = 0x90;
#else
inline constexpr std::size_t kExceptionHeader = 0x60;
inline constexpr std::size_t kDependentException = 0x50;
#endif
}  // namespace sfx

#if !defined(__SEH__)
namespace sfx {
// What the unwinder's frame lookup (runtime_trims.cpp's, on x86) reports beside a frame's
// record: the bases its values are relative to (the unwinder's dwarf_eh_bases).
struct FrameBases {
  void* text;
  void* data;
  void* function;
};
}  // namespace sfx

extern "C" const void* _Unwind_Find_FDE(void* pc, sfx::FrameBases* bases);
#endif
