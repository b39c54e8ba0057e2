/*
 * Collects content in one block-sized buffer and writes it to the sink as framed blocks. `begin`,
 * then any number of `add` calls, then `finish` must run in that order, sharing the fill count and
 * the last text byte seen.
 */
#include "cassette/image_packer.h"

#include <algorithm>

#include "cassette/line_ends.h"

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;

}  // namespace

// The sink is kept by reference and must outlive the packer.
ImagePacker::ImagePacker(ByteSink& output, const HeaderRecord& header, Family family,
                         PackedContent content)
    : output_(output),
      header_(header),
      family_(family),
      kind_(content),
      block_payload_(framing_of(family).data_payload) {}

PackResult ImagePacker::begin() {
  std::uint8_t block[kMaxBlockSize];
  const std::size_t size = frame_header_block(header_, block, family_);
  if (!output_.write(block, size)) return PackResult::refused(BlockKind::header);
  return {};
}

PackResult ImagePacker::add(const std::uint8_t* text, std::size_t size) {
  while (size > 0) {
    // Each byte of text gives at most one byte of content.
    const std::size_t room = block_payload_ - filled_;
    const std::size_t take = size < room ? size : room;
    if (kind_ == PackedContent::text) {
      // May write fewer bytes than it takes, since CR LF becomes CR, so the block can need another
      // round to fill. `last_` carries a CR over to the next round or call.
      filled_ += convert_line_ends(text, take, content_ + filled_, last_);
    } else {
      std::copy(text, text + take, content_ + filled_);
      filled_ += take;
    }
    text += take;
    size -= take;
    // Writing at once keeps `filled_` below the block size between calls; `finish` relies on that
    // for room for its added CR.
    if (filled_ == block_payload_) {
      const PackResult written = write_full_block();
      if (!written) return written;
    }
  }
  return {};
}

PackResult ImagePacker::write_full_block() {
  if (!write_block(output_, BlockKind::data, content_, filled_, family_)) {
    return PackResult::refused(BlockKind::data);
  }
  filled_ = 0;
  return {};
}

PackResult ImagePacker::finish() {
  // -1 means that no text came, and an empty text gets no CR.
  if (kind_ == PackedContent::text && last_ != -1 && last_ != kCr && last_ != kLf &&
      last_ != kEndOfText) {
    content_[filled_++] = kCr;
    if (filled_ == block_payload_) {
      const PackResult written = write_full_block();
      if (!written) return written;
    }
  }
  // Nothing is written for an empty buffer, so content that fills its blocks exactly gets no empty
  // data block.
  if (filled_ != 0 && !write_block(output_, BlockKind::data, content_, filled_, family_)) {
    return PackResult::refused(BlockKind::data);
  }
  filled_ = 0;
  if (!write_block(output_, BlockKind::end, nullptr, 0, family_)) {
    return PackResult::refused(BlockKind::end);
  }
  return {};
}

}  // namespace morvelan::cassette
