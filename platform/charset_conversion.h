// Texts written in another character set than UTF-8, made UTF-8 before anything reads them.
//
// The character sets offered are those of the editors of the machines' users: Latin-1,
// Windows-1252 and the PC's code pages 850 and 437, all one byte per character, so that a
// chunk converts on its own whatever its size. `raw` stands for no conversion at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "text/charset_names.h"

namespace morvelan::platform {

using text::InputCharset;

// Converts a text in one of the single-byte character sets to UTF-8, chunk by chunk.
class CharsetToUtf8 {
 public:
  // `charset` is latin1, cp1252, cp850 or cp437.
  explicit CharsetToUtf8(InputCharset charset);
  ~CharsetToUtf8();
  CharsetToUtf8(const CharsetToUtf8&) = delete;
  CharsetToUtf8& operator=(const CharsetToUtf8&) = delete;

  // False when the system cannot convert from this character set at all.
  bool ready() const;

  // The room `out` needs for a chunk of `size` bytes.
  static constexpr std::size_t max_output(std::size_t size) { return 3 * size; }

  // Converts the chunk into `out` and sets `written`. False at a byte that the character
  // set does not define (`written` then counts what came before it); invalid_offset() is
  // that byte's offset from the start of the whole text.
  bool convert(const std::uint8_t* text, std::size_t size, std::uint8_t* out, std::size_t& written);
  std::uint64_t invalid_offset() const { return invalid_offset_; }

 private:
  struct System;
  std::unique_ptr<System> system_;
  std::uint64_t offset_ = 0;  // of the next chunk
  std::uint64_t invalid_offset_ = 0;
};

// Converts UTF-8 text (the decoder's, always well-formed) to one of the single-byte
// character sets, chunk by chunk: a character may be split between chunks. A character
// that the character set lacks becomes '?' and is counted.
class Utf8ToCharset {
 public:
  // `charset` is latin1, cp1252, cp850 or cp437.
  explicit Utf8ToCharset(InputCharset charset);
  ~Utf8ToCharset();
  Utf8ToCharset(const Utf8ToCharset&) = delete;
  Utf8ToCharset& operator=(const Utf8ToCharset&) = delete;

  bool ready() const;

  // The room `out` needs for a chunk of `size` bytes (and for finish()).
  static constexpr std::size_t max_output(std::size_t size) { return size + 4; }

  // Returns the number of bytes written.
  std::size_t convert(const std::uint8_t* text, std::size_t size, std::uint8_t* out);
  // A character cut short by the end of the text becomes '?'.
  std::size_t finish(std::uint8_t* out);

  std::uint64_t replaced() const { return replaced_; }

 private:
  // Converts whole characters only; written by each system.
  std::size_t convert_whole(const std::uint8_t* text, std::size_t size, std::uint8_t* out);

  struct System;
  std::unique_ptr<System> system_;
  std::uint8_t pending_[4] = {};
  unsigned pending_size_ = 0;
  unsigned pending_needed_ = 0;
  std::uint64_t replaced_ = 0;
};

}  // namespace morvelan::platform
