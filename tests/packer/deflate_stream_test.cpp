// The deflater's stream of blocks read back by the launcher's own inflater: every input at the
// edges of a block, in both formats, at several job counts, gives one stream that inflates to
// the input with the right checksum, and the same bytes whatever the jobs. And the ordered
// work beneath it: pieces at once on its workers, deliveries in the order of submission,
// failures where they belong. The Windows builds run this file under Wine too, over their
// own threads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "packer/base/error.h"
#include "packer/base/ordered_work.h"
#include "packer/zip/zlib_stream.h"
#include "zip/zlib_inflater.h"

namespace sfx::pack::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
  return bytes;
}

// Words from a small vocabulary: deflates well, with matches that reach across blocks.
Bytes Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"setup ",  "launcher ", "archive ", "folder ",    "entry ",
                                       "stream ", "block ",    "window ",  "deflate\r\n"};
  std::mt19937 rng(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    const std::string word = kWords[rng() % std::size(kWords)];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.resize(size);
  return bytes;
}

struct Case {
  const char* name;
  Bytes input;
};

std::vector<Case> Cases() {
  const std::size_t block = kDeflateBlock;
  return {
      {"empty", {}},
      {"one byte", {0x5A}},
      {"one block less one", Text(block - 1, 1)},
      {"exactly one block", Text(block, 2)},
      {"a block plus one", Text(block + 1, 3)},
      {"exactly three blocks", Text(3 * block, 4)},
      {"incompressible", Random(3 * block + 100, 5)},
      {"all zeros", Bytes(4 * block + 7, 0)},
      {"repeats across a block's end",
       [&] {
         Bytes b = Random(block - 1000, 6);
         const Bytes tail(b.begin(), b.begin() + 5000);  // matches only through the dictionary
         b.insert(b.end(), tail.begin(), tail.end());
         return b;
       }()},
  };
}

// Deflates input in pieces of piece bytes; returns the stream and the deflater's check.
Bytes Deflate(const Bytes& input, unsigned jobs, DeflateFormat format, int level, std::size_t piece,
              std::uint32_t* check = nullptr) {
  OrderedWork work(jobs);
  Bytes out;
  Deflater deflater(work, level, format, [&out](std::span<const std::uint8_t> b) {
    out.insert(out.end(), b.begin(), b.end());
  });
  for (std::size_t at = 0; at < input.size(); at += piece)
    deflater.Write(std::span(input).subspan(at, std::min(piece, input.size() - at)));
  deflater.Finish();
  EXPECT_TRUE(deflater.Done());
  EXPECT_EQ(deflater.BytesIn(), input.size());
  EXPECT_EQ(deflater.BytesOut(), out.size());
  if (check) *check = deflater.Check();
  return out;
}

// The launcher's inflater over the whole stream; fails the test unless it ends exactly there.
Bytes Inflate(const Bytes& stream, int windowBits) {
  ZlibInflater inflater(windowBits);
  EXPECT_TRUE(inflater.Ready());
  Bytes out;
  Bytes piece(61440);
  bool fed = false;
  for (;;) {
    std::size_t produced = 0;
    const auto outcome = inflater.Inflate(piece, produced, [&]() -> std::span<const std::uint8_t> {
      if (fed) return {};
      fed = true;
      return stream;
    });
    out.insert(out.end(), piece.begin(), piece.begin() + produced);
    if (outcome == ZlibInflater::Outcome::kFull) continue;
    EXPECT_EQ(outcome, ZlibInflater::Outcome::kEnded) << ZlibInflater::CodeText(inflater.Code());
    break;
  }
  EXPECT_EQ(inflater.PendingInput(), 0u) << "bytes after the end of the stream";
  return out;
}

TEST(DeflateStream, EveryBlockEdgeInflatesToTheInputAtEveryJobCount) {
  for (const Case& c : Cases()) {
    for (const DeflateFormat format : {DeflateFormat::kZlib, DeflateFormat::kRaw}) {
      const bool zlib = format == DeflateFormat::kZlib;
      SCOPED_TRACE(std::string(c.name) + (zlib ? ", zlib" : ", raw"));
      const std::uint32_t want = zlib
                                     ? adler32(1, c.input.data(), static_cast<uInt>(c.input.size()))
                                     : crc32(0, c.input.data(), static_cast<uInt>(c.input.size()));
      std::uint32_t check = 0;
      const Bytes first = Deflate(c.input, 1, format, 9, 1 << 16, &check);
      EXPECT_EQ(check, want);
      EXPECT_TRUE(Inflate(first, zlib ? kZlibWindowBits : kRawDeflateWindowBits) == c.input);
      for (const unsigned jobs : {2u, 3u, 8u}) {
        // Odd pieces as well: where the writes fall must not move a block's edge.
        const Bytes again = Deflate(c.input, jobs, format, 9, jobs == 3 ? 1000 : 1 << 16, &check);
        EXPECT_TRUE(again == first) << jobs << " jobs give other bytes";
        EXPECT_EQ(check, want) << jobs << " jobs";
      }
    }
  }
}

