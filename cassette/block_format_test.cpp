/*
 * Checks checksums, header records, framed blocks and image sizes against values written out by
 * hand, for both families. Most block tests write through write_block into a VectorSink and
 * compare the collected bytes with a block assembled separately from its leader, mark, kind,
 * length byte, payload and checksum. Other tests call frame_block directly to check buffer limits,
 * or use a FullSink to see a refused write reported. Each test builds its own sinks and records,
 * so their order does not matter.
 */
#include "cassette/block_format.h"

#include <gtest/gtest.h>

#include "tests/support/test_streams.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace morvelan::cassette {
namespace {

using test_streams::FullSink;
using test_streams::VectorSink;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// The MO start is spelled out in literals and not taken from kMoFraming, so a wrong constant there
// makes the tests fail instead of changing both sides alike.
Bytes leader_and_sync() {
  Bytes out(16, 0x01);
  out.push_back(0x3C);
  out.push_back(0x5A);
  return out;
}

TEST(BlockChecksum, BringsThePayloadSumToZero) {
  struct Case {
    Bytes payload;
    std::uint8_t checksum;
  };
  // The cases cover both ends of the subtraction: an empty payload and one summing to exactly 256
  // must both give 0x00, not an overflowed 0x100, while a sum of 1 gives 0xFF.
  const Case cases[] = {
      {{}, 0x00},     {{0x80, 0x80}, 0x00}, {bytes_of("abc"), 0xDA},
      {{0x01}, 0xFF}, {{0xFF}, 0x01},       {Bytes(254, 0xFF), 0xFE},  // 254 * 255 = 0xFD02
  };
  for (const Case& c : cases) {
    EXPECT_EQ(block_checksum(c.payload.data(), c.payload.size()), c.checksum)
        << "payload of " << c.payload.size() << " bytes";
  }
}

TEST(HeaderRecord, UpperCasesCutsAndPads) {
  struct Case {
    std::string base, extension, record;
  };
  // Covers names that fit, names too long for their field, an empty base name, and a dot inside
  // the extension, which is kept as an ordinary character. The last row holds the neighbours of
  // the letter ranges, such as ` and {, which must stay as they are while the z between the braces
  // changes.
  const Case cases[] = {
      {"PROG", "BAS", "PROG    BAS"},
      {"prog", "bas", "PROG    BAS"},
      {"LISTING12", "TEXT", "LISTING1TEX"},
      {"A", "B.C", "A       B.C"},
      {"", "X", "        X  "},
      {"caf\x82", "b", "CAF\x82    B  "},  // only a to z change case
      {"{z}`@", "~", "{Z}`@   ~  "},
  };
  for (const Case& c : cases) {
    const HeaderRecord record = HeaderRecord::make(c.base, c.extension);
    const Bytes expected = [&] {
      Bytes out = bytes_of(c.record);
      // The defaults of make(): type 0x00 for a BASIC program, then the text mode 0xFF twice.
      out.insert(out.end(), {0x00, 0xFF, 0xFF});
      return out;
    }();
    EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), expected)
        << c.base << "." << c.extension;
  }
}

