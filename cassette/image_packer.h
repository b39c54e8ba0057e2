// A text packed into the blocks of one cassette image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cassette/block_format.h"
#include "cassette/byte_stream.h"
#include "cassette/machine.h"

namespace morvelan::cassette {

// What a step of the packer did: every block handed to the sink, or the kind of the block
// whose bytes the sink refused (the sink keeps the reason).
struct PackResult {
  bool ok = true;
  BlockKind block = BlockKind::data;  // the refused block's kind when !ok

  explicit operator bool() const { return ok; }
  static PackResult refused(BlockKind kind) { return {false, kind}; }
};

// Packs a text into the blocks of an image, in order: `begin` writes the header block,
// `add` the data blocks as soon as they are full, and `finish` the last data block and the
// end block. The text's line ends are converted as convert_line_ends does, and a text whose
// last byte is not a line end (CR, LF) or an end-of-text mark (0x1A) gets a CR after it.
// The content is the same for both families; only its cutting into blocks and their
// framing differ. After a step that failed, the packer is not used again.
//
// Content that is no text (machine code, a data file of bytes, a tokenized program, a file
// copied from a tape) is packed as it stands: every byte kept, nothing added at its end.
enum class PackedContent { text, as_stored };

class ImagePacker {
 public:
  ImagePacker(ByteSink& output, const HeaderRecord& header, Family family = Family::mo,
              PackedContent content = PackedContent::text);
  ImagePacker(const ImagePacker&) = delete;
  ImagePacker& operator=(const ImagePacker&) = delete;

  [[nodiscard]] PackResult begin();
  // The next bytes of the text; a CR LF may be split between two calls.
  [[nodiscard]] PackResult add(const std::uint8_t* text, std::size_t size);
  [[nodiscard]] PackResult finish();

 private:
  // Frames the full block of content into a block of its own and writes it.
  [[nodiscard]] PackResult write_full_block();

  ByteSink& output_;
  const HeaderRecord header_;
  const Family family_;
  const PackedContent kind_;
  const std::size_t block_payload_;                // a full data block's payload
  std::uint8_t content_[kToFraming.data_payload];  // the next data block's payload
  std::size_t filled_ = 0;
  int last_ = -1;  // the text's last byte so far, -1 before the first
  // A header of another mode than ASCII (a tokenized program): the content is packed as
  // it is, no line end converted or added.
};

}  // namespace morvelan::cassette
