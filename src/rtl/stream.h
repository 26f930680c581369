// The launcher's two stream interfaces, which every stream it copies through implements: the
// archive resource's inflater, the archive file, and the readers and writers of the tests.
// One way to fail: a stream that cannot go on throws Failure with its own message.
#pragma once

#include <cstdint>

namespace sfx {

// Bytes read in order. Read places up to size bytes and says how many; 0 means that nothing
// more can be had.
class ReadStream {
 public:
  virtual ~ReadStream() = default;
  virtual std::uint32_t Read(void* buffer, std::uint32_t size) = 0;
};

// Bytes written in order. Write takes up to size bytes and says how many; a write that fails
// throws, naming what could not be written and why.
class WriteStream {
 public:
  virtual ~WriteStream() = default;
  virtual std::uint32_t Write(const void* buffer, std::uint32_t size) = 0;
};

}  // namespace sfx
