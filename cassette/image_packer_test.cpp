/*
 * Packs texts for both machine families and checks the images by reading them back with the tape
 * reader. `pack` drives the packer through its three steps, `expected_content` gives the converted
 * text from a separate, simpler rule, and `expect_image_of` compares the two along with block
 * sizes and image length. Further tests fix exact bytes and sizes, the block at which a full sink
 * stops the packer, and random texts cut at random places.
 */
#include "cassette/image_packer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_fixtures.h"
#include "tests/support/test_streams.h"

namespace morvelan::cassette {
namespace {

using test_streams::FullSink;
using test_streams::read_back;
using test_streams::TapeRecord;
using test_streams::VectorSink;
using Bytes = std::vector<std::uint8_t>;

constexpr Family kFamilies[] = {Family::mo, Family::to};

// The line-end rule, written as plainly as possible.
Bytes expected_content(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      // Looks at the source text and not at the output: in LF LF the second LF must still give a
      // CR, although the output already ends with one.
      if (i > 0 && text[i - 1] == '\r') continue;
      out.push_back('\r');
    } else {
      out.push_back(static_cast<std::uint8_t>(c));
    }
  }
  // Tested on the text's own last byte, so a final LF, already turned into CR, gets no second one.
  if (!text.empty() && text.back() != '\r' && text.back() != '\n' && text.back() != '\x1a') {
    out.push_back('\r');
  }
  return out;
}

// Packs `text` for `family`, handing it over in pieces cut at `cuts`.
Bytes pack(const std::string& text, Family family, const std::vector<std::size_t>& cuts = {}) {
  VectorSink sink;
  ImagePacker packer(sink, HeaderRecord::make("PROG", "BAS"), family);
  EXPECT_TRUE(packer.begin());
  std::size_t from = 0;
  // The cuts must ascend and stay within the text, since `cut - from` is unsigned and would wrap.
  // Equal cuts, or one at 0, hand over an empty piece, which the packer must accept.
  for (std::size_t cut : cuts) {
    EXPECT_TRUE(packer.add(reinterpret_cast<const std::uint8_t*>(text.data()) + from, cut - from));
    from = cut;
  }
  EXPECT_TRUE(
      packer.add(reinterpret_cast<const std::uint8_t*>(text.data()) + from, text.size() - from));
  EXPECT_TRUE(packer.finish());
  return sink.bytes;
}

// The image holds exactly one sound file of that family, whose content is `content` cut
// into the family's full data blocks.
void expect_image_of(const Bytes& image, Family family, const Bytes& content) {
  const TapeRecord tape = read_back(image);
  EXPECT_TRUE(tape.faults.empty());
  // Stops here on a wrong count, because the next line takes the first file.
  ASSERT_EQ(tape.files.size(), 1u);
  const test_streams::ReadFile& file = tape.files[0];
  EXPECT_EQ(file.start.family, family);
  EXPECT_EQ(file.start.header.bytes, HeaderRecord::make("PROG", "BAS").bytes);
  EXPECT_TRUE(file.end.sound);
  EXPECT_EQ(file.content, content);
  const std::size_t full = framing_of(family).data_payload;
  for (std::size_t i = 0; i < file.block_sizes.size(); ++i) {
    // Only the last data block may be short; the check after this one also rules out an empty
    // block.
    if (i + 1 < file.block_sizes.size()) {
      EXPECT_EQ(file.block_sizes[i], full) << "block " << i;
    }
    EXPECT_NE(file.block_sizes[i], 0u);
  }
  // Ties the image's length to the size formula, so stray bytes around the blocks would show even
  // if the reader passed over them.
  EXPECT_EQ(image.size(), image_size(content.size(), family));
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
      "",
  };
  for (const Family family : kFamilies) {
    for (const std::string& text : cases) {
      // The texts hold control bytes, so they are printed escaped in the trace.
      SCOPED_TRACE(testing::PrintToString(text) + " for " + family_name(family));
      expect_image_of(pack(text, family), family, expected_content(text));
    }
  }
}

