// Replacements for two parts of the static C++ runtime that cost the stub more than half its
// size for paths a normal run never takes: the verbose terminate handler (it links the
// demangler and printf) and the library's throw helpers (std::logic_error and its kin hold a
// std::string, which links every string member with its own exception paths). And smaller
// ones for pieces the stub needs in a plainer form: the exception allocator, the exception
// globals' thread-local storage, the pseudo-relocator, and on x86 the unwinder's lookup of
// a frame's unwind record.
//
// It leans on the toolchain's internals; the test runtime_trims (tests/runtime/, each cross
// preset, under Wine) runs its paths. For another GCC, re-derive it so:
//  1. The exception sizes (runtime_trims.h) are the constants GCC's own allocators use. With
//     T = i686-w64-mingw32 and then x86_64-w64-mingw32:
//       T-objdump -d --no-show-raw-insn $(T-g++-win32 -print-file-name=libsupc++.a)
//     In __cxa_allocate_exception the constant added to the thrown size (GCC 12:
//     "lea 0x60(%eax)" on x86, "lea 0xa0(%rcx)" on x64) is kExceptionHeader; the size
//     __cxa_allocate_dependent_exception passes to malloc ("movl $0x50,(%esp)",
//     "mov $0x90,%ecx") is kDependentException. Set them, and the GCC version they check.
//  2. The throw helpers below are every function of the library's functexcept.o:
//       T-nm -C --defined-only $(T-g++-win32 -print-file-name=libstdc++.a) 2>/dev/null |
//         sed -n '/^functexcept.o:/,/^$/p' | grep ' T '
//     lists them; a new one gets its line here. The stub's map (build/<arch>/src/
//     launcher-<arch>.map) then names none of functexcept.o, eh_alloc.o, vterminate.o,
//     eh_globals.o, emutls.o or pseudo-reloc.o, and for x86 not unwind-c.o (the C
//     personality routine) nor unwind-dw2-fde.o (the table of frames). eh_globals.o's functions are
//     the two defined below; one more in a new runtime makes the link fail on a second definition
//     of these, and so does a function of unwind-dw2-fde.o's that the unwinder calls and the x86
//     block below lacks.
//  3. ctest -R runtime_trims in the x86 and x64 presets: the test measures the runtime's
//     headers on a caught exception and fails, naming both numbers, where a size here is
//     short; the stub's link fails where its pseudo-relocation list is not empty.
#include "entry/runtime_trims.h"

#include <bits/functexcept.h>
#include <cxxabi.h>
#include <unwind.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

namespace {

// What the library's throw helpers raise instead of std::length_error and its kin: a
// std::exception with the same text, so the catch-all shows what it showed before.
class LibraryError : public std::exception {
 public:
  explicit LibraryError(const char* what) noexcept : m_what(what) {}
  const char* what() const noexcept override { return m_what; }

 private:
  const char* m_what;
};

}  // namespace

