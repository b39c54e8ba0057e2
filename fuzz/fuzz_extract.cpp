// Any bytes as a tape, through what --list and --extract make of it: nothing crashes nor
// reads out of bounds; every listing line keeps its columns; what is extracted as text is
// well-formed UTF-8 without a CR, ended by a line end; and a tape that gives no fault is
// sound: each file on it sound, and at least one file or no byte at all beyond leaders.
//
// The first input byte chooses the read sizes and whether lines end with CR LF; the rest
// is the tape.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cassette/tape_reader.h"
#include "driver/content_writer.h"
#include "driver/naming.h"
#include "driver/tape_extraction.h"
#include "driver/tape_listing.h"
#include "tests/support/test_streams.h"

namespace {

namespace cassette = morvelan::cassette;
namespace driver = morvelan::driver;
using Bytes = std::vector<std::uint8_t>;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_extract: %s\n", what);
  std::abort();
}

struct Notes final : cassette::CharsetNotes {
  void note(const cassette::CharsetNote&) override {}
};

bool valid_utf8(const Bytes& text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t lead = text[i];
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

class Walk final : public driver::TapeWalker {
 public:
  explicit Walk(bool crlf) : crlf_(crlf) {}
  bool all_sound = true;

 private:
  void file_started(const cassette::TapeFile& file) override {
    text_ = file.header.mode() == cassette::HeaderRecord::kAsciiMode;
    summary_.start(file.header);
    writer_ = std::make_unique<driver::ContentWriter>(text_, crlf_, driver::InputCharset::utf8);
    sink_ = std::make_unique<cassette::test_streams::VectorSink>();
    const std::string name = driver::extracted_name(file.header);
    check(!name.empty() && name.find('/') == std::string::npos &&
              name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
              name.front() != '.' && name.front() != '-',
          "an unsafe extracted name");
  }
  void data(const std::uint8_t* payload, std::size_t size) override {
    check(writer_->add(payload, size, *sink_, notes_), "a memory sink refused");
    summary_.add(payload, size);
    given_ += size;
  }
  void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd& end,
                  bool sound) override {
    check(writer_->finish(*sink_, notes_), "a memory sink refused");
    all_sound = all_sound && sound;
    const Bytes& out = sink_->bytes;
    if (text_) {
      check(valid_utf8(out), "extracted text that is not UTF-8");
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r')
          check(crlf_ && i + 1 < out.size() && out[i + 1] == '\n', "a CR that ends no line");
      }
      check(out.empty() || out.back() == '\n' || out.back() == 0x1A, "a last line without its end");
    } else {
      check(out.size() == given_, "binary data changed");
    }
    given_ = 0;
    const std::string line = driver::listing_line(file, end, sound, summary_);
    const std::string header = driver::listing_header();
    const std::size_t name_column = header.find("FILE");
    check(line.size() > name_column && line[name_column - 1] == ' ' && line.back() == '\n',
          "a listing line out of its columns");
    check(line.compare(name_column, std::string::npos,
                       driver::extracted_name(file.header) + "\n") == 0,
          "a listing line whose FILE is not the extracted name");
  }
  void fault_found(const std::string& text) override {
    check(text.compare(0, 7, "offset ") == 0, "a fault that says no offset");
  }

  bool crlf_;
  bool text_ = false;
  driver::PayloadSummary summary_;  // MODE and ADDRESS of the listing line
  std::uint64_t given_ = 0;
  std::unique_ptr<driver::ContentWriter> writer_;
  std::unique_ptr<cassette::test_streams::VectorSink> sink_;
  Notes notes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bytes tape(data + 1, data + size);
  cassette::test_streams::VectorSource source(tape, 1 + data[0] % 64);
  Walk walk((data[0] & 0x80) != 0);
  const cassette::TapeSummary summary = cassette::read_tape(source, walk);
  check(summary.faults == walk.faults(), "faults told other than those counted");
  if (walk.faults() == 0) {
    check(walk.all_sound, "a broken file on a tape without a fault");
    bool only_leaders = true;
    for (std::uint8_t byte : tape) only_leaders = only_leaders && (byte == 0x01 || byte == 0xFF);
    check(walk.files() > 0 || only_leaders, "bytes without a block and without a fault");
  }
  return 0;
}
