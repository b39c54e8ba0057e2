// The tape reader over any bytes, handed out in reads of varying sizes: it never crashes
// nor reads out of bounds, it tells the same events whatever the reads' sizes, and what it
// tells holds together: every file started is ended, a file's size is the data it was
// given, a sound file is complete, and each fault lies within the tape.
//
// The first input byte chooses the read sizes; the rest is the tape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cassette/tape_reader.h"
#include "tests/support/test_streams.h"

namespace {

namespace cassette = morvelan::cassette;
using Bytes = std::vector<std::uint8_t>;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_tape_reader: %s\n", what);
  std::abort();
}

// Every event, written down in one string, and the checks that need their order.
class Events final : public cassette::TapeVisitor {
 public:
  void on_file_start(const cassette::TapeFile& file) override {
    check(!open_, "a file started while one is open");
    open_ = true;
    given_ = 0;
    blocks_ = 0;
    log_ += "S" + std::to_string(file.offset) + ":" +
            std::string(file.header.bytes.begin(), file.header.bytes.end()) + ";";
  }
  void on_data(const std::uint8_t* payload, std::size_t size) override {
    check(open_, "data outside a file");
    check(size <= 255, "a data block longer than any block");
    given_ += size;
    ++blocks_;
    log_ += "D" + std::string(payload, payload + size) + ";";
  }
  void on_file_end(const cassette::TapeFileEnd& end) override {
    check(open_, "a file ended that was not started");
    open_ = false;
    check(end.size == given_, "a file size other than its data");
    check(end.data_blocks == blocks_, "a block count other than the data blocks given");
    check(!end.sound || end.complete, "a sound file without its end block");
    log_ += "E" + std::to_string(end.size) + (end.sound ? "s" : "u") + ";";
  }
  void on_fault(const cassette::TapeFault& fault) override {
    ++faults_;
    log_ += "F" + std::to_string(static_cast<int>(fault.kind)) + "@" +
            std::to_string(fault.offset) + "+" + std::to_string(fault.size) + ";";
    offsets_.push_back(fault.offset + fault.size);
  }

  std::string log_;
  std::uint64_t faults_ = 0;
  std::vector<std::uint64_t> offsets_;
  bool open_ = false;

 private:
  std::uint64_t given_ = 0;
  std::uint64_t blocks_ = 0;
};

Events read(const Bytes& tape, std::size_t step) {
  cassette::test_streams::VectorSource source(tape, step);
  Events events;
  const cassette::TapeSummary summary = cassette::read_tape(source, events);
  check(summary.read_ok, "a source that never fails reported as failed");
  check(summary.size == tape.size(), "a size other than the tape's");
  check(summary.faults == events.faults_, "a fault count other than the faults told");
  check(!events.open_, "a file left open at the end of the tape");
  for (const std::uint64_t end : events.offsets_) {
    check(end <= tape.size(), "a fault beyond the end of the tape");
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A copy of exactly the tape, so that reading past it is caught.
  const Bytes tape(data + 1, data + size);
  const std::size_t step = 1 + data[0] % 64;
  const Events whole = read(tape, SIZE_MAX);
  check(read(tape, step).log_ == whole.log_, "events differ with reads of another size");
  return 0;
}