namespace __gnu_cxx {
// The stub has no console: the default handler would demangle the exception's type for
// stderr, then abort. Only the abort is left.
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// Every helper of the library's functexcept.o, so that none of it is linked.
namespace std {
void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
// Only the library's streams and locales call these two, and the stub links neither (nor
// casts or asks types, without RTTI); raising the classes themselves would link their
// tables and destructors, which stay in the link once in. Their texts are the classes'.
void __throw_bad_cast() { throw LibraryError("std::bad_cast"); }
void __throw_bad_typeid() { throw LibraryError("std::bad_typeid"); }
void __throw_logic_error(const char* what) { throw LibraryError(what); }
void __throw_domain_error(const char* what) { throw LibraryError(what); }
void __throw_invalid_argument(const char* what) { throw LibraryError(what); }
void __throw_length_error(const char* what) { throw LibraryError(what); }
void __throw_out_of_range(const char* what) { throw LibraryError(what); }
// The format's arguments (an index and a size) are left out of the text.
void __throw_out_of_range_fmt(const char* format, ...) { throw LibraryError(format); }
void __throw_runtime_error(const char* what) { throw LibraryError(what); }
void __throw_range_error(const char* what) { throw LibraryError(what); }
void __throw_overflow_error(const char* what) { throw LibraryError(what); }
void __throw_underflow_error(const char* what) { throw LibraryError(what); }
}  // namespace std

// The library's exception allocation (eh_alloc.o) keeps an emergency pool, with its lock,
// for throwing while malloc fails. The stub throws its own failures only, with memory to
// spare, so the objects come from malloc alone and a failed malloc terminates, as the
// library does once its pool is spent. The sizes (runtime_trims.h) are the runtime's
// headers in front of a thrown object and of a dependent exception.
namespace {
using sfx::kDependentException;
using sfx::kExceptionHeader;

void* ZeroedBlock(std::size_t size, std::size_t zeroed) noexcept {
  void* block = std::malloc(size);
  if (block == nullptr) std::terminate();
  std::memset(block, 0, zeroed);
  return block;
}
}  // namespace

extern "C" {
void* __cxa_allocate_exception(std::size_t thrown_size) noexcept {
  char* block = static_cast<char*>(ZeroedBlock(thrown_size + kExceptionHeader, kExceptionHeader));
  return block + kExceptionHeader;
}
void __cxa_free_exception(void* thrown) noexcept {
  std::free(static_cast<char*>(thrown) - kExceptionHeader);
}
void* __cxa_allocate_dependent_exception() noexcept {
  return ZeroedBlock(kDependentException, kDependentException);
}
void __cxa_free_dependent_exception(void* dependent) noexcept { std::free(dependent); }
}  // extern "C"

// Each thread's exception globals (the exceptions it is handling, the count of those thrown
// and not yet caught): the runtime's eh_globals.o keeps them in a thread_local, which this
// toolchain emulates (libgcc's emutls.o, 1.5 KB on x86 with its tables). Here one TLS slot
// holds them, allocated at a thread's first throw and freed at its exit by the C runtime's
// key destructors, as emutls does; and, as emutls does, the thread's last error stays as
// it was (a throw between a failed call and its GetLastError must not reset it).
struct __cxxabiv1::__cxa_eh_globals {
  void* caughtExceptions;  // the runtime's __cxa_exception*, its own type
  unsigned int uncaughtExceptions;
};

extern "C" int __mingwthr_key_dtor(DWORD key, void (*destructor)(void*));

namespace {
DWORD g_globalsSlot = TLS_OUT_OF_INDEXES;

DWORD GlobalsSlot() noexcept {
  DWORD slot = __atomic_load_n(&g_globalsSlot, __ATOMIC_ACQUIRE);
  if (slot != TLS_OUT_OF_INDEXES) return slot;
  const DWORD fresh = TlsAlloc();
  if (fresh == TLS_OUT_OF_INDEXES) std::terminate();
  if (__atomic_compare_exchange_n(&g_globalsSlot, &slot, fresh, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE)) {
    __mingwthr_key_dtor(fresh, &std::free);
    return fresh;
  }
  TlsFree(fresh);  // another thread's slot came first
  return slot;
}
}  // namespace

extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals() noexcept {
  const DWORD lastError = GetLastError();
  const DWORD slot = GlobalsSlot();
  void* globals = TlsGetValue(slot);
  if (globals == nullptr) {
    globals = std::calloc(1, sizeof(__cxxabiv1::__cxa_eh_globals));
    if (globals == nullptr || !TlsSetValue(slot, globals)) std::terminate();
  }
  SetLastError(lastError);
  return static_cast<__cxxabiv1::__cxa_eh_globals*>(globals);
}
extern "C" __cxxabiv1::__cxa_eh_globals* __cxa_get_globals_fast() noexcept {
  return __cxa_get_globals();
}

namespace __gnu_cxx {
// Frees the emergency pool at exit under memory checkers; there is none.
void __freeres() {}
}  // namespace __gnu_cxx

// The C runtime's start code patches the image's pseudo-relocations (data imported from
// DLLs); the relocator that does it links section lookup and its error report (stdio).
// The stub imports functions only, so its list is empty: the start code gets an empty
// list's relocator, and a list that is not empty stops the program before it runs.
extern "C" {
extern char __RUNTIME_PSEUDO_RELOC_LIST__;
extern char __RUNTIME_PSEUDO_RELOC_LIST_END__;
void _pei386_runtime_relocator() {
  if (&__RUNTIME_PSEUDO_RELOC_LIST__ != &__RUNTIME_PSEUDO_RELOC_LIST_END__) std::abort();
}
}  // extern "C"

// The C runtime's default math error handler writes to stderr (linking fprintf); the stub
// has no console and does no floating-point math. Returning 0 is the default's answer.
struct _exception;
extern "C" int _matherr(struct _exception*) { return 0; }

#if !defined(__SEH__)
// The unwinder's table of frames (libgcc's unwind-dw2-fde.o, 10 KB on x86): it sorts each
// registered .eh_frame into an array at the first throw, under a lock, so that each frame is
// found by binary search, and it keeps any number of tables. The stub registers one, its
// own .eh_frame (crtbegin.o, before the constructors run; it is unregistered at exit). Here
// each frame unwound walks that table from its start: a throw is an error path, and a pass
// over the stub's few hundred records takes microseconds. The table is read only, so threads
// need no lock. What each record says is read as the unwinder's own search reads it: the
// FDE's start and length in the encoding its CIE names, the bases of a table registered
// without them (text and data relative: 0), a zero start for a function the link dropped.
namespace {

const unsigned char* g_frameTable = nullptr;
void* g_frameTableObject = nullptr;

template <typename T>
T Load(const unsigned char*& p) noexcept {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

std::uintptr_t ReadLeb128(const unsigned char*& p, bool isSigned) noexcept {
  std::uintptr_t value = 0;
  unsigned shift = 0;
  unsigned char byte;
  do {
    byte = *p++;
    if (shift < 8 * sizeof value) value |= static_cast<std::uintptr_t>(byte & 0x7F) << shift;
    shift += 7;
  } while ((byte & 0x80) != 0);
  if (isSigned && shift < 8 * sizeof value && (byte & 0x40) != 0)
    value |= ~std::uintptr_t{0} << shift;
  return value;
}

// DWARF's pointer encodings (DW_EH_PE_*): the format in the low four bits, how it applies
// in the next three, an indirection in the top one.
constexpr unsigned char kAbsolute = 0x00, kAligned = 0x50, kPcRelative = 0x10, kIndirect = 0x80,
                        kOmitted = 0xFF;

// A value in ENCODING at P, past which P moves; 0 stays 0 (a dropped function's start).
std::uintptr_t ReadEncoded(unsigned char encoding, const unsigned char*& p) noexcept {
  const unsigned char* const at = p;
  if (encoding == kAligned) {
    const auto aligned =
        (reinterpret_cast<std::uintptr_t>(p) + sizeof(void*) - 1) & ~(sizeof(void*) - 1);
    p = reinterpret_cast<const unsigned char*>(aligned);
    return Load<std::uintptr_t>(p);
  }
  std::uintptr_t value;
  switch (encoding & 0x0F) {
    case 0x00: value = Load<std::uintptr_t>(p); break;
    case 0x01: value = ReadLeb128(p, false); break;
    case 0x02: value = Load<std::uint16_t>(p); break;
    case 0x03: value = Load<std::uint32_t>(p); break;
    case 0x04: value = static_cast<std::uintptr_t>(Load<std::uint64_t>(p)); break;
    case 0x09: value = ReadLeb128(p, true); break;
    case 0x0A: value = static_cast<std::uintptr_t>(Load<std::int16_t>(p)); break;
    case 0x0B: value = static_cast<std::uintptr_t>(Load<std::int32_t>(p)); break;
    case 0x0C: value = static_cast<std::uintptr_t>(Load<std::int64_t>(p)); break;
    default: std::abort();
  }
  if (value == 0) return 0;
  switch (encoding & 0x70) {
    case kAbsolute:
    case 0x20:  // relative to the text base, none here
    case 0x30:  // relative to the data base, none here
      break;
    case kPcRelative: value += reinterpret_cast<std::uintptr_t>(at); break;
    default: std::abort();  // relative to a function: no FDE start is
  }
  if ((encoding & kIndirect) != 0) value = *reinterpret_cast<const std::uintptr_t*>(value);
  return value;
}

// The encoding of the FDE starts that CIE names (its augmentation's 'R'), as the unwinder
// reads it: none named, or an augmentation it does not know, is an absolute pointer.
unsigned char StartEncoding(const unsigned char* cie) noexcept {
  const unsigned char version = cie[8];
  const char* augmentation = reinterpret_cast<const char*>(cie + 9);
  const unsigned char* p = cie + 9 + std::strlen(augmentation) + 1;
  if (version >= 4) {
    if (p[0] != sizeof(void*) || p[1] != 0) return kOmitted;  // another address size
    p += 2;
  }
  if (*augmentation++ != 'z') return kAbsolute;
  ReadLeb128(p, false);  // code alignment
  ReadLeb128(p, true);   // data alignment
  if (version == 1) {
    ++p;  // return address column
  } else {
    ReadLeb128(p, false);
  }
  ReadLeb128(p, false);  // length of the augmentation's data
  for (;; ++augmentation) {
    if (*augmentation == 'R') return *p;
    if (*augmentation == 'P') {
      const unsigned char personality = *p++;
      ReadEncoded(personality & 0x7F, p);  // its pointer, not followed
    } else if (*augmentation == 'L' || *augmentation == 'B') {
      ++p;
    } else {
      return kAbsolute;
    }
  }
}

}  // namespace

extern "C" {
// crtbegin.o registers the stub's .eh_frame (its reference is weak: it calls only what the
// link defines) and unregisters it at exit.
[[gnu::used, gnu::externally_visible]] void __register_frame_info(const void* table, void* object) {
  const auto* start = static_cast<const unsigned char*>(table);
  const unsigned char* p = start;
  if (Load<std::uint32_t>(p) == 0) return;  // an empty table
  g_frameTableObject = object;
  __atomic_store_n(&g_frameTable, start, __ATOMIC_RELEASE);
}

[[gnu::used, gnu::externally_visible]] void* __deregister_frame_info(const void* table) {
  if (table != g_frameTable) return nullptr;
  __atomic_store_n(&g_frameTable, nullptr, __ATOMIC_RELEASE);
  return g_frameTableObject;
}

// The FDE whose code holds PC, its function's start in BASES; none when no table holds it.
[[gnu::used, gnu::externally_visible]] const void* _Unwind_Find_FDE(void* pc,
                                                                    sfx::FrameBases* bases) {
  const unsigned char* record = __atomic_load_n(&g_frameTable, __ATOMIC_ACQUIRE);
  if (record == nullptr) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(pc);
  for (;;) {
    const unsigned char* p = record;
    const std::uint32_t length = Load<std::uint32_t>(p);
    if (length == 0) return nullptr;  // the table's end (crtend.o)
    const std::int32_t cieOffset = Load<std::int32_t>(p);
    if (cieOffset != 0) {  // not a CIE
      const unsigned char encoding = StartEncoding(record + 4 - cieOffset);
      if (encoding != kOmitted) {
        const std::uintptr_t start = ReadEncoded(encoding, p);
        const std::uintptr_t size = ReadEncoded(encoding & 0x0F, p);
        if (start != 0 && at - start < size) {
          bases->text = nullptr;
          bases->data = nullptr;
          bases->function = reinterpret_cast<void*>(start);
          return record;
        }
      }
    }
    record += 4 + length;
  }
}
}  // extern "C"

// Link-time optimisation gives some functions that only clean up (destructors on the way
// out, no catch) the C language's personality routine, which links the runtime's C unwind
// support. Their tables are in the format the C++ routine reads, and for a frame with only
// cleanups both answer the same: continue the search, run the cleanup on the way back.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                    _Unwind_Exception*, _Unwind_Context*);
// Kept through the optimised link: the references to it appear only as code is generated.
extern "C" [[gnu::used, gnu::externally_visible]] _Unwind_Reason_Code __gcc_personality_v0(
    int version, _Unwind_Action actions, _Unwind_Exception_Class exceptionClass,
    _Unwind_Exception* exception, _Unwind_Context* context) {
  return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}
#endif
