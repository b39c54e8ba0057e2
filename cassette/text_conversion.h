// The conversion of one listed text file into one cassette image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cassette/block_format.h"
#include "platform/files.h"

namespace morvelan::cassette {

// Packs a text into the blocks of an image, in order: the header block, data blocks of 254
// bytes as soon as they are full, and at `finish` the last data block and the end block.
//
// Line ends are made ones that the machine's BASIC reads: a LF directly after a CR is
// dropped (CR LF becomes CR), any other LF becomes CR, and a text whose last byte is not a
// line end (CR, LF) or an end-of-text mark (0x1A) gets a CR after it. Every other byte is
// kept as it is.
class ImagePacker {
 public:
  ImagePacker(platform::ByteSink& output, const HeaderRecord& header);
  ImagePacker(const ImagePacker&) = delete;
  ImagePacker& operator=(const ImagePacker&) = delete;

  // The next bytes of the text; a CR LF may be split between two calls.
  void add(const std::uint8_t* text, std::size_t size);
  void finish();

 private:
  void put(const std::uint8_t* bytes, std::size_t size);
  void put_byte(std::uint8_t byte);

  platform::ByteSink& output_;
  std::uint8_t block_[kMaxPayload];
  std::size_t filled_ = 0;
  int last_ = -1;  // the text's last byte so far, -1 before the first
};

// Converts the file named by one line of the list into base name + ".k7". A name without
// a dot, or with nothing after its first dot, is skipped. A missing or empty file prints
// "Fichier non trouvé" and stops the run (platform::FileNotFoundStop); any other failure
// ends it with the failure report. Either way no partial image is left.
void convert_text_file(const std::string& listed_name);

}  // namespace morvelan::cassette
