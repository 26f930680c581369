// The piecewise copy: exact counts, pieces of at most 61,440 bytes read whole before they
// are written, and the read and write failures.
#include "rtl/stream_copy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/failure_text.h"
#include "support/launcher_scenario.h"

namespace sfx::test {
namespace {

// Gives its bytes in reads of at most `dribble` bytes, to show that pieces are filled up.
class DribbleSource final : public ReadStream {
 public:
  DribbleSource(Bytes bytes, std::uint32_t dribble)
      : m_bytes(std::move(bytes)), m_dribble(dribble) {}
  std::uint32_t Read(void* buffer, std::uint32_t size) override {
    const auto n =
        static_cast<std::uint32_t>(std::min<std::size_t>({size, m_dribble, m_bytes.size() - m_at}));
    std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at), n,
                static_cast<std::uint8_t*>(buffer));
    m_at += n;
    return n;
  }

 private:
  Bytes m_bytes;
  std::uint32_t m_dribble;
  std::size_t m_at = 0;
};

// Takes at most `bite` bytes a call, up to `capacity` in all, and notes every call's size.
class RecordingSink final : public WriteStream {
 public:
  explicit RecordingSink(std::uint32_t bite, std::size_t capacity = SIZE_MAX)
      : m_bite(bite), m_capacity(capacity) {}
  std::uint32_t Write(const void* buffer, std::uint32_t size) override {
    calls.push_back(size);
    const auto n = static_cast<std::uint32_t>(
        std::min<std::size_t>({size, m_bite, m_capacity - bytes.size()}));
    const auto* at = static_cast<const std::uint8_t*>(buffer);
    bytes.insert(bytes.end(), at, at + n);
    return n;
  }
  Bytes bytes;
  std::vector<std::uint32_t> calls;

 private:
  std::uint32_t m_bite;
  std::size_t m_capacity;
};

TEST(StreamCopyTest, CopiesExactlyCountInPiecesOfAtMost61440) {
  const Bytes data = PatternBytes(150000);
  DribbleSource source(data, 1000);
  RecordingSink sink(100000);
  CopyStream(source, sink, 140000);
  EXPECT_EQ(sink.bytes, Bytes(data.begin(), data.begin() + 140000));
  // Each piece was read whole from the dribbling source before one write took it.
  EXPECT_EQ(sink.calls, (std::vector<std::uint32_t>{61440, 61440, 17120}));
}

TEST(StreamCopyTest, ShortWritesAreRepeatedUntilThePieceIsIn) {
  const Bytes data = PatternBytes(70000);
  DribbleSource source(data, 70000);
  RecordingSink sink(333);
  CopyStream(source, sink, data.size());
  EXPECT_EQ(sink.bytes, data);
}

TEST(StreamCopyTest, SourceRunningDryIsAStreamReadError) {
  const Bytes data = PatternBytes(70000);
  DribbleSource source(data, 5000);
  RecordingSink sink(100000);
  EXPECT_EQ(FailureText([&] { CopyStream(source, sink, 70001); }), "Stream read error");
  // The first piece was whole and went over; the short second piece was never written.
  EXPECT_EQ(sink.bytes.size(), 61440u);
}

TEST(StreamCopyTest, SinkTakingNothingIsAStreamWriteError) {
  const Bytes data = PatternBytes(1000);
  DribbleSource source(data, 1000);
  RecordingSink sink(100000, 600);
  EXPECT_EQ(FailureText([&] { CopyStream(source, sink, 1000); }), "Stream write error");
  EXPECT_EQ(sink.bytes.size(), 600u);
}

TEST(StreamCopyTest, CountZeroMovesNothing) {
  DribbleSource source({}, 1);
  RecordingSink sink(1);
  CopyStream(source, sink, 0);
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace sfx::test