TEST(ImagePacker, ContentAsStoredKeepsEveryByteAndAddsNothing) {
  // Line ends of every kind, no line end at the end, and a size past one block.
  Bytes bytes = {0x0D, 0x0A, 0x0A, 0x0D, 0x00, 0xFF, 0x1A, 0x41};
  // Adds 300 bytes to the 8 above; the factor 7 makes neighbouring bytes differ, so a lost or
  // swapped byte shows in the comparison.
  for (std::size_t i = 0; i < 300; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  for (const Family family : kFamilies) {
    SCOPED_TRACE(family_name(family));
    VectorSink sink;
    ImagePacker packer(sink, HeaderRecord::make("PROG", "BAS"), family, PackedContent::as_stored);
    ASSERT_TRUE(packer.begin());
    // The first piece ends between the second LF and the CR, so line-end bytes stand on both sides
    // of the cut.
    ASSERT_TRUE(packer.add(bytes.data(), 3));
    ASSERT_TRUE(packer.add(bytes.data() + 3, bytes.size() - 3));
    ASSERT_TRUE(packer.finish());
    // The raw bytes themselves are the expected content: no LF dropped and no CR added after the
    // final 0x41.
    expect_image_of(sink.bytes, family, bytes);
  }
}

// The 18 bytes of text lose their two LFs and leave 16. The length byte differs by family for the
// same payload: 0x12 is 18, two more than the payload, while 0x10 is the payload's 16 itself.
TEST(ImagePacker, PrintThenEndBecomesOneSixteenByteBlock) {
  struct Case {
    Family family;
    std::size_t data_at;  // where the data block's sync mark starts
    std::uint8_t length_byte;
  };
  for (const Case& c : {Case{Family::mo, 35 + 16, 0x12}, Case{Family::to, 35 + 10, 0x10}}) {
    const Bytes image = pack("10 PRINT\r\n20 END\r\n", c.family);
    const TapeRecord tape = read_back(image);
    ASSERT_EQ(tape.files.size(), 1u);
    EXPECT_EQ(tape.files[0].block_sizes, std::vector<std::size_t>{16});
    const std::string expected = "10 PRINT\r20 END\r";
    EXPECT_EQ(tape.files[0].content, Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(image[c.data_at + 3], c.length_byte) << family_name(c.family);
  }
}

// Sizes on both sides of one and two full blocks catch an off-by-one in the cutting. The expected
// count rounds up: 2 * full + 1 bytes give (3 * full) / full, so 3 blocks, while exactly 2 * full
// give 2.
TEST(ImagePacker, FillsBlocksToTheFamilysSize) {
  for (const Family family : kFamilies) {
    const std::size_t full = framing_of(family).data_payload;
    for (std::size_t size : {full - 1, full, full + 1, 2 * full, 2 * full + 1, std::size_t{1000}}) {
      SCOPED_TRACE(std::to_string(size) + " bytes for " + family_name(family));
      // Ends with CR so that no CR is added: the content is the text itself.
      const std::string text = std::string(size - 1, 'A') + "\r";
      const Bytes image = pack(text, family);
      expect_image_of(image, family, expected_content(text));
      EXPECT_EQ(read_back(image).files[0].end.data_blocks, (size + full - 1) / full);
    }
  }
}

// The text fills one block exactly, and `add` writes it at once. The CR that `finish` adds then
// starts an empty buffer and goes out as a block of one byte.
TEST(ImagePacker, AddedCarriageReturnMayOpenANewBlock) {
  for (const Family family : kFamilies) {
    const std::size_t full = framing_of(family).data_payload;
    const TapeRecord tape = read_back(pack(std::string(full, 'A'), family));
    ASSERT_EQ(tape.files.size(), 1u);
    EXPECT_EQ(tape.files[0].block_sizes, (std::vector<std::size_t>{full, 1}))
        << family_name(family);
    EXPECT_EQ(tape.files[0].content.back(), '\r');
  }
}

// A cut at 5 puts the CR of the first line in one piece and its LF in the next; the LF must still
// be dropped. Cuts at 0 and at the text's length give an empty piece, and the last check hands the
// text over one byte at a time.
TEST(ImagePacker, LineEndsSplitAtAnyPointGiveTheSameImage) {
  const std::string text = "10 A\r\n20 B\n\r\n30 C\r\r\n\n40 D";
  for (const Family family : kFamilies) {
    const Bytes whole = pack(text, family);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(pack(text, family, {cut}), whole) << "cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < text.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(pack(text, family, every_byte), whole);
  }
}

// Compares the whole image byte for byte with a stored one, framing included, which reading back
// alone would not pin down. The CR that opens the text is kept, and the final CR LF leaves one CR.
TEST(ImagePacker, WritesForTheTo7WhatTheTo7Writes) {
  VectorSink sink;
  ImagePacker packer(sink, HeaderRecord::make("CTRL", "BAS"), Family::to);
  const std::string text =
      "\r10 REM PREMIER PROGRAMME\r\n20 CLS\r\n30 PRINT \"BONJOUR DE MORVELAN !\"\r\n40 END\r\n";
  ASSERT_TRUE(packer.begin());
  ASSERT_TRUE(packer.add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(packer.finish());
  EXPECT_EQ(sink.bytes, test_fixtures::kTo7Save);
}

// No data block appears between the header and the end block; the two sums differ only in the end
// block's size.
TEST(ImagePacker, EmptyTextGivesHeaderAndEndOnly) {
  EXPECT_EQ(pack("", Family::mo).size(), 35u + 21u);
  EXPECT_EQ(pack("", Family::to).size(), 35u + 15u);
}

// The rooms are set at block borders. The 600 letters and the added CR make 601 bytes of content;
// room for the header block alone fails on the first data block, one byte less than the header and
// data need fails on the last data block, and exactly that much fails on the end block.
TEST(ImagePacker, ARefusedWriteNamesTheBlockBeingWritten) {
  const std::string text(600, 'A');
  for (const Family family : kFamilies) {
    const std::uint64_t header = image_size(0, family) - framing_of(family).overhead();
    const std::uint64_t all = image_size(601, family);
    const std::uint64_t before_end = all - framing_of(family).overhead();
    struct Case {
      std::uint64_t room;
      BlockKind refused;
    };
    for (const Case& c :
         {Case{0, BlockKind::header}, Case{header, BlockKind::data},
          Case{before_end - 1, BlockKind::data}, Case{before_end, BlockKind::end}}) {
      SCOPED_TRACE(std::to_string(c.room) + " bytes of room for " + family_name(family));
      FullSink sink(c.room);
      ImagePacker packer(sink, HeaderRecord::make("PROG", "BAS"), family);
      PackResult result = packer.begin();
      // Each step runs only if the one before succeeded, as a packer is not to be used after a
      // failure.
      if (result) result = packer.add(reinterpret_cast<const std::uint8_t*>(text.data()), 600);
      if (result) result = packer.finish();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.block, c.refused);
    }
    // Exactly the image's size must be enough, so no step may write a byte more than `image_size`
    // tells.
    FullSink enough(all);
    ImagePacker packer(enough, HeaderRecord::make("PROG", "BAS"), family);
    EXPECT_TRUE(packer.begin());
    EXPECT_TRUE(packer.add(reinterpret_cast<const std::uint8_t*>(text.data()), 600));
    EXPECT_TRUE(packer.finish());
  }
}

// Random texts rich in line ends, packed for either family in random pieces, read back by
// the tape reader: the same content, in one sound file.
TEST(ImagePacker, RoundTripThroughTheTapeReader) {
  // The fixed seed gives the same texts and cuts on each run, so a failing round can be repeated.
  std::mt19937 random(2026);
  const char alphabet[] = {'\r', '\n', 'A', '0', ' ', '\x1a', '\0', '\xff', '\x82'};
  for (int round = 0; round < 200; ++round) {
    const Family family = kFamilies[random() % 2];
    // The first 100 rounds stay below 600 bytes, for content of few blocks and often short tails;
    // the later ones reach 69999 bytes.
    const std::size_t size = random() % (round < 100 ? 600 : 70000);
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text.push_back(alphabet[random() % sizeof alphabet]);
    std::vector<std::size_t> cuts;
    // Steps of at least 1 keep the cuts ascending and below the size, as `pack` needs; an empty
    // text gets none.
    for (std::size_t at = random() % 300; at < size; at += 1 + random() % 5000) cuts.push_back(at);
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes image = pack(text, family, cuts);
    expect_image_of(image, family, expected_content(text));
    // Read in short pieces too: the reader's state crosses its reads.
    EXPECT_EQ(read_back(image, 1 + random() % 300).files.at(0).content, expected_content(text));
  }
}

}  // namespace
}  // namespace morvelan::cassette
