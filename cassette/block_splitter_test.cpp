/*
 * Checks that a BlockSplitter gives framed blocks back byte for byte, however the stream is
 * divided between writes, and that it stops for good on a bad byte or a refusing consumer. The
 * helpers frame blocks with the library's own functions, join them into one stream and write that
 * stream in pieces to a splitter whose consumer records what it gets. The recorded blocks are then
 * compared with the originals. Cases run for both families, because leader length, sync mark and
 * length byte depend on the family.
 */
#include "cassette/block_splitter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cassette/image_packer.h"

namespace morvelan::cassette {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Family kFamilies[] = {Family::mo, Family::to};

// Keeps every block it is given; refuses the one numbered `refuse_at`.
class BlockRecord : public BlockConsumer {
 public:
  bool take_block(const std::uint8_t* block, std::size_t size) override {
    if (blocks.size() == refuse_at) return false;
    // The bytes are copied because the pointer may lead into the splitter's own buffer, which the
    // next gathered block overwrites.
    blocks.emplace_back(block, block + size);
    return true;
  }
  std::vector<Bytes> blocks;
  // Compared with the number of blocks already kept, so it counts from 0; no test reaches the
  // default, which therefore refuses nothing.
  std::size_t refuse_at = SIZE_MAX;
};

Bytes framed(Family family, BlockKind kind, std::size_t payload_size, std::uint8_t seed) {
  Bytes payload(payload_size);
  // A step of 7 is coprime with 256, so no value repeats within a payload of up to 255 bytes and a
  // lost or shifted byte shows. Seed 1 gives 1, 8, 15 and so on.
  for (std::size_t i = 0; i < payload_size; ++i)
    payload[i] = static_cast<std::uint8_t>(seed + i * 7);
  Bytes out(kMaxBlockSize);
  // The buffer starts at the largest block size, then shrinks to the size frame_block returns.
  out.resize(frame_block(kind, payload.data(), payload_size, out.data(), family));
  return out;
}

// A tape of every size of block there is: header, full data, short data, one byte, end,
// and a second file after the first.
std::vector<Bytes> sample_blocks(Family family) {
  const Framing& framing = framing_of(family);
  Bytes header(kMaxBlockSize);
  header.resize(frame_header_block(HeaderRecord::make("SPLIT", "BAS"), header.data(), family));
  return {header,
          framed(family, BlockKind::data, framing.data_payload, 1),
          framed(family, BlockKind::data, 100, 2),
          framed(family, BlockKind::data, 1, 3),
          framed(family, BlockKind::end, 0, 0),
          header,
          framed(family, BlockKind::data, framing.data_payload - 1, 4),
          framed(family, BlockKind::end, 0, 0)};
}

Bytes joined(const std::vector<Bytes>& blocks) {
  Bytes all;
  for (const Bytes& b : blocks) all.insert(all.end(), b.begin(), b.end());
  return all;
}

// Writes `stream` cut at `cuts` (ascending offsets).
BlockRecord split(Family family, const Bytes& stream, const std::vector<std::size_t>& cuts,
                  bool* at_end = nullptr) {
  BlockRecord record;
  BlockSplitter splitter(family, record);
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    EXPECT_TRUE(splitter.write(stream.data() + from, cut - from));
    from = cut;
  }
  EXPECT_TRUE(splitter.write(stream.data() + from, stream.size() - from));
  // The splitter counts a block only after the consumer has taken it, so the two counts must
  // agree.
  EXPECT_EQ(splitter.blocks(), record.blocks.size());
  // Read here because the splitter ends with this function, while the record is returned.
  if (at_end != nullptr) *at_end = splitter.at_block_end();
  return record;
}

TEST(BlockSplitter, GivesBackTheBlocksWhereverTheWritesAreCut) {
  for (Family family : kFamilies) {
    const std::vector<Bytes> blocks = sample_blocks(family);
    const Bytes stream = joined(blocks);
    // Both ends are included: a cut at 0 or at the stream's size makes one of the two writes
    // empty, which must succeed and change nothing.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
      SCOPED_TRACE(std::string(family_name(family)) + " cut at " + std::to_string(cut));
      bool at_end = false;
      const BlockRecord record = split(family, stream, {cut}, &at_end);
      ASSERT_EQ(record.blocks, blocks);
      EXPECT_TRUE(at_end);
    }
    // A byte at a time.
    std::vector<std::size_t> every;
    // Cuts at 1 to size - 1 leave the last byte to the final write, so every block has to be
    // gathered in the splitter's buffer.
    for (std::size_t i = 1; i < stream.size(); ++i) every.push_back(i);
    EXPECT_EQ(split(family, stream, every).blocks, blocks) << family_name(family);
  }
}

TEST(BlockSplitter, TellsWhenItHoldsPartOfABlock) {
  for (Family family : kFamilies) {
    const Bytes block = framed(family, BlockKind::data, 10, 5);
    // The three stops are inside the leader, just before the length byte (19 bytes for MO, 13 for
    // TO), when the block's size is still unknown, and one byte short of a size already known.
    for (std::size_t size :
         {std::size_t{1}, framing_of(family).leader_size + 3, block.size() - 1}) {
      SCOPED_TRACE(size);
      BlockRecord record;
      BlockSplitter splitter(family, record);
      EXPECT_TRUE(splitter.write(block.data(), size));
      EXPECT_FALSE(splitter.at_block_end());
      EXPECT_TRUE(record.blocks.empty());
    }
  }
}

