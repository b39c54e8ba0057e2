// The conversion of one listed text file into one cassette image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cassette/block_format.h"
#include "platform/files.h"

namespace morvelan::cassette {

// Line ends made ones that the machine's BASIC reads: a LF directly after a CR is dropped
// (CR LF becomes CR) and any other LF becomes CR; every other byte is copied. `last` is the
// byte before `text` (-1 at the start of a text) and becomes the last byte of `text`.
// Writes at most `size` bytes, but may store up to 32 bytes past them: `out` needs room for
// `size` + kLineEndSlack bytes. Returns the number of bytes written.
constexpr std::size_t kLineEndSlack = 32;
std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last);

// The ways convert_line_ends can go through a text, plainest first: byte by byte, sixteen
// bytes at a time with a byte shuffle (SSSE3), thirty-two at a time (AVX2). Every kernel
// gives the same bytes; the fastest that the processor has is used.
enum class LineEndKernel { bytes, ssse3, avx2 };
LineEndKernel best_line_end_kernel();
std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last, LineEndKernel kernel);

// Packs a text into the blocks of an image, in order: the header block, data blocks of 254
// bytes as soon as they are full, and at `finish` the last data block and the end block.
// The text's line ends are converted as convert_line_ends does, and a text whose last byte
// is not a line end (CR, LF) or an end-of-text mark (0x1A) gets a CR after it.
class ImagePacker {
 public:
  ImagePacker(platform::ByteSink& output, const HeaderRecord& header);
  ImagePacker(const ImagePacker&) = delete;
  ImagePacker& operator=(const ImagePacker&) = delete;

  // The next bytes of the text; a CR LF may be split between two calls.
  void add(const std::uint8_t* text, std::size_t size);
  void finish();

 private:
  // Frames every full block of the content into the output and keeps the rest.
  void write_full_blocks();

  // The content waiting to be framed: up to this many full blocks at a time.
  static constexpr std::size_t kContentBlocks = 256;
  static constexpr std::size_t kContentCapacity = kContentBlocks * kMaxPayload;

  platform::ByteSink& output_;
  std::unique_ptr<std::uint8_t[]> content_;
  std::size_t filled_ = 0;
  int last_ = -1;  // the text's last byte so far, -1 before the first
};

// Converts the file named by one line of the list into base name + ".k7". A name without
// a dot, or with nothing after its first dot, is skipped. A missing or empty file prints
// "Fichier non trouvé" and stops the run (platform::FileNotFoundStop); any other failure
// ends it with the failure report. Either way no partial image is left.
void convert_text_file(const std::string& listed_name);

}  // namespace morvelan::cassette
