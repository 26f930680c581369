// The one inflate loop: zlib's inflate driven over input handed in by pieces, for every reader
// of compressed data (the archive resource, a ZIP entry's deflated data, the packer's check of
// SFXZIPDATA). It only reports how a run ended; each caller words its own failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace sfx {

inline constexpr int kZlibWindowBits = 15;         // RFC 1950: zlib header and Adler-32
inline constexpr int kRawDeflateWindowBits = -15;  // RFC 1951 alone, as ZIP entries hold it

class ZlibInflater {
 public:
  enum class Outcome {
    kFull,             // the output is full; more may follow
    kEnded,            // the stream's end marker has been inflated
    kInputEnded,       // the input ran out before the end marker
    kNeedsDictionary,  // the stream asks for a preset dictionary
    kDamaged,          // zlib refused the data (or ran out of memory): see Code()
  };

  // inflateInit2 with windowBits; when it fails, Ready() is false and Code() says why.
  explicit ZlibInflater(int windowBits);
  ZlibInflater(const ZlibInflater&) = delete;
  ZlibInflater& operator=(const ZlibInflater&) = delete;
  ~ZlibInflater();

  bool Ready() const;
  // zlib's code of the last call that did not succeed, and zlib's message for it (or null).
  int Code() const { return m_code; }
  const char* Message() const;
  // zError's text for code.
  static const char* CodeText(int code);

  // Inflates into out until it is full or the run ends otherwise; produced says how many
  // bytes were placed. Whenever zlib has used up its input, refill() gives the next piece
  // (an empty span when there is none).
  template <typename Refill>
  Outcome Inflate(std::span<std::uint8_t> out, std::size_t& produced, Refill&& refill) {
    produced = 0;
    while (produced < out.size()) {
      if (PendingInput() == 0) Feed(refill());
      const Outcome step = Step(out.subspan(produced), produced);
      if (step != Outcome::kFull) return step;
    }
    return Outcome::kFull;
  }

  // Input handed over but not yet used.
  std::size_t PendingInput() const;
  // Back to a fresh state, the pending input dropped (inflateReset); false when zlib refuses.
  bool Reset();

 private:
  void Feed(std::span<const std::uint8_t> input);
  // One call of inflate; kFull when it made progress and the run goes on.
  Outcome Step(std::span<std::uint8_t> out, std::size_t& produced);

  struct State;
  std::unique_ptr<State> m_state;
  int m_code = 0;
};

}  // namespace sfx
