// ImagePacker over any text fed in pieces of varying sizes, for either family: the tape
// reader finds one sound file in the image, with the header record written, data blocks
// all full but the last, and as content the text with its line ends converted (checked
// against a plain byte-by-byte conversion written here); the image has the size that
// cassette::image_size gives for that content.
//
// The first input byte chooses the piece sizes and the family; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/image_packer.h"
#include "cassette/tape_reader.h"
#include "tests/support/test_streams.h"

namespace {

namespace cassette = morvelan::cassette;
using Bytes = std::vector<std::uint8_t>;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_conversion: %s\n", what);
  std::abort();
}

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;

// The line end conversion, one byte at a time: a LF right after a CR is dropped, any other
// LF becomes a CR, and a text that does not end in CR, LF or 0x1A gets a CR after it.
Bytes converted(const std::uint8_t* text, std::size_t size) {
  Bytes out;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] != kLf) {
      out.push_back(text[i]);
    } else if (i == 0 || text[i - 1] != kCr) {
      out.push_back(kCr);
    }
  }
  if (size != 0) {
    const std::uint8_t last = text[size - 1];
    if (last != kCr && last != kLf && last != kEndOfText) out.push_back(kCr);
  }
  return out;
}

// The sizes of successive pieces of the text, 0 included.
class PieceSizes {
 public:
  explicit PieceSizes(std::uint8_t seed) : state_(seed * 2654435761u + 7u) {
    static constexpr std::size_t kLimits[8] = {1, 2, 3, 5, 64, 253, 255, 4096};
    limit_ = kLimits[seed & 7];
  }
  std::size_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 16) % (limit_ + 1);
  }

 private:
  std::uint32_t state_;
  std::size_t limit_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  PieceSizes pieces(data[0]);
  const std::uint8_t* const text = data + 1;
  const std::size_t text_size = size - 1;

  const cassette::Family family = (data[0] >> 3) & 1 ? cassette::Family::to : cassette::Family::mo;
  const cassette::HeaderRecord header = cassette::HeaderRecord::make("FUZZ", "BAS");
  cassette::test_streams::VectorSink sink;
  {
    cassette::ImagePacker packer(sink, header, family);
    check(static_cast<bool>(packer.begin()), "a sink that takes everything refused the header");
    std::size_t at = 0;
    while (at < text_size) {
      std::size_t piece = pieces.next();
      if (piece > text_size - at) piece = text_size - at;
      // A copy of exactly the piece, so that reading past it is caught.
      const Bytes bytes(text + at, text + at + piece);
      check(static_cast<bool>(packer.add(bytes.data(), bytes.size())), "a refused data block");
      at += piece;
    }
    check(static_cast<bool>(packer.finish()), "a refused last block");
  }

  const cassette::test_streams::TapeRecord tape = cassette::test_streams::read_back(sink.bytes);
  check(tape.faults.empty(), "a fault in the image");
  check(tape.files.size() == 1, "an image that is not one file");
  const cassette::test_streams::ReadFile& file = tape.files.front();
  check(file.start.family == family, "a file of the other family");
  check(file.start.header.bytes == header.bytes, "a header block that is not the header record");
  check(file.end.complete && file.end.sound, "a file not sound");
  const std::size_t full = cassette::framing_of(family).data_payload;
  for (std::size_t i = 0; i < file.block_sizes.size(); ++i) {
    check(file.block_sizes[i] != 0, "an empty data block");
    check(file.block_sizes[i] == full || i + 1 == file.block_sizes.size(),
          "a data block shorter than full before the last one");
  }
  check(file.content == converted(text, text_size), "the data blocks are not the converted text");
  check(sink.bytes.size() == cassette::image_size(file.content.size(), family),
        "an image size other than image_size gives");
  return 0;
}
