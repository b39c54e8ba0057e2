// ImagePacker over any text fed in pieces of varying sizes: the image parses back into
// well-formed blocks in the right order, their data put end to end is the text with its
// line ends converted (checked against a plain byte-by-byte conversion written here), and
// the image has the size that cassette::image_size gives for that content.
//
// The first input byte chooses the piece sizes; the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/text_conversion.h"
#include "platform/failure.h"
#include "platform/files.h"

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

class MemorySink final : public morvelan::platform::ByteSink {
 public:
  morvelan::platform::Fault write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return morvelan::platform::Fault::none;
  }
  Bytes bytes;
};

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

struct Block {
  std::uint8_t kind;
  Bytes payload;
  std::uint8_t checksum;
};

// Reads the blocks of an image back, checking the framing of each.
std::vector<Block> parse_image(const Bytes& image) {
  std::vector<Block> blocks;
  std::size_t at = 0;
  while (at < image.size()) {
    check(image.size() - at >= cassette::kBlockOverhead, "an image ending inside a block");
    for (std::size_t i = 0; i < cassette::kLeaderSize; ++i) {
      check(image[at + i] == 0x01, "a block leader that is not sixteen 0x01");
    }
    at += cassette::kLeaderSize;
    check(image[at] == 0x3C && image[at + 1] == 0x5A, "a block without the sync mark");
    at += 2;
    Block block;
    block.kind = image[at++];
    const std::uint8_t length = image[at++];
    const std::size_t stated = length == 0 ? 256 : length;
    check(stated >= 2, "a length byte that counts less than the checksum");
    const std::size_t payload_size = stated - 2;
    check(image.size() - at >= payload_size + 1, "a block longer than what is left");
    block.payload.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                         image.begin() + static_cast<std::ptrdiff_t>(at + payload_size));
    at += payload_size;
    block.checksum = image[at++];
    unsigned sum = block.checksum;
    for (std::uint8_t byte : block.payload) sum += byte;
    check(sum % 256 == 0, "a checksum that does not bring the payload's sum to 0");
    blocks.push_back(block);
  }
  return blocks;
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

  const cassette::HeaderRecord header = cassette::HeaderRecord::make("FUZZ", "BAS");
  MemorySink sink;
  {
    cassette::ImagePacker packer(sink, header);
    std::size_t at = 0;
    while (at < text_size) {
      std::size_t piece = pieces.next();
      if (piece > text_size - at) piece = text_size - at;
      // A copy of exactly the piece, so that reading past it is caught.
      const Bytes bytes(text + at, text + at + piece);
      packer.add(bytes.data(), bytes.size());
      at += piece;
    }
    packer.finish();
  }

  const std::vector<Block> blocks = parse_image(sink.bytes);
  check(blocks.size() >= 2, "an image without header and end blocks");
  check(blocks.front().kind == 0x00, "an image not starting with a header block");
  check(blocks.front().payload.size() == cassette::HeaderRecord::kSize,
        "a header block payload that is not 14 bytes");
  check(std::equal(header.bytes.begin(), header.bytes.end(), blocks.front().payload.begin()),
        "a header block that is not the header record");
  check(blocks.back().kind == 0xFF, "an image not ending with an end block");
  check(blocks.back().payload.empty(), "an end block with a payload");
  check(blocks.back().checksum == 0, "an end block whose checksum is not 0");

  Bytes content;
  for (std::size_t i = 1; i + 1 < blocks.size(); ++i) {
    const Block& block = blocks[i];
    check(block.kind == 0x01, "a block between header and end that is not a data block");
    check(!block.payload.empty(), "an empty data block");
    check(block.payload.size() == cassette::kMaxPayload || i + 2 == blocks.size(),
          "a data block shorter than 254 bytes before the last one");
    content.insert(content.end(), block.payload.begin(), block.payload.end());
  }

  check(content == converted(text, text_size), "the data blocks are not the converted text");
  check(sink.bytes.size() == cassette::image_size(content.size()),
        "an image size other than image_size gives");
  return 0;
}
