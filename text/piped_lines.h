// The question's lines when standard input is a file or a pipe: the bytes up to CR, LF or
// CR LF (one line end), those past the limit dropped. The bytes after a line stay for the
// next question ("Redo from start" asks again).
#pragma once

#include <cstddef>
#include <string>

namespace morvelan::text {

class PipedLines {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // Moves the bytes held into `line` (keeping at most `max_bytes` of them) up to a line
  // end. True once the line end is found; false when every byte held is used and the
  // caller must read more with `space` and `filled`.
  bool take_line(std::string& line, std::size_t max_bytes);

  // Where the next bytes read go (room for kCapacity), once every byte held is used.
  char* space() { return bytes_; }
  void filled(std::size_t size);
  bool empty() const { return start_ == end_; }

 private:
  char bytes_[kCapacity];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  bool after_cr_ = false;  // the last line ended with CR: a LF next belongs to it
};

}  // namespace morvelan::text
