// The content of a file read from a tape, made the bytes of its extracted file.
//
// An ASCII-mode file becomes text: the machine's character sequences become UTF-8 (or the
// --charset), CR, LF and CR LF each become one LF (CR LF with --crlf), the one CR that the
// machines put before the text is dropped, and a text whose last line has no line end gets
// one; Ctrl-Z marks after the last line end (a DOS editor's end of file) are not written.
// Any other mode is written as the raw bytes of its data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cassette/byte_stream.h"
#include "cassette/end_marks.h"
#include "cassette/machine_charset.h"
#include "driver/options.h"
#include "platform/charset_conversion.h"

namespace morvelan::driver {

// Turns the data of one file into the bytes of its extracted file, chunk by chunk.
class ContentWriter {
 public:
  // `text`: an ASCII-mode file. `charset`: utf8 (none), raw (the machine's bytes kept), or
  // one of the single-byte sets.
  ContentWriter(bool text, bool crlf, InputCharset charset);
  ~ContentWriter();
  ContentWriter(const ContentWriter&) = delete;
  ContentWriter& operator=(const ContentWriter&) = delete;

  // False when the system cannot convert to the charset.
  bool ready() const;

  // False when the sink refused the bytes.
  [[nodiscard]] bool add(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                         cassette::CharsetNotes& notes);
  [[nodiscard]] bool finish(cassette::ByteSink& out, cassette::CharsetNotes& notes);

  // Characters that the charset lacks, written as '?'.
  std::uint64_t replaced() const;

 private:
  // The text's bytes after the first CR and the held Ctrl-Z marks, through every pass.
  [[nodiscard]] bool feed(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                          cassette::CharsetNotes& notes);
  // Line ends of the UTF-8 text made LF (or CR LF), then the charset; into `out`.
  [[nodiscard]] bool put_text(const std::uint8_t* text, std::size_t size, cassette::ByteSink& out);
  // Into `ends` (room for 2 * size bytes); returns the bytes written.
  std::size_t convert_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* ends);

  const bool text_;
  const bool crlf_;
  const bool raw_;
  cassette::MachineTextDecoder decoder_;
  cassette::EndMarks marks_;  // Ctrl-Z marks after a line end, held back
  std::unique_ptr<platform::Utf8ToCharset> charset_;
  bool at_start_ = true;
  bool after_cr_ = false;
  int last_ = -1;  // the last byte of the text written, -1 before any
  std::unique_ptr<std::uint8_t[]> decoded_;
  std::unique_ptr<std::uint8_t[]> ends_;
  std::unique_ptr<std::uint8_t[]> converted_;
};

// The room the writer needs per call: add() takes at most this many bytes at once.
constexpr std::size_t kContentChunk = 4096;

}  // namespace morvelan::driver
