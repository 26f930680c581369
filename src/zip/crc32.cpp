// CRC-32: a byte table everywhere, and on x86 carry-less multiplication folding (the method
// of Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ", Intel,
// 2009), whose constants are powers of x modulo the polynomial, bit-reflected.
#include "zip/crc32.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SFX_CRC32_FOLDING 1
#endif

namespace sfx {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// The byte table, filled as the program starts: a constant table would take 1 KB of every
// stub, the loop takes a few dozen bytes. Nothing computes a CRC before main.
struct Table {
  std::uint32_t entry[256];
  Table() {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? kPolynomial ^ (c >> 1) : c >> 1;
      entry[n] = c;
    }
  }
};

const Table kTable;

// The register form: no inversion before or after.
std::uint32_t TableStep(std::uint32_t c, const std::uint8_t* p, std::size_t size) {
  for (; size > 0; --size) c = kTable.entry[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef SFX_CRC32_FOLDING

__attribute__((target("sse2"))) inline __m128i Load(const std::uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// The register form over size bytes, size a multiple of 16 and at least 64.
__attribute__((target("sse2,pclmul"))) std::uint32_t FoldStep(std::uint32_t c,
                                                              const std::uint8_t* p,
                                                              std::size_t size) {
  // x^(4*128+32) and x^(4*128-32) for four lanes; x^(128+32) and x^(128-32) for one;
  // x^64 for the last 64 bits; the polynomial and its Barrett quotient x^64 / P.
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  size -= 64;
  for (; size >= 64; p += 64, size -= 64) {
    x0 = _mm_xor_si128(Fold(x0, k1k2), Load(p));
    x1 = _mm_xor_si128(Fold(x1, k1k2), Load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k1k2), Load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k1k2), Load(p + 48));
  }
  x0 = _mm_xor_si128(Fold(x0, k3k4), x1);
  x0 = _mm_xor_si128(Fold(x0, k3k4), x2);
  x0 = _mm_xor_si128(Fold(x0, k3k4), x3);
  for (; size >= 16; p += 16, size -= 16) x0 = _mm_xor_si128(Fold(x0, k3k4), Load(p));

  // 128 bits to 64 (appending 32 zero bits), then to 32, then Barrett's reduction.
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x0, 0x01), _mm_srli_si128(x0, 8));
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), k5, 0x00),
                     _mm_srli_si128(x0, 4));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), poly, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), poly, 0x00);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x0, q), 4)));
}

bool DetectFolding() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}

#endif

}  // namespace

bool Crc32Folds() {
#ifdef SFX_CRC32_FOLDING
  // 0 unknown, 1 no, 2 yes: asked once, and any thread that asks gets the same answer.
  static std::atomic<int> known{0};
  int answer = known.load(std::memory_order_relaxed);
  if (answer == 0) {
    answer = DetectFolding() ? 2 : 1;
    known.store(answer, std::memory_order_relaxed);
  }
  return answer == 2;
#else
  return false;
#endif
}

std::uint32_t Crc32ByTable(std::uint32_t crc, const void* data, std::size_t size) {
  return ~TableStep(~crc, static_cast<const std::uint8_t*>(data), size);
}

std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t c = ~crc;
#ifdef SFX_CRC32_FOLDING
  if (size >= 64 && Crc32Folds()) {
    const std::size_t folded = size & ~std::size_t{15};
    c = FoldStep(c, p, folded);
    p += folded;
    size -= folded;
  }
#endif
  return ~TableStep(c, p, size);
}

}  // namespace sfx
