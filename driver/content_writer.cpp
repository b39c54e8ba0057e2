/*
 * Rewrites a file's data as it streams to a sink. For text, add() drops the leading CR and holds
 * back Ctrl-Z marks, feed() cuts the rest into chunks and decodes them, and put_text() settles
 * line ends before any charset conversion. Raw text skips the marks, the decoder and the charset;
 * data that is not text goes straight to the sink. Line-end state lives on between calls, so one
 * writer serves one file: its pieces in order, then finish() once.
 */
#include "driver/content_writer.h"

#include <cstring>

namespace morvelan::driver {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;

bool single_byte(InputCharset charset) {
  return charset != InputCharset::utf8 && charset != InputCharset::raw;
}

}  // namespace

ContentWriter::ContentWriter(bool text, bool crlf, InputCharset charset)
    : text_(text),
      crlf_(crlf),
      raw_(charset == InputCharset::raw),
      decoded_(new std::uint8_t[cassette::MachineTextDecoder::max_output(kContentChunk)]),
      ends_(new std::uint8_t[2 * cassette::MachineTextDecoder::max_output(kContentChunk)]) {
  // Only a single-byte charset needs this third pass. Its buffer is sized for a full ends_, which
  // is itself doubled because each LF may grow into CR LF.
  if (text_ && single_byte(charset)) {
    charset_ = std::make_unique<platform::Utf8ToCharset>(charset);
    converted_.reset(new std::uint8_t[platform::Utf8ToCharset::max_output(
        2 * cassette::MachineTextDecoder::max_output(kContentChunk))]);
  }
}

ContentWriter::~ContentWriter() = default;

bool ContentWriter::ready() const {
  return !charset_ || charset_->ready();
}

std::uint64_t ContentWriter::replaced() const {
  return charset_ ? charset_->replaced() : 0;
}

// after_cr_ outlives the call, so a CR LF split between two pieces is still one line end: "a" CR,
// then LF "b", gives "a" LF, then "b".
std::size_t ContentWriter::convert_ends(const std::uint8_t* text, std::size_t size,
                                        std::uint8_t* ends) {
  std::size_t written = 0;
  if (!crlf_) {
    // Each CR becomes an LF in place, and the LF of a CR LF goes.
    for (std::size_t i = 0; i < size; ++i) {
      const std::uint8_t byte = text[i];
      if (byte == kLf && after_cr_) {
        after_cr_ = false;
        continue;
      }
      after_cr_ = byte == kCr;
      ends[written++] = after_cr_ ? kLf : byte;
    }
  } else {
    std::size_t i = 0;
    while (i < size) {
      // A run without line ends goes as it is.
      std::size_t end = i;
      while (end < size && text[end] != kCr && text[end] != kLf) ++end;
      if (end > i) {
        std::memcpy(ends + written, text + i, end - i);
        written += end - i;
        after_cr_ = false;
        i = end;
        continue;
      }
      const std::uint8_t byte = text[i++];
      // A CR writes its line end at once, without waiting to see an LF. CR LF LF gives two: the
      // first LF is dropped and clears after_cr_, the second counts.
      const bool ends_line = byte == kCr || !after_cr_;
      after_cr_ = byte == kCr;
      if (!ends_line) continue;  // the LF of a CR LF
      ends[written++] = kCr;
      ends[written++] = kLf;
    }
  }
  // A piece that wrote nothing, such as the lone LF of a split CR LF, leaves last_ as it was.
  if (written != 0) last_ = ends[written - 1];
  return written;
}

bool ContentWriter::put_text(const std::uint8_t* text, std::size_t size, cassette::ByteSink& out) {
  if (size == 0) return true;
  const std::size_t written = convert_ends(text, size, ends_.get());
  if (!charset_) return written == 0 || out.write(ends_.get(), written);
  const std::size_t converted = charset_->convert(ends_.get(), written, converted_.get());
  return converted == 0 || out.write(converted_.get(), converted);
}

bool ContentWriter::add(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                        cassette::CharsetNotes& notes) {
  if (!text_) return size == 0 || out.write(data, size);
  // An empty first piece leaves at_start_ set, so the CR is still looked for in the first byte
  // that comes.
  if (at_start_ && size > 0) {
    at_start_ = false;
    // The machines' own saves put one CR before the text: it stands for no line.
    if (data[0] == kCr) {
      ++data;
      --size;
    }
  }
  if (raw_) return feed(data, size, out, notes);
  // Ctrl-Z marks after the last line end are the text's end: none is written.
  std::uint64_t release = 0;
  // Marks held from earlier pieces come back in release once they prove not to be the end; they go
  // out before the new data to keep the order. Marks still held at finish() are never fed.
  const std::size_t now = marks_.take(data, size, release);
  while (release > 0) {
    const std::size_t some = release < cassette::kEndMarkPiece ? static_cast<std::size_t>(release)
                                                               : cassette::kEndMarkPiece;
    if (!feed(cassette::end_mark_piece(), some, out, notes)) return false;
    release -= some;
  }
  return feed(data, now, out, notes);
}

bool ContentWriter::feed(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                         cassette::CharsetNotes& notes) {
  while (size > 0) {
    // The buffers are sized for kContentChunk input bytes, so larger data must be cut here.
    const std::size_t chunk = size < kContentChunk ? size : kContentChunk;
    if (raw_) {
      if (!put_text(data, chunk, out)) return false;
    } else {
      const std::size_t decoded = decoder_.feed(data, chunk, decoded_.get(), notes);
      if (!put_text(decoded_.get(), decoded, out)) return false;
    }
    data += chunk;
    size -= chunk;
  }
  return true;
}

bool ContentWriter::finish(cassette::ByteSink& out, cassette::CharsetNotes& notes) {
  if (!text_) return true;
  if (!raw_) {
    // The decoder's rest comes first, since it may change last_, which decides whether a line end
    // is missing.
    const std::size_t rest = decoder_.finish(decoded_.get(), notes);
    if (!put_text(decoded_.get(), rest, out)) return false;
  }
  // A last line without its line end gets one, as a text file's last line has.
  if (last_ != -1 && last_ != kLf && last_ != kEndOfText) {
    const std::uint8_t cr = kCr;
    if (!put_text(&cr, 1, out)) return false;
  }
  // The converter is emptied last, after the added line end has passed through it.
  if (charset_) {
    const std::size_t rest = charset_->finish(converted_.get());
    if (rest != 0 && !out.write(converted_.get(), rest)) return false;
  }
  return true;
}

}  // namespace morvelan::driver
