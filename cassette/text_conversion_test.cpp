/*
 * Checks the text-to-cassette conversion by packing short texts and taking the image apart again.
 * pack() feeds a text to an ImagePacker in chosen pieces, parse_image() splits the resulting bytes
 * into blocks and checks their framing, and expect_image_of() compares the joined payloads with
 * what expected_content() derives from the same text. The line-end kernels are tested apart from
 * the packer, against converted_line_ends(), which adds no final CR. Both references are plain
 * byte loops, so a fault in a wide kernel is not repeated in them.
 */
#include "cassette/text_conversion.h"

#include <gtest/gtest.h>

#include "cassette/test_sinks.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

using testing_sinks::VectorSink;
using Bytes = std::vector<std::uint8_t>;

struct Block {
  std::uint8_t kind;
  Bytes payload;
};

// Reads an image back into its blocks, checking the framing of each.
std::vector<Block> parse_image(const Bytes& image) {
  std::vector<Block> blocks;
  std::size_t at = 0;
  while (at < image.size()) {
    // The smallest block is 21 bytes: 16 of leader, two of sync, kind, length and checksum. ASSERT
    // needs a function that returns nothing, so the check here is followed by a break that keeps
    // the loop from reading past the image.
    EXPECT_GE(image.size() - at, 21u) << "truncated block at " << at;
    if (image.size() - at < 21) break;
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(image[at + i], 0x01) << "leader at " << at;
    EXPECT_EQ(image[at + 16], 0x3C);
    EXPECT_EQ(image[at + 17], 0x5A);
    Block block{image[at + 18], {}};
    // The length byte counts itself and the checksum besides the payload, so 16 bytes of payload
    // give 18. A full payload of 254 gives 256, which does not fit in a byte and is stored as 0.
    const std::size_t length = image[at + 19] == 0 ? 256 : image[at + 19];
    const std::size_t size = length - 2;
    block.payload.assign(image.begin() + at + 20, image.begin() + at + 20 + size);
    // The checksum makes the payload sum to a multiple of 256; kind and length are not part of the
    // sum.
    unsigned sum = image[at + 20 + size];
    for (std::uint8_t byte : block.payload) sum += byte;
    EXPECT_EQ(sum % 256, 0u) << "checksum of block at " << at;
    blocks.push_back(block);
    at += 21 + size;
  }
  return blocks;
}

// The line-end rule, written as plainly as possible.
Bytes expected_content(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      // Looks at the source text, not at the output, so in CR LF LF only the first LF is dropped
      // and the second becomes a CR of its own.
      if (i > 0 && text[i - 1] == '\r') continue;
      out.push_back('\r');
    } else {
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  // A last line without an end gets one, unless the text already closes with the 0x1A mark. The
  // empty test comes first because back() needs at least one byte.
  if (!text.empty() && text.back() != '\r' && text.back() != '\n' && text.back() != '\x1a') {
    out.push_back('\r');
  }
  return out;
}

// Packs `text`, handing it over in pieces cut at `cuts`.
Bytes pack(const std::string& text, const std::vector<std::size_t>& cuts = {}) {
  // The cuts must be in ascending order and no greater than the text's size, as each piece's
  // length is the difference between neighbours.
  VectorSink sink;
  ImagePacker packer(sink, HeaderRecord::make("PROG", "BAS"));
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    packer.add(reinterpret_cast<const std::uint8_t*>(text.data()) + from, cut - from);
    from = cut;
  }
  packer.add(reinterpret_cast<const std::uint8_t*>(text.data()) + from, text.size() - from);
  packer.finish();
  return sink.bytes;
}

void expect_image_of(const Bytes& image, const Bytes& content) {
  const std::vector<Block> blocks = parse_image(image);
  // Fewer than two blocks would leave no separate header and end to look at, so the helper returns
  // here.
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks.front().kind, 0x00);
  EXPECT_EQ(blocks.front().payload.size(), 14u);
  EXPECT_EQ(blocks.back().kind, 0xFF);
  EXPECT_TRUE(blocks.back().payload.empty());
  Bytes joined;
  for (std::size_t i = 1; i + 1 < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].kind, 0x01);
    // Every data block but the last is full.
    if (i + 2 < blocks.size()) {
      EXPECT_EQ(blocks[i].payload.size(), 254u);
    }
    // Content that fills its last block exactly must not be followed by an empty data block.
    EXPECT_FALSE(blocks[i].payload.empty());
    joined.insert(joined.end(), blocks[i].payload.begin(), blocks[i].payload.end());
  }
  EXPECT_EQ(joined, content);
  // image_size() predicts the size from the content alone, so it has to agree with what the packer
  // really wrote.
  EXPECT_EQ(image.size(), image_size(content.size()));
}

TEST(ImagePacker, ConvertsLineEndsAndKeepsEveryOtherByte) {
  const std::string cases[] = {
      "10 PRINT\r\n20 END\r\n",
      "10 PRINT\n20 END\n",
      "10 PRINT\r\n20 END",      // last line without a line end
      "10 PRINT\r\n\x1a",        // end-of-text mark kept, nothing added
      "10 PRINT\r\n20 END\x1a",  // mark right after the text
      "\n\n\n",                  // only line feeds: one CR each
      "\r\n\r\n",
      "A\r\n\nB\n\r\nC\r\rD",  // CR LF LF, LF CR LF, lone CRs
      std::string("\x00\t\x80\xff\x1a"
                  "x\r\n",
                  9),
      "x",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    expect_image_of(pack(text), expected_content(text));
  }
}