TEST(WriteBlock, FramesEveryKindForBothFamilies) {
  const HeaderRecord prog = HeaderRecord::make("PROG", "BAS");
  const Bytes record(prog.bytes.begin(), prog.bytes.end());
  Bytes to_header = record;
  // The six zeros lengthen the payload without changing its sum, so the two header cases differ in
  // checksum only by the kind and length byte that TO adds.
  to_header.resize(20, 0x00);
  const Bytes mo_start = leader_and_sync();
  Bytes to_start(10, 0xFF);
  to_start.insert(to_start.end(), {0x01, 0x3C});
  struct Case {
    const char* what;
    Family family;
    BlockKind kind;
    Bytes payload;
    std::uint8_t length_byte;
    std::uint8_t checksum;
  };
  // Length bytes and checksums are literals worked out apart from the code. The PROG.BAS record
  // sums to 0x48C: MO gives 0x100 - 0x8C = 0x74, TO gives 0x00 + 0x14 + 0x8C = 0xA0. The sizes sit
  // around the point where the MO length byte wraps: 253 bytes give 0xFF and 254 give 0x00.
  const Case cases[] = {
      {"MO header", Family::mo, BlockKind::header, record, 0x10, 0x74},
      {"MO full data", Family::mo, BlockKind::data, Bytes(254, 0x41), 0x00, 0x82},
      {"MO 253 bytes", Family::mo, BlockKind::data, Bytes(253, 0x41), 0xFF, 0xC3},
      {"MO 1 byte", Family::mo, BlockKind::data, Bytes(1, 0x41), 0x03, 0xBF},
      {"MO sum of 256", Family::mo, BlockKind::data, {0x80, 0x80}, 0x04, 0x00},
      {"MO end", Family::mo, BlockKind::end, {}, 0x02, 0x00},
      // TO: kind + length byte + payload, modulo 256.
      {"TO header", Family::to, BlockKind::header, to_header, 0x14, 0xA0},
      {"TO full data", Family::to, BlockKind::data, Bytes(255, 0x41), 0xFF, 0xBF},
      {"TO 254 bytes", Family::to, BlockKind::data, Bytes(254, 0x41), 0xFE, 0x7D},
      {"TO 1 byte", Family::to, BlockKind::data, Bytes(1, 0x41), 0x01, 0x43},
      {"TO sum wrapping to 0", Family::to, BlockKind::data, {0xFC, 0x01}, 0x02, 0x00},
      {"TO sum of 255", Family::to, BlockKind::data, {0xFB, 0x01}, 0x02, 0xFF},
      {"TO end", Family::to, BlockKind::end, {}, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    VectorSink sink;
    // Stops the test on a refused write, as comparing the bytes of a partial block would say
    // nothing useful.
    ASSERT_TRUE(write_block(sink, c.kind, c.payload.data(), c.payload.size(), c.family));
    Bytes expected = c.family == Family::mo ? mo_start : to_start;
    expected.push_back(static_cast<std::uint8_t>(c.kind));
    expected.push_back(c.length_byte);
    expected.insert(expected.end(), c.payload.begin(), c.payload.end());
    expected.push_back(c.checksum);
    EXPECT_EQ(sink.bytes, expected) << c.what;
    // The checksum computed on its own must agree with the one framed into the block.
    EXPECT_EQ(block_checksum(c.family, c.kind, c.payload.data(), c.payload.size()), c.checksum)
        << c.what;
    EXPECT_EQ(sink.bytes.size(), framing_of(c.family).overhead() + c.payload.size()) << c.what;
  }
}

TEST(FrameHeaderBlock, PutsTheFamilysHeaderPayload) {
  const HeaderRecord prog = HeaderRecord::make("PROG", "BAS");
  for (const Family family : {Family::mo, Family::to}) {
    Bytes payload(prog.bytes.begin(), prog.bytes.end());
    // Leaves the MO payload at its 14 bytes and adds six zeros for TO, the padding that
    // frame_header_block has to supply by itself.
    payload.resize(framing_of(family).header_payload, 0x00);
    VectorSink expected;
    ASSERT_TRUE(write_block(expected, BlockKind::header, payload.data(), payload.size(), family));
    std::uint8_t block[kMaxBlockSize];
    const std::size_t size = frame_header_block(prog, block, family);
    EXPECT_EQ(Bytes(block, block + size), expected.bytes) << family_name(family);
  }
}

// A block of any payload a length byte can announce fits a buffer of kMaxBlockSize: framed
// into one that ends where that size ends (a heap array, which AddressSanitizer guards) and
// followed by a canary, nothing lands past it.
TEST(FrameBlock, AnyPayloadALengthByteAnnouncesFitsTheLargestBlock) {
  for (const Family family : {Family::mo, Family::to}) {
    // Goes up to 255 for MO too, one byte more than a full MO data block, because a block read
    // from a tape may announce that many.
    for (std::size_t size = 0; size <= kMaxLengthPayload; ++size) {
      SCOPED_TRACE(std::string(family_name(family)) + ", payload " + std::to_string(size));
      const Bytes payload(size, 0xA5);
      constexpr std::size_t kCanary = 32;
      const std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[kMaxBlockSize + kCanary]);
      std::fill(room.get(), room.get() + kMaxBlockSize + kCanary, std::uint8_t{0xEE});
      // This array has no slack, so a write past its end is an error AddressSanitizer can report.
      // The `room` array catches the same overrun in a build without it, through its changed
      // canary bytes.
      const std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[kMaxBlockSize]);
      const std::size_t framed =
          frame_block(BlockKind::data, payload.data(), size, exact.get(), family);
      EXPECT_EQ(framed, framing_of(family).overhead() + size);
      // Asserted before the second framing, so a size over the limit ends the test here.
      ASSERT_LE(framed, kMaxBlockSize);
      EXPECT_EQ(frame_block(BlockKind::data, payload.data(), size, room.get(), family), framed);
      EXPECT_TRUE(std::all_of(room.get() + kMaxBlockSize, room.get() + kMaxBlockSize + kCanary,
                              [](std::uint8_t byte) { return byte == 0xEE; }));
    }
  }
}