TEST(DeflateStream, ZlibStreamCarriesTheHeaderOfItsLevel) {
  const Bytes input = Text(kDeflateBlock + 5000, 7);
  std::size_t previous = 0;
  for (int level = kMaxDeflateLevel; level >= kMinDeflateLevel; --level) {
    SCOPED_TRACE("level " + std::to_string(level));
    const Bytes stream = Deflate(input, 4, DeflateFormat::kZlib, level, 1 << 16);
    // What zlib itself writes first at this level: the header is one of its own.
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, level), Z_OK);
    Bytes own(64);
    const Bytes one = {0};
    s.next_in = const_cast<Bytef*>(one.data());
    s.avail_in = 1;
    s.next_out = own.data();
    s.avail_out = static_cast<uInt>(own.size());
    ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    deflateEnd(&s);
    EXPECT_EQ(stream[0], own[0]);
    EXPECT_EQ(stream[1], own[1]);
    EXPECT_TRUE(Inflate(stream, kZlibWindowBits) == input);
    if (level == 1) {
      EXPECT_GT(stream.size(), previous) << "level 1 is no larger than level 9";
    }
    if (level == kMaxDeflateLevel) previous = stream.size();
  }
}

TEST(DeflateStream, LevelOutsideZlibsIsRefused) {
  OrderedWork work(1);
  for (const int level : {0, 10, -1}) {
    EXPECT_THROW(Deflater(work, level, DeflateFormat::kZlib, [](std::span<const std::uint8_t>) {}),
                 Failure)
        << level;
  }
}

// As many pieces as workers, each waiting until all of them have begun: they meet only if
// every worker runs at once. On one thread the first would wait alone until its bound.
TEST(OrderedWork, RunsAPieceOnEveryWorkerAtOnce) {
  ASSERT_TRUE(WorkersAvailable());
  EXPECT_GE(UsableCores(), 1u);
  for (const unsigned jobs : {2u, 4u}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    OrderedWork work(jobs);
    ASSERT_EQ(work.Jobs(), jobs);
    std::atomic<unsigned> begun{0};
    std::vector<int> met(jobs, 0);
    for (unsigned i = 0; i < jobs; ++i) {
      work.Submit(
          [&begun, &met, i, jobs] {
            ++begun;
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (begun.load() < jobs && std::chrono::steady_clock::now() < bound) {
            }
            met[i] = begun.load() == jobs;
          },
          [] {});
    }
    work.DeliverAll();
    EXPECT_EQ(met, std::vector<int>(jobs, 1));
  }
}

TEST(OrderedWork, DeliversInTheOrderOfSubmission) {
  for (const unsigned jobs : {1u, 2u, 8u}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    OrderedWork work(jobs);
    std::vector<int> delivered;
    std::atomic<int> ran{0};
    for (int i = 0; i < 60; ++i) {
      // Earlier pieces take longer, so the workers finish them out of order.
      work.Submit(
          [i, &ran] {
            volatile std::uint64_t sink = 0;
            for (int k = 0; k < (60 - i) * 20000; ++k) sink = sink + k;
            ++ran;
          },
          [i, &delivered] { delivered.push_back(i); });
    }
    work.DeliverAll();
    EXPECT_EQ(ran.load(), 60);
    ASSERT_EQ(delivered.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(delivered[i], i);
  }
}

TEST(OrderedWork, HoldsNoMoreThanItsLimitOutstanding) {
  for (const unsigned jobs : {1u, 3u, 8u}) {
    OrderedWork work(jobs);
    std::size_t submitted = 0, delivered = 0;
    for (int i = 0; i < 40; ++i) {
      work.Submit([] {}, [&delivered] { ++delivered; });
      ++submitted;
      EXPECT_LE(submitted - delivered, work.Limit()) << jobs << " jobs";
    }
    work.DeliverAll();
    EXPECT_EQ(delivered, submitted);
  }
}

TEST(OrderedWork, FailureOfAPieceSurfacesAtItsTurn) {
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    OrderedWork work(jobs);
    std::vector<int> delivered;
    std::vector<OrderedWork::Ticket> tickets;
    try {
      for (int i = 0; i < 6; ++i) {
        tickets.push_back(work.Submit(
            [i] {
              if (i == 3) Fail("piece 3 broke");
            },
            [i, &delivered] { delivered.push_back(i); }));
      }
      work.DeliverAll();
      ADD_FAILURE() << "no failure came back";
    } catch (const Failure& f) {
      EXPECT_EQ(MessageOf(f), "piece 3 broke");
    }
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
  }
}

}  // namespace
}  // namespace sfx::pack::test
