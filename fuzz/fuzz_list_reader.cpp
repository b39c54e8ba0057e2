// ListReader over an in-memory list file handed out in reads of varying sizes: the lines
// never depend on how the reads split the file, no line is longer than ListReader::kMaxLine,
// and no line holds a 0x00 or a 0x1A.
//
// The first input byte chooses the read sizes; the rest is the file. A first byte of 0xFF
// puts a run of kMaxLine - 8 'Z' bytes in the middle of the file, so that the cut of a long
// line falls among the fuzzed bytes without needing huge inputs. Those files are slow to
// read, so they are read twice, not three times.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cassette/byte_stream.h"
#include "driver/list_reader.h"

namespace {

using morvelan::driver::ListReader;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_list_reader: %s\n", what);
  std::abort();
}

// The sizes of successive reads: always at least 1, since a read of 0 bytes is the end.
class ReadSizes {
 public:
  // kind 0: the whole file at once; 1: one byte at a time; 2: sizes drawn from `seed`.
  ReadSizes(int kind, std::uint8_t seed) : kind_(kind), state_(seed * 2654435761u + 1u) {
    static constexpr std::size_t kLimits[8] = {1, 2, 3, 7, 16, 64, 255, 4096};
    limit_ = kLimits[seed & 7];
  }

  std::size_t next() {
    if (kind_ == 0) return SIZE_MAX;
    if (kind_ == 1) return 1;
    state_ = state_ * 1664525u + 1013904223u;
    return 1 + (state_ >> 16) % limit_;
  }

 private:
  int kind_;
  std::uint32_t state_;
  std::size_t limit_ = 1;
};

class MemorySource final : public morvelan::cassette::ByteSource {
 public:
  MemorySource(const std::string& text, ReadSizes sizes) : text_(text), sizes_(sizes) {}

  bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    check(!ended_, "a read after the end of the file was reported");
    got = std::min({capacity, sizes_.next(), text_.size() - at_});
    std::copy_n(text_.data() + at_, got, buffer);
    at_ += got;
    ended_ = got == 0;
    return true;
  }

 private:
  const std::string& text_;
  ReadSizes sizes_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

std::vector<std::string> read_lines(const std::string& text, ReadSizes sizes) {
  MemorySource source(text, sizes);
  ListReader reader(source);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next_line(line)) lines.push_back(line);
  check(!reader.failed(), "a failure from a source that never fails");
  check(!reader.next_line(line), "a line after the end of the file");
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t seed = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool stretched = seed == 0xFF;
  if (stretched) text.insert(text.size() / 2, ListReader::kMaxLine - 8, 'Z');

  const std::vector<std::string> whole = read_lines(text, ReadSizes(0, seed));
  if (!stretched) {
    check(read_lines(text, ReadSizes(1, seed)) == whole, "lines differ with reads of one byte");
  }
  check(read_lines(text, ReadSizes(2, seed)) == whole, "lines differ with reads of mixed sizes");

  for (const std::string& line : whole) {
    check(line.size() <= ListReader::kMaxLine, "a line longer than the longest kept");
    check(line.find('\0') == std::string::npos, "a line holding 0x00");
    check(line.find('\x1A') == std::string::npos, "a line holding 0x1A");
  }

  // A 0x1A ends the file: what follows it never shows.
  const std::size_t end_mark = text.find('\x1A');
  if (end_mark != std::string::npos) {
    check(read_lines(text.substr(0, end_mark), ReadSizes(0, seed)) == whole,
          "text after a 0x1A changed the lines");
  }

  // A file without CR, 0x00 and 0x1A is one line: its first kMaxLine bytes.
  if (!text.empty() && text.find_first_of(std::string("\r\x1A\0", 3)) == std::string::npos) {
    check(whole.size() == 1, "a file without CR read as other than one line");
    check(whole.front() == text.substr(0, ListReader::kMaxLine),
          "a line without CR not kept as its first bytes");
  }
  return 0;
}
