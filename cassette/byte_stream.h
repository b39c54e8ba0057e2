// Byte streams of the cassette library: what images are written to and texts read from.
//
// The library only tells whether an operation worked. A stream that fails keeps the reason
// itself (a file's system error, say), so that the caller, which knows the stream, can
// report it; nothing here knows files, consoles or the run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morvelan::cassette {

// Something that bytes can be appended to.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not be taken.
  [[nodiscard]] virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
};

// Something that bytes can be read from, front to back. `got` is 0 at the end; false when
// the read failed.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) = 0;
};

}  // namespace morvelan::cassette