TEST(BlockSplitter, TheImagePackerWritesThroughIt) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += std::to_string(i * 10) + " PRINT \"LINE\"\n";
  for (Family family : kFamilies) {
    SCOPED_TRACE(family_name(family));
    BlockRecord record;
    BlockSplitter splitter(family, record);
    ImagePacker packer(splitter, HeaderRecord::make("PACKED", "BAS"), family);
    ASSERT_TRUE(packer.begin());
    ASSERT_TRUE(packer.add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(packer.finish());
    EXPECT_TRUE(splitter.at_block_end());
    // Each LF becomes a CR: the content is as long as the text.
    const std::size_t payload = framing_of(family).data_payload;
    // The division rounds up, and 2 stands for the header and end blocks. The text has 36889
    // bytes: at 254 a block that is 146 data blocks, 148 in all.
    EXPECT_EQ(record.blocks.size(), (text.size() + payload - 1) / payload + 2);
    std::uint64_t bytes = 0;
    for (const Bytes& b : record.blocks) bytes += b.size();
    EXPECT_EQ(bytes, image_size(text.size(), family));
    EXPECT_EQ(record.blocks.front()[framing_of(family).leader_size + 2], 0x00);
    EXPECT_EQ(record.blocks.back(), framed(family, BlockKind::end, 0, 0));
  }
}

// A block copied from a tape keeps its size: an MO length byte 0x01 announces 255 bytes,
// one more than this library puts in a block, and the block is handed on whole.
TEST(BlockSplitter, TakesTheLargestBlockALengthByteAnnounces) {
  for (const Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(family_name(family));
    // For MO the length byte is the payload plus 2, modulo 256: 255 becomes 0x01, and 1 - 2 wraps
    // back to 255.
    const Bytes block = framed(family, BlockKind::data, kMaxLengthPayload, 3);
    BlockRecord record;
    BlockSplitter splitter(family, record);
    EXPECT_TRUE(splitter.write(block.data(), block.size()));
    EXPECT_TRUE(splitter.at_block_end());
    ASSERT_EQ(record.blocks.size(), 1u);
    EXPECT_EQ(record.blocks[0], block);
  }
}

TEST(BlockSplitter, RefusesWhatIsNoBlockOfItsFamily) {
  struct Case {
    const char* what;
    Family family;
    std::size_t at;  // the byte of a data block of 10 bytes that is changed
    std::uint8_t value;
  };
  // Offsets follow the framing: MO has its leader at 0 to 15, sync at 16 and 17, kind at 18; TO
  // has them at 0 to 9, 10 and 11, and 12.
  const Case cases[] = {
      {"MO leader byte", Family::mo, 0, 0xFF}, {"MO last leader byte", Family::mo, 15, 0x00},
      {"MO sync", Family::mo, 17, 0x3C},       {"MO kind", Family::mo, 18, 0x02},
      {"TO leader byte", Family::to, 3, 0x01}, {"TO sync", Family::to, 10, 0x3C},
      {"TO kind", Family::to, 12, 0x5A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = framed(c.family, BlockKind::data, 10, 6);
    block[c.at] = c.value;
    for (bool bytewise : {false, true}) {
      BlockRecord record;
      BlockSplitter splitter(c.family, record);
      bool ok = true;
      if (bytewise) {
        // Bytes after the first are checked in the splitter's buffer, not in the caller's data,
        // and the loop ends at the first refused write.
        for (std::size_t i = 0; i < block.size() && ok; ++i) ok = splitter.write(&block[i], 1);
      } else {
        ok = splitter.write(block.data(), block.size());
      }
      EXPECT_FALSE(ok);
      EXPECT_TRUE(splitter.malformed());
      EXPECT_TRUE(record.blocks.empty());
      // Even a well-formed block is refused now, since the malformed state is never cleared.
      const Bytes sound = framed(c.family, BlockKind::end, 0, 0);
      EXPECT_FALSE(splitter.write(sound.data(), sound.size()));
    }
  }
  // A block of the other family.
  for (Family family : kFamilies) {
    // This block is valid by its own family's framing, so only the family given to the splitter
    // can rule it out.
    const Bytes other =
        framed(family == Family::mo ? Family::to : Family::mo, BlockKind::end, 0, 0);
    BlockRecord record;
    BlockSplitter splitter(family, record);
    EXPECT_FALSE(splitter.write(other.data(), other.size()));
    EXPECT_TRUE(splitter.malformed());
  }
}

TEST(BlockSplitter, StopsWhenTheConsumerRefuses) {
  for (Family family : kFamilies) {
    const std::vector<Bytes> blocks = sample_blocks(family);
    const Bytes stream = joined(blocks);
    // One write of the whole stream hands blocks on straight from the caller's bytes; steps of 7,
    // shorter than any leader, force each block through the buffer.
    for (std::size_t step : {stream.size(), std::size_t{7}}) {
      BlockRecord record;
      // The header and the full data block are taken; the 100-byte data block is refused.
      record.refuse_at = 2;
      BlockSplitter splitter(family, record);
      bool ok = true;
      for (std::size_t at = 0; at < stream.size() && ok; at += step)
        ok = splitter.write(stream.data() + at, std::min(step, stream.size() - at));
      EXPECT_FALSE(ok);
      // A refusal by the consumer is kept apart from malformed bytes, so a caller can tell which
      // of them stopped the writing.
      EXPECT_FALSE(splitter.malformed());
      EXPECT_EQ(record.blocks.size(), 2u);
      EXPECT_FALSE(splitter.write(stream.data(), stream.size()));
      EXPECT_EQ(record.blocks.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace morvelan::cassette
