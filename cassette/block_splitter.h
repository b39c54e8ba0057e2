// An image's bytes cut back into its framed blocks.
//
// Whatever writes an image (the packer frames several blocks per write, and a block may be
// split between two writes) can write to a BlockSplitter instead of a file: it hands each
// whole framed block, leader to checksum, to a consumer, such as the sound encoder or its
// sizing pass. The bytes must be blocks of one family, each with its full leader, as this
// library frames them; anything else is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cassette/block_format.h"
#include "cassette/byte_stream.h"
#include "cassette/machine.h"

namespace morvelan::cassette {

// What takes the blocks, one whole framed block at a time.
class BlockConsumer {
 public:
  virtual ~BlockConsumer() = default;
  // False when the block was refused (the consumer keeps the reason).
  [[nodiscard]] virtual bool take_block(const std::uint8_t* block, std::size_t size) = 0;
};

class BlockSplitter final : public ByteSink {
 public:
  BlockSplitter(Family family, BlockConsumer& consumer);

  // False when the consumer refused a block, or the bytes are no block of the family (see
  // malformed); after that, every write is refused.
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override;

  // True when the bytes written so far end at the end of a block.
  bool at_block_end() const { return filled_ == 0 && !malformed_ && !refused_; }
  // True when the bytes were not a leader, a sync mark and a block kind of the family, or
  // announced a payload larger than any block holds (255 bytes).
  bool malformed() const { return malformed_; }
  std::uint64_t blocks() const { return blocks_; }

 private:
  // The size of the block whose first `filled` bytes are at `block`, or 0 while too few
  // are there to tell; sets malformed_ when they are no block's.
  std::size_t block_size(const std::uint8_t* block, std::size_t filled);

  [[nodiscard]] bool hand_on(const std::uint8_t* block, std::size_t size);

  const Family family_;
  const Framing& framing_;
  BlockConsumer& consumer_;
  std::uint8_t pending_[kMaxBlockSize];  // a block split between writes
  std::size_t filled_ = 0;
  std::uint64_t blocks_ = 0;
  bool malformed_ = false;
  bool refused_ = false;
};

}  // namespace morvelan::cassette
