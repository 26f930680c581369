// The ZIP reader's own memory at the largest entry count a classic archive holds: counted by
// a replaced operator new, so a per-entry structure that grows shows without any timing.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "format/le_view.h"
#include "format/zip_format.h"
#include "support/zip_builder.h"
#include "zip/byte_source.h"
#include "zip/zip_reader.h"

namespace {

// Live and peak bytes of every allocation in this program, as malloc sized them (its own
// rounding included); the test reads the difference across what it measures.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = g_live += malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  g_live -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace sfx {
namespace {

// What a block of code allocates: peak and still held, above what was live at its start.
struct Measured {
  std::size_t peak = 0;
  std::size_t held = 0;
};

template <typename Action>
Measured Measure(Action&& action) {
  const std::size_t start = g_live.load();
  g_peak = start;
  action();
  return {g_peak.load() - start, g_live.load() - start};
}

// 65,535 entries named as a setup's files are, 256 to a folder; the reader may hold its
// central directory and a few tens of bytes per entry beside it, at its peak and after.
TEST(ZipReaderMemory, StaysWithinAFewBytesPerEntryBeyondTheDirectory) {
  constexpr std::size_t kCount = zip::kMaxEntries;
  constexpr std::size_t kBytesPerEntry = 100;
  test::ZipBuilder zip;
  for (std::size_t i = 0; i < kCount; ++i) {
    zip.File("payload/folder" + std::to_string(i / 256) + "/file" + std::to_string(i) + ".dat", "",
             zip::kMethodStored);
  }
  const std::vector<std::uint8_t> bytes = zip.Bytes();
  MemoryByteSource source(bytes);
  const std::size_t directorySize =
      LeView(bytes).U32(bytes.size() - zip::end::kSize + zip::end::kCentralSize);
  std::unique_ptr<ZipReader> reader;
  const Measured opened =
      Measure([&] { reader = std::make_unique<ZipReader>(source, u"C:\\x\\many"); });
  ASSERT_EQ(reader->Count(), kCount);
  const std::size_t bound = directorySize + kBytesPerEntry * kCount;
  std::printf("directory %zu B; reader peak %zu B, held %zu B: %.1f / %.1f B per entry beyond\n",
              directorySize, opened.peak, opened.held,
              (static_cast<double>(opened.peak) - directorySize) / kCount,
              (static_cast<double>(opened.held) - directorySize) / kCount);
  EXPECT_LE(opened.peak, bound);
  EXPECT_LE(opened.held, bound);
  // Looking every entry up and reading its fields keeps nothing.
  const Measured used = Measure([&] {
    for (std::size_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(reader->Find(reader->Name(i)), i);
      ASSERT_EQ(reader->Entry(i).uncompressedSize, 0u);
    }
  });
  EXPECT_EQ(used.held, 0u);
}

}  // namespace
}  // namespace sfx
