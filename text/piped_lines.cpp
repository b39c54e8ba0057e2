/*
 * Cuts buffered bytes into lines; an unfinished line stays in the caller's string between reads.
 */
#include "text/piped_lines.h"

namespace morvelan::text {

bool PipedLines::take_line(std::string& line, std::size_t max_bytes) {
  while (start_ < end_) {
    const char byte = bytes_[start_++];
    const bool rest_of_line_end = after_cr_ && byte == '\n';
    after_cr_ = false;
    if (rest_of_line_end) continue;
    if (byte == '\r' || byte == '\n') {
      after_cr_ = byte == '\r';
      return true;
    }
    if (line.size() < max_bytes) line.push_back(byte);
  }
  return false;
}

void PipedLines::filled(std::size_t size) {
  // after_cr_ is left as it was, so an LF that opens this read still joins the CR that ended the
  // last one.
  start_ = 0;
  end_ = size;
}

}  // namespace morvelan::text
