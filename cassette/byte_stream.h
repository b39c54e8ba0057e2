// Byte streams of the cassette library: what images are written to and texts read from.
//
// The library only tells whether an operation worked. A stream that fails keeps the reason
// itself (a file's system error, say), so that the caller, which knows the stream, can
// report it; nothing here knows files, consoles or the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace morvelan::cassette {

// Something that bytes can be appended to.
//
// Besides `write`, a sink lends room for bytes to be put in place: `reserve` gives a place
// with room for `size` bytes, and `advance` appends the first `used` of them. A sink that
// owns buffers (an image file) lends its own, so that blocks are framed straight into the
// buffer that goes out; any other sink lends a staging buffer and writes it out.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False when the bytes could not be taken.
  [[nodiscard]] virtual bool write(const std::uint8_t* data, std::size_t size) = 0;
  [[nodiscard]] virtual bool reserve(std::size_t size, std::uint8_t*& place);
  [[nodiscard]] virtual bool advance(std::size_t used);

 private:
  std::unique_ptr<std::uint8_t[]> staging_;
  std::size_t staging_size_ = 0;
};

// Something that bytes can be read from, front to back. `got` is 0 at the end; false when
// the read failed.
//
// Besides `read`, a source lends its bytes in place: `lend` gives the next ones from memory
// of the source's, valid until the next call. A source that holds its bytes in memory (a
// mapped file) lends them, so that nothing is copied; any other reads into a buffer of
// kLendSize. A source is read one way or the other, not both.
class ByteSource {
 public:
  static constexpr std::size_t kLendSize = 256 * 1024;

  virtual ~ByteSource() = default;
  [[nodiscard]] virtual bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) = 0;
  [[nodiscard]] virtual bool lend(const std::uint8_t*& data, std::size_t& size);

 private:
  struct PageFree {
    void operator()(std::uint8_t* buffer) const;
  };
  std::unique_ptr<std::uint8_t[], PageFree> lent_;
};

}  // namespace morvelan::cassette
