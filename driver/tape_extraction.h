// --extract: the files of a tape back as files.
//
// An ASCII-mode file becomes text: the machine's character sequences become UTF-8 (or the
// --charset), CR, LF and CR LF each become one LF (CR LF with --crlf), the one CR that the
// machines put before the text is dropped, and a text whose last line has no line end gets
// one. Any other mode is written as the raw bytes of its data. Each file goes through a
// temporary file, renamed onto its name only once the file is whole and every block of it
// sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cassette/byte_stream.h"
#include "cassette/end_marks.h"
#include "cassette/machine_charset.h"
#include "driver/diagnostics.h"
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

  // False when the sink refused the bytes. `past`: how many bytes after the data may be
  // read (never used), as after a payload of the tape reader.
  [[nodiscard]] bool add(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                         cassette::CharsetNotes& notes, std::size_t past = 0);
  [[nodiscard]] bool finish(cassette::ByteSink& out, cassette::CharsetNotes& notes);

  // Characters that the charset lacks, written as '?'.
  std::uint64_t replaced() const;

 private:
  // The text's bytes after the first CR and the held Ctrl-Z marks, through every pass.
  [[nodiscard]] bool feed(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                          cassette::CharsetNotes& notes, std::size_t past);
  // Line ends of the UTF-8 text made LF (or CR LF), then the charset; into `out`.
  [[nodiscard]] bool put_text(const std::uint8_t* text, std::size_t size, cassette::ByteSink& out);
  // The plain bytes at the start of `data` decoded and made LF text in one pass, straight
  // into the sink's room; `data` and `size` moved past them.
  [[nodiscard]] bool put_plain(const std::uint8_t*& data, std::size_t& size, std::size_t past,
                               cassette::ByteSink& out);
  // Into `ends` (room for 2 * size bytes); returns the bytes written.
  std::size_t convert_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* ends);
  // Hands the sink what the plain text put in its room; before any other use of the sink.
  [[nodiscard]] bool release_room(cassette::ByteSink& out);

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
  // Room the sink lends for plain text, kept from one block's payload to the next so that
  // the sink is asked once for many blocks; `room_used_` bytes of it are filled.
  static constexpr std::size_t kRoom = 32 * 1024;
  std::uint8_t* room_ = nullptr;
  std::size_t room_size_ = 0;
  std::size_t room_used_ = 0;
};

// The room the writer needs per call: add() takes at most this many bytes at once.
constexpr std::size_t kContentChunk = 4096;

// --extract: each file of each TAPE into options.directory.
int extract_tapes(const Options& options, Diagnostics& diagnostics);

}  // namespace morvelan::driver
