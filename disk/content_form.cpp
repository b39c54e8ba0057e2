/*
 * Converts whole files between tape and disk form, with has_text_form deciding first: a file it
 * refuses comes back as an exact copy either way. Text bound for the disk gains one byte per CR.
 * Text bound for the tape goes through the cassette code's line end conversion, after a CR is put
 * in front of a program that lacks one.
 */
#include "disk/content_form.h"

#include "cassette/block_format.h"
#include "cassette/line_ends.h"

namespace morvelan::disk {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

}  // namespace

bool has_text_form(std::uint8_t kind, std::uint8_t mode) {
  using cassette::HeaderRecord;
  return mode == HeaderRecord::kAsciiMode &&
         (kind == HeaderRecord::kBasicProgram || kind == HeaderRecord::kDataFile);
}

std::size_t tape_text_to_disk(const std::uint8_t* text, std::size_t size, std::uint8_t* out) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < size; ++i) {
    out[written++] = text[i];
    if (text[i] == kCr) out[written++] = kLf;
  }
  return written;
}

std::size_t disk_text_to_tape(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last) {
  return cassette::convert_line_ends(text, size, out, last);
}

std::vector<std::uint8_t> to_disk_form(std::uint8_t kind, std::uint8_t mode,
                                       const std::uint8_t* payload, std::size_t size) {
  if (!has_text_form(kind, mode)) return {payload, payload + size};
  // Twice the size covers text made of CR alone; the resize then cuts it to the bytes written.
  std::vector<std::uint8_t> bytes(2 * size);
  bytes.resize(tape_text_to_disk(payload, size, bytes.data()));
  return bytes;
}

std::vector<std::uint8_t> to_tape_form(std::uint8_t kind, std::uint8_t mode,
                                       const std::uint8_t* bytes, std::size_t size) {
  if (!has_text_form(kind, mode)) return {bytes, bytes + size};
  // The size is tested first because an empty file has no bytes[0]. A leading LF counts as a line
  // end too, since the conversion makes it a CR.
  const bool leading = kind == cassette::HeaderRecord::kBasicProgram &&
                       (size == 0 || (bytes[0] != kCr && bytes[0] != kLf));
  std::vector<std::uint8_t> text(size + 1);
  std::size_t written = 0;
  if (leading) text[written++] = kCr;
  // With no byte before it, an LF that opens the file becomes CR and is not dropped.
  int last = -1;
  written += disk_text_to_tape(bytes, size, text.data() + written, last);
  text.resize(written);
  return text;
}

}  // namespace morvelan::disk
