// The inflate stream: zlib data in, the original bytes out; damaged data fails with zlib's
// own text, data cut short just runs dry, and a reset starts over.
#include "rtl/inflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/failure_text.h"
#include "support/launcher_scenario.h"

namespace sfx::test {
namespace {

// Feeds compressed buffers to InflateStream and compares what comes out with the original, for
// whole, damaged and shortened input. ReadAll drains a stream by calling Read until it returns 0.
// That 0 means the proper end as well as input that ran out, so Ended is what tells the two apart.
// Damage breaks out of the read instead, and FailureText turns it into its message.
Bytes ReadAll(InflateStream& stream, std::uint32_t chunk) {
  Bytes out;
  Bytes buffer(chunk);
  while (const std::uint32_t got = stream.Read(buffer.data(), chunk)) {
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  }
  return out;
}

TEST(InflateStreamTest, GivesBackTheOriginalInAnyChunkSize) {
  const Bytes original = PatternBytes(200000);
  const Bytes packed = ZlibCompress(original);
  // The sizes run from one byte at a time to 1048576, which is more than the whole 200000 bytes,
  // so output has to be carried correctly across many calls as well as delivered in one.
  for (std::uint32_t chunk : {1u, 7u, 4096u, 61440u, 1u << 20}) {
    InflateStream stream(packed.data(), packed.size());
    EXPECT_EQ(ReadAll(stream, chunk), original) << chunk;
  }
}

TEST(InflateStreamTest, ResetStartsOverAndSkipToEndCountsTheBytes) {
  const Bytes original = PatternBytes(100000, 3);
  const Bytes packed = ZlibCompress(original);
  InflateStream stream(packed.data(), packed.size());
  Bytes first(1000);
  ASSERT_EQ(stream.Read(first.data(), 1000), 1000u);
  // The 1000 bytes already read are not counted again, so 99000 are left to skip. Reading on after
  // that gives 0 until Reset.
  EXPECT_EQ(stream.SkipToEnd(), original.size() - 1000);
  EXPECT_EQ(stream.Read(first.data(), 1000), 0u);
  stream.Reset();
  EXPECT_EQ(ReadAll(stream, 5000), original);
}

TEST(InflateStreamTest, BytesAfterTheStreamAreNotRead) {
  const Bytes original = ToBytes("hello, archive");
  Bytes packed = ZlibCompress(original);
  // The extra bytes lie inside the size given to the stream, so only the end mark in the zlib data
  // itself can stop the reading before them.
  packed.insert(packed.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  InflateStream stream(packed.data(), packed.size());
  EXPECT_EQ(ReadAll(stream, 100), original);
}

TEST(InflateStreamTest, DamagedDataFailsWithZlibsText) {
  Bytes packed = ZlibCompress(PatternBytes(50000));
  // The first two bytes are the zlib header. Starting at 10 leaves it intact, so the failure
  // arises in the data behind it and not in the header check.
  for (std::size_t i = 10; i < 40; ++i) packed[i] ^= 0x5A;
  InflateStream stream(packed.data(), packed.size());
  EXPECT_EQ(FailureText([&] { ReadAll(stream, 61440); }), "data error");
}

TEST(InflateStreamTest, GzipAndRawDeflateAreRefused) {
  const Bytes raw = {0x03, 0x00};  // an empty raw deflate block: no zlib header
  InflateStream stream(raw.data(), raw.size());
  EXPECT_EQ(FailureText([&] { ReadAll(stream, 100); }), "data error");
  // A zlib header read as one 16-bit number must divide by 31. The first two bytes here make
  // 0x1F8B, or 8075, which leaves 15.
  const Bytes gzip = {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  InflateStream gz(gzip.data(), gzip.size());
  EXPECT_EQ(FailureText([&] { ReadAll(gz, 100); }), "data error");
}

TEST(InflateStreamTest, DataCutShortRunsDryWithoutAFailure) {
  const Bytes original = PatternBytes(80000, 5);
  Bytes packed = ZlibCompress(original);
  // Half the bytes means that neither the final block's end nor the checksum is there. What did
  // come out must still be a true prefix of the original.
  packed.resize(packed.size() / 2);
  InflateStream stream(packed.data(), packed.size());
  const Bytes got = ReadAll(stream, 61440);
  EXPECT_LT(got.size(), original.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), original.begin()));
}

TEST(InflateStreamTest, SkipToEndOfDataCutShortStopsWithoutTheEnd) {
  const Bytes original = PatternBytes(80000, 5);
  Bytes packed = ZlibCompress(original);
  packed.resize(packed.size() / 2);
  InflateStream stream(packed.data(), packed.size());
  const std::uint64_t skipped = stream.SkipToEnd();
  EXPECT_GT(skipped, 0u);
  EXPECT_LT(skipped, original.size());
  EXPECT_FALSE(stream.Ended());

  const Bytes whole = ZlibCompress(original);
  InflateStream complete(whole.data(), whole.size());
  EXPECT_EQ(complete.SkipToEnd(), original.size());
  EXPECT_TRUE(complete.Ended());
}

TEST(InflateStreamTest, PresetDictionaryEndsInAFailure) {
  const Bytes original = ToBytes("dictionary words dictionary words");
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  const Bytes dictionary = ToBytes("dictionary words");
  // The dictionary has to be set before the first deflate call, because it is announced in the
  // zlib header that this call writes.
  deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
  Bytes packed(256);
  z.next_in = const_cast<Bytef*>(original.data());
  z.avail_in = static_cast<uInt>(original.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  // A single call with Z_FINISH returns Z_STREAM_END only if all output fits, and 256 bytes are
  // ample for the 33 of input.
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  InflateStream stream(packed.data(), packed.size());
  EXPECT_EQ(FailureText([&] { ReadAll(stream, 100); }),
            "The compressed data needs a preset dictionary");
}

TEST(InflateStreamTest, EmptyInputGivesNothing) {
  // A null pointer is acceptable together with size 0; the first read reports the end instead of
  // failing.
  InflateStream stream(nullptr, 0);
  Bytes buffer(10);
  EXPECT_EQ(stream.Read(buffer.data(), 10), 0u);
}

}  // namespace
}  // namespace sfx::test
