// The list file, read back line by line.
//
// A CR ends a line and one LF directly after it is skipped. A LF that does not follow such
// a CR stays in the line, and so does a CR directly after that LF. 0x00 bytes are dropped,
// a 0x1A ends the file, a last line without a line end counts like any other, and a file
// ending with CR LF has no empty line after it. A line keeps its first 32767 bytes; the rest
// of a longer line is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cassette/byte_stream.h"

namespace morvelan::driver {

class ListReader {
 public:
  static constexpr std::size_t kMaxLine = 32767;

  explicit ListReader(cassette::ByteSource& source);

  // Reads the next line into `line`; false at the end of the file, or when a read failed
  // (then `failed` is true, and the source knows why).
  bool next_line(std::string& line);
  bool failed() const { return failed_; }

 private:
  // The next byte, or -1 at the end of the file (the source's end or a 0x1A) or after a
  // failed read.
  int peek();

  static constexpr std::size_t kChunk = 256 * 1024;  // as every file is read
  cassette::ByteSource& source_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

}  // namespace morvelan::driver
