// What a long copy tells its caller after each piece it has written: the caller counts the
// bytes for a progress display and may stop the work there by throwing.
#pragma once

#include <cstdint>

namespace sfx {

class PieceObserver {
 public:
  virtual void PieceWritten(std::uint64_t bytes) = 0;

 protected:
  ~PieceObserver() = default;
};

}  // namespace sfx
