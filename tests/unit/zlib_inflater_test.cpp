// The one inflate loop: the window bits decide which format is read, input comes in by
// pieces, and each way a run can end is reported as such (the callers word the failures).
#include "zip/zlib_inflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "support/zip_builder.h"
#include "support/zlib_compress.h"

namespace sfx {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Outcome = ZlibInflater::Outcome;

// Compressible text and a stretch that is not, long enough for many pieces and steps.
Bytes Data() {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return Bytes(text.begin(), text.end());
}

Bytes ZlibStream() { return test::ZlibCompress(Data()); }
Bytes RawStream() {
  const Bytes data = Data();
  const std::string raw = test::RawDeflate(std::string(data.begin(), data.end()));
  return Bytes(raw.begin(), raw.end());
}
Bytes Cut(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}
// A zlib header with FDICT set ((0x78 << 8 | 0xBB) % 31 == 0) and a dictionary id.
Bytes NeedsDictionary() { return {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00}; }

// Feeds input in pieces of at most piece bytes until the run ends, collecting the output.
struct InflateRun {
  Outcome outcome;
  Bytes output;
};
InflateRun InflateAll(ZlibInflater& inflater, const Bytes& input, std::size_t piece) {
  std::size_t fed = 0;
  const auto refill = [&]() -> std::span<const std::uint8_t> {
    const std::size_t n = std::min(piece, input.size() - fed);
    const std::span<const std::uint8_t> next(input.data() + fed, n);
    fed += n;
    return next;
  };
  InflateRun run{Outcome::kFull, {}};
  Bytes out(4096);
  while (run.outcome == Outcome::kFull) {
    std::size_t produced = 0;
    run.outcome = inflater.Inflate(out, produced, refill);
    run.output.insert(run.output.end(), out.begin(), out.begin() + produced);
  }
  return run;
}

struct InflateRow {
  const char* what;
  int windowBits;
  Bytes (*input)();
  Outcome outcome;
  bool wholeData;  // the output is all of Data(); else a proper prefix of it
};

std::ostream& operator<<(std::ostream& out, const InflateRow& row) { return out << row.what; }

class InflateLoop : public testing::TestWithParam<InflateRow> {};

TEST_P(InflateLoop, EndsAsTheInputAndWindowBitsSay) {
  const InflateRow& row = GetParam();
  ZlibInflater inflater(row.windowBits);
  ASSERT_TRUE(inflater.Ready());
  const InflateRun run = InflateAll(inflater, row.input(), 1000);
  EXPECT_EQ(run.outcome, row.outcome);
  const Bytes data = Data();
  if (row.wholeData) {
    EXPECT_EQ(run.output, data);
  } else {
    ASSERT_LT(run.output.size(), data.size());
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InflateLoop,
    testing::Values(InflateRow{"zlib stream, zlib window", kZlibWindowBits, ZlibStream,
                               Outcome::kEnded, true},
                    InflateRow{"raw deflate, raw window", kRawDeflateWindowBits, RawStream,
                               Outcome::kEnded, true},
                    InflateRow{"zlib stream, raw window", kRawDeflateWindowBits, ZlibStream,
                               Outcome::kDamaged, false},
                    InflateRow{"raw deflate, zlib window", kZlibWindowBits, RawStream,
                               Outcome::kDamaged, false},
                    InflateRow{"zlib stream cut in half", kZlibWindowBits,
                               [] { return Cut(ZlibStream()); }, Outcome::kInputEnded, false},
                    InflateRow{"raw deflate cut in half", kRawDeflateWindowBits,
                               [] { return Cut(RawStream()); }, Outcome::kInputEnded, false},
                    InflateRow{"preset dictionary asked for", kZlibWindowBits, NeedsDictionary,
                               Outcome::kNeedsDictionary, false}));

TEST(InflateLoop, DamagedDataKeepsZlibsCodeAndMessage) {
  ZlibInflater inflater(kZlibWindowBits);
  const InflateRun run = InflateAll(inflater, RawStream(), 1000);
  ASSERT_EQ(run.outcome, Outcome::kDamaged);
  EXPECT_EQ(std::string(ZlibInflater::CodeText(inflater.Code())), "data error");
  ASSERT_NE(inflater.Message(), nullptr);
  EXPECT_EQ(std::string(inflater.Message()), "unknown compression method");
}

TEST(InflateLoop, ResetReadsTheSameInputAgain) {
  ZlibInflater inflater(kZlibWindowBits);
  const Bytes input = ZlibStream();
  // Stopped part way, with input still pending, then started afresh.
  std::size_t produced = 0;
  Bytes out(100);
  ASSERT_EQ(inflater.Inflate(out, produced, [&] { return std::span<const std::uint8_t>(input); }),
            Outcome::kFull);
  EXPECT_GT(inflater.PendingInput(), 0u);
  ASSERT_TRUE(inflater.Reset());
  EXPECT_EQ(inflater.PendingInput(), 0u);
  const InflateRun run = InflateAll(inflater, input, input.size());
  EXPECT_EQ(run.outcome, Outcome::kEnded);
  EXPECT_EQ(run.output, Data());
}

}  // namespace
}  // namespace sfx