TEST(WriteBlock, HeaderOfProgBasIsTheKnownBlock) {
  VectorSink sink;
  const HeaderRecord record = HeaderRecord::make("PROG", "BAS");
  // Passes no family, so this also pins the default to MO.
  ASSERT_TRUE(write_block(sink, BlockKind::header, record.bytes.data(), record.bytes.size()));
  Bytes expected = leader_and_sync();
  expected.insert(expected.end(), {0x00, 0x10, 0x50, 0x52, 0x4F, 0x47, 0x20, 0x20, 0x20, 0x20, 0x42,
                                   0x41, 0x53, 0x00, 0xFF, 0xFF, 0x74});
  EXPECT_EQ(sink.bytes, expected);
}

TEST(WriteBlock, EndBlockIsTheKnownBytes) {
  VectorSink sink;
  // A null payload of size 0 must be accepted: the block then has no payload bytes, and the MO
  // length byte is 0 + 2.
  ASSERT_TRUE(write_block(sink, BlockKind::end, nullptr, 0));
  Bytes expected = leader_and_sync();
  expected.insert(expected.end(), {0xFF, 0x02, 0x00});
  EXPECT_EQ(sink.bytes, expected);
}

TEST(WriteBlock, SaysWhenTheOutputRefusesTheBlock) {
  const std::uint8_t byte = 'x';
  // One payload byte makes an MO block of 21 + 1 = 22 bytes, so a limit of 21 is one byte short
  // and 22 is just enough.
  FullSink full(21);
  EXPECT_FALSE(write_block(full, BlockKind::data, &byte, 1));
  FullSink enough(22);
  EXPECT_TRUE(write_block(enough, BlockKind::data, &byte, 1));
}

TEST(ImageSize, CountsHeaderDataAndEndBlocks) {
  // An empty content still has its header block of 21 + 14 = 35 bytes and its end block of 21.
  EXPECT_EQ(image_size(0), 56u);
  EXPECT_EQ(image_size(1), 56u + 22u);
  EXPECT_EQ(image_size(254), 56u + 275u);
  // One byte past a full block costs a whole new block: 21 bytes of framing and the byte itself.
  EXPECT_EQ(image_size(255), 56u + 275u + 22u);
  // A thousand full blocks and a rest of 7 bytes, which takes 21 + 7 = 28.
  EXPECT_EQ(image_size(254 * 1000 + 7), 56u + 275u * 1000u + 28u);
  // TO: a 35-byte header block, 270-byte full blocks, a 15-byte end block.
  EXPECT_EQ(image_size(0, Family::to), 50u);
  EXPECT_EQ(image_size(1, Family::to), 50u + 16u);
  // TO data blocks hold one byte more than MO ones, so 255 bytes still fit a single block here and
  // the second one starts at 256.
  EXPECT_EQ(image_size(255, Family::to), 50u + 270u);
  EXPECT_EQ(image_size(256, Family::to), 50u + 270u + 16u);
}

}  // namespace
}  // namespace morvelan::cassette
