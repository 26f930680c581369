// The sizes of the C++ runtime's exception headers that runtime_trims.cpp allocates in its
// place: GCC 12's, as its own allocators reserve them. Shared with the test that checks them
// against the runtime's layout (tests/runtime/); runtime_trims.cpp's head says how to
// re-derive them for another GCC.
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