TEST(ImagePacker, PrintThenEndBecomesOneSixteenByteBlock) {
  const Bytes image = pack("10 PRINT\r\n20 END\r\n");
  const std::vector<Block> blocks = parse_image(image);
  ASSERT_EQ(blocks.size(), 3u);
  const std::string expected = "10 PRINT\r20 END\r";
  EXPECT_EQ(blocks[1].payload, Bytes(expected.begin(), expected.end()));
  // The header block takes 21 + 14 = 35 bytes, so the data block starts at 35 and its length byte
  // is 19 further on: 16 + 2 = 0x12.
  EXPECT_EQ(image[35 + 19], 0x12);  // the data block's length byte
}

TEST(ImagePacker, FillsBlocksTo254Bytes) {
  for (std::size_t size : {253u, 254u, 255u, 508u, 509u, 1000u}) {
    SCOPED_TRACE(size);
    // Ends with CR so that no CR is added: the content is the text itself.
    const std::string text = std::string(size - 1, 'A') + "\r";
    const Bytes image = pack(text);
    expect_image_of(image, expected_content(text));
    // Header and end, plus the content divided by 254 and rounded up: 254 bytes need one data
    // block, 255 need two, and 509 need three.
    const std::size_t blocks = 2 + (size + 253) / 254;
    EXPECT_EQ(parse_image(image).size(), blocks);
  }
}

TEST(ImagePacker, AddedCarriageReturnMayOpenANewBlock) {
  const std::string text(254, 'A');
  const std::vector<Block> blocks = parse_image(pack(text));
  // The 254 letters fill the first data block, so the CR added on finishing has to go into a
  // second one, between the header and the end.
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[2].payload, Bytes{'\r'});
}

TEST(ImagePacker, LineEndsSplitBetweenReadsGiveTheSameImage) {
  const std::string text = "10 A\r\n20 B\n\r\n30 C\r\r\n\n40 D";
  const Bytes whole = pack(text);
  // Cuts at 0 and at the text's size hand over an empty piece, which must not disturb what the
  // packer remembers of the byte before. A cut between CR and LF shows that it remembers at all.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    EXPECT_EQ(pack(text, {cut}), whole) << "cut at " << cut;
  }
  std::vector<std::size_t> every_byte;
  for (std::size_t i = 1; i < text.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(pack(text, every_byte), whole);
}

// The line-end rule alone, without the CR added at the end of a text.
Bytes converted_line_ends(const std::string& text, int last) {
  Bytes out;
  // The byte before the text, or -1 when there is none; a leading LF is dropped only if this is a
  // CR.
  int before = last;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte != '\n') {
      out.push_back(byte);
    } else if (before != '\r') {
      out.push_back('\r');
    }
    before = byte;
  }
  return out;
}

TEST(ConvertLineEnds, EveryKernelTheProcessorHasGivesTheSameBytes) {
  // Texts dense in CR and LF, at every length around the windows' sizes and far beyond.
  std::uint32_t seed = 12345;
  // The low bits of such a generator repeat after a few steps, so its users shift them away.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const char alphabet[] = {'\r', '\n', 'a', '\r', '\n', '\x1a', '\0', '\xff'};
  std::vector<std::string> texts;
  for (std::size_t size = 0; size <= 100; ++size) {
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[(next() >> 16) % 8]);
    texts.push_back(text);
  }
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += std::string((next() >> 16) % 70, 'x') + "\r\n\n";
  texts.push_back(lines);

  const auto best = static_cast<int>(best_line_end_kernel());
  // Assumes that the kernels are numbered from zero without gaps and that each one up to the best
  // can run on this processor.
  for (int kernel = 0; kernel <= best; ++kernel) {
    for (const std::string& text : texts) {
      for (const int last : {-1, int{'\r'}, int{'a'}}) {
        Bytes out(text.size() + kLineEndSlack);
        int carried = last;
        const std::size_t size =
            convert_line_ends(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                              out.data(), carried, static_cast<LineEndKernel>(kernel));
        out.resize(size);
        ASSERT_EQ(out, converted_line_ends(text, last))
            << "kernel " << kernel << ", " << text.size() << " bytes, last " << last;
        // What is carried to the next call is the last byte read, not the last one written: after
        // CR LF it is the LF, so a further LF counts as a line end. An empty text leaves it as it
        // was.
        EXPECT_EQ(carried, text.empty() ? last : static_cast<std::uint8_t>(text.back()));
      }
    }
  }
}

TEST(ImagePacker, EmptyTextGivesHeaderAndEndOnly) {
  const Bytes image = pack("");
  // A header of 35 bytes and an end block of 21, with no CR added to an empty text.
  EXPECT_EQ(image.size(), 56u);
  expect_image_of(image, {});
}

}  // namespace
}  // namespace morvelan::cassette
