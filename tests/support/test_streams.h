// Byte streams for the tests of the cassette library: a sink that keeps every byte, one
// that refuses after a number of bytes, a source that hands out bytes in short reads, and
// a tape read back into files and faults.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cassette/byte_stream.h"
#include "cassette/tape_reader.h"

namespace morvelan::cassette::test_streams {

class VectorSink : public ByteSink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;
};

// Takes `room` bytes, then refuses every write that would go past them.
class FullSink : public ByteSink {
 public:
  explicit FullSink(std::size_t room) : room_(room) {}
  bool write(const std::uint8_t*, std::size_t size) override {
    if (size > room_) return false;
    room_ -= size;
    return true;
  }

 private:
  std::size_t room_;
};

// Hands out `bytes` in reads of at most `step` bytes.
class VectorSource : public ByteSource {
 public:
  explicit VectorSource(std::vector<std::uint8_t> bytes, std::size_t step = SIZE_MAX)
      : bytes_(std::move(bytes)), step_(step) {}
  bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = std::min({capacity, step_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, got, buffer);
    at_ += got;
    return true;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

// One file read back from a tape.
struct ReadFile {
  TapeFile start;
  std::vector<std::uint8_t> content;
  std::vector<std::size_t> block_sizes;  // of its data blocks
  TapeFileEnd end;
};

// Everything read_tape tells, kept.
class TapeRecord : public TapeVisitor {
 public:
  void on_file_start(const TapeFile& file) override { files.push_back({file, {}, {}, {}}); }
  void on_data(const std::uint8_t* payload, std::size_t size) override {
    files.back().content.insert(files.back().content.end(), payload, payload + size);
    files.back().block_sizes.push_back(size);
  }
  void on_file_end(const TapeFileEnd& end) override { files.back().end = end; }
  void on_fault(const TapeFault& fault) override { faults.push_back(fault); }

  std::vector<ReadFile> files;
  std::vector<TapeFault> faults;
  TapeSummary summary;
};

inline TapeRecord read_back(const std::vector<std::uint8_t>& tape, std::size_t step = SIZE_MAX) {
  VectorSource source(tape, step);
  TapeRecord record;
  record.summary = read_tape(source, record);
  return record;
}

}  // namespace morvelan::cassette::test_streams
