#include "driver/tape_extraction.h"

#include <cstring>
#include <set>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cassette/end_marks.h"
#include "cassette/plain_text.h"
#include "cassette/tape_reader.h"
#include "driver/file_streams.h"
#include "driver/messages.h"
#include "driver/program_packing.h"
#include "driver/stream_output.h"
#include "driver/tape_listing.h"
#include "platform/files.h"

namespace morvelan::driver {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;

platform::InputCharset platform_charset(InputCharset charset) {
  switch (charset) {
    case InputCharset::latin1:
      return platform::InputCharset::latin1;
    case InputCharset::cp1252:
      return platform::InputCharset::cp1252;
    case InputCharset::cp850:
      return platform::InputCharset::cp850;
    case InputCharset::cp437:
      return platform::InputCharset::cp437;
    case InputCharset::utf8:
      return platform::InputCharset::utf8;
    case InputCharset::raw:
      return platform::InputCharset::raw;
  }
  return platform::InputCharset::utf8;
}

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
  if (text_ && single_byte(charset)) {
    charset_ = std::make_unique<platform::Utf8ToCharset>(platform_charset(charset));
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

std::size_t ContentWriter::convert_ends(const std::uint8_t* text, std::size_t size,
                                        std::uint8_t* ends) {
  std::size_t written = 0;
  std::size_t i = 0;
  if (!crlf_) {
    // Each CR becomes an LF in place, and the LF of a CR LF goes.
    const auto one_byte = [&](std::uint8_t byte) {
      if (byte == kLf && after_cr_) {
        after_cr_ = false;
        return;
      }
      after_cr_ = byte == kCr;
      ends[written++] = after_cr_ ? kLf : byte;
    };
#if defined(__SSE2__)
    // Sixteen bytes at a time when no LF is among them, byte by byte when one is.
    const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
    const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
    for (; i + 16 <= size; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)) != 0) {
        for (std::size_t k = i; k < i + 16; ++k) one_byte(text[k]);
        continue;
      }
      const __m128i is_cr = _mm_cmpeq_epi8(v, cr);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ends + written),
                       _mm_or_si128(_mm_andnot_si128(is_cr, v), _mm_and_si128(is_cr, lf)));
      written += 16;
      after_cr_ = text[i + 15] == kCr;
    }
#endif
    for (; i < size; ++i) one_byte(text[i]);
  } else {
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
      const bool ends_line = byte == kCr || !after_cr_;
      after_cr_ = byte == kCr;
      if (!ends_line) continue;  // the LF of a CR LF
      ends[written++] = kCr;
      ends[written++] = kLf;
    }
  }
  if (written != 0) last_ = ends[written - 1];
  return written;
}

bool ContentWriter::put_text(const std::uint8_t* text, std::size_t size, cassette::ByteSink& out) {
  if (!release_room(out)) return false;
  if (size == 0) return true;
  if (!charset_) {
    // Straight into the sink's own room.
    std::uint8_t* place = nullptr;
    if (!out.reserve(2 * size, place)) return false;
    return out.advance(convert_ends(text, size, place));
  }
  const std::size_t written = convert_ends(text, size, ends_.get());
  const std::size_t converted = charset_->convert(ends_.get(), written, converted_.get());
  return converted == 0 || out.write(converted_.get(), converted);
}

bool ContentWriter::release_room(cassette::ByteSink& out) {
  if (room_ == nullptr) return true;
  room_ = nullptr;
  const std::size_t used = room_used_;
  room_used_ = 0;
  return out.advance(used);
}

bool ContentWriter::put_plain(const std::uint8_t*& data, std::size_t& size, std::size_t past,
                              cassette::ByteSink& out) {
  const std::size_t need = cassette::plain_to_lf_room(size);
  if (room_ == nullptr || room_size_ - room_used_ < need) {
    if (!release_room(out)) return false;
    const std::size_t want = need > kRoom ? need : kRoom;
    std::uint8_t* place = nullptr;
    if (!out.reserve(want, place)) return false;
    room_ = place;
    room_size_ = want;
  }
  std::uint8_t* const place = room_ + room_used_;
  cassette::PlainText text;
  text.out_after_cr = after_cr_;
  text.place_after_cr = decoder_.after_cr();
  cassette::plain_to_lf(data, size, place, text, past);
  if (text.taken != 0) {
    decoder_.pass_plain(text.taken, text.line_ends, text.ended, text.since_end,
                        text.place_after_cr);
    after_cr_ = text.out_after_cr;
    data += text.taken;
    size -= text.taken;
  }
  if (text.written != 0) last_ = place[text.written - 1];
  room_used_ += text.written;
  return true;
}

bool ContentWriter::add(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                        cassette::CharsetNotes& notes, std::size_t past) {
  if (!text_) return size == 0 || out.write(data, size);
  if (at_start_ && size > 0) {
    at_start_ = false;
    // The machines' own saves put one CR before the text: it stands for no line.
    if (data[0] == kCr) {
      ++data;
      --size;
    }
  }
  if (raw_) return feed(data, size, out, notes, past);
  // Ctrl-Z marks after the last line end are the text's end: none is written.
  std::uint64_t release = 0;
  const std::size_t now = marks_.take(data, size, release);
  while (release > 0) {
    const std::size_t some = release < cassette::kEndMarkPiece ? static_cast<std::size_t>(release)
                                                               : cassette::kEndMarkPiece;
    if (!feed(cassette::end_mark_piece(), some, out, notes, 0)) return false;
    release -= some;
  }
  return feed(data, now, out, notes, past + (size - now));
}

bool ContentWriter::feed(const std::uint8_t* data, std::size_t size, cassette::ByteSink& out,
                         cassette::CharsetNotes& notes, std::size_t past) {
  while (size > 0) {
    // Plain text to LF lines, the common case, in one pass; what stops it goes the long way.
    if (!raw_ && !crlf_ && !charset_ && !decoder_.holds_sequence()) {
      const std::size_t chunk = size < kContentChunk ? size : kContentChunk;
      std::size_t rest = chunk;
      if (!put_plain(data, rest, size - chunk + past, out)) return false;
      size -= chunk - rest;
      if (rest == 0) continue;  // all of it plain: on with the next chunk
    }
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
  if (!release_room(out)) return false;
  if (!raw_) {
    const std::size_t rest = decoder_.finish(decoded_.get(), notes);
    if (!put_text(decoded_.get(), rest, out)) return false;
  }
  // A last line without its line end gets one, as a text file's last line has.
  if (last_ != -1 && last_ != kLf && last_ != kEndOfText) {
    const std::uint8_t cr = kCr;
    if (!put_text(&cr, 1, out)) return false;
  }
  if (charset_) {
    const std::size_t rest = charset_->finish(converted_.get());
    if (rest != 0 && !out.write(converted_.get(), rest)) return false;
  }
  return true;
}

namespace {

std::string hex(std::uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kDigits[(value >> 4) & 0xF];
  text += kDigits[value & 0xF];
  return text;
}

// The decoder's notes as warnings at FILE:LINE:COLUMN of the extracted file.
class NoteWarnings final : public cassette::CharsetNotes {
 public:
  NoteWarnings(const std::string& path, Diagnostics& diagnostics)
      : path_(path), diagnostics_(diagnostics) {}

  void note(const cassette::CharsetNote& note) override {
    std::string reason;
    if (note.kind == cassette::CharsetNote::Kind::unknown_sequence)
      reason = format_message(
          _("a 0x16 sequence that no machine holds (0x16 %s), kept as \\x16 escapes"),
          {hex(note.character)});
    else
      reason = format_message(_("byte %s beyond ASCII, kept as \\x escape"), {hex(note.character)});
    diagnostics_.warning(
        path_ + ":" + std::to_string(note.line) + ":" + std::to_string(note.column), reason);
  }

 private:
  const std::string& path_;
  Diagnostics& diagnostics_;
};

// Case folded, for the names of one run that a file system without case would take as one.
std::string folded(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// One file being extracted.
struct Extraction {
  std::string path;
  platform::ImageFile image;
  ImageSink sink{image};
  ContentWriter writer;
  NoteWarnings notes;
  bool failed = false;

  Extraction(std::string at, bool text, const Options& options, Diagnostics& diagnostics)
      : path(std::move(at)),
        writer(text, options.crlf, options.charset),
        notes(path, diagnostics) {}
};

class Extractor final : public TapeWalker {
 public:
  Extractor(const std::string& tape, const platform::InputFile& tape_file, const Options& options,
            Diagnostics& diagnostics, std::set<std::string>& written, const RunFiles& run_files)
      : tape_(tape),
        tape_file_(tape_file),
        options_(options),
        diagnostics_(diagnostics),
        written_(written),
        run_files_(run_files) {}

 private:
  void file_started(const cassette::TapeFile& file) override {
    const std::string name = extracted_name(file.header);
    std::string path = options_.directory.empty() ? name : options_.directory + "/" + name;
    if (written_.count(folded(path)) != 0) {
      diagnostics_.file_error(
          path, _("a file of this name was already extracted by this run; not replaced"));
      return;
    }
    // Whatever name or link reaches it, a TAPE of this run is never replaced.
    if (const std::string* input = run_files_.input_reached(path)) {
      diagnostics_.file_error(
          path, format_message(_("it is the TAPE %s of this run: not replaced"), {*input}));
      return;
    }
    if (!may_write(path)) return;
    const bool text = file.header.mode() == cassette::HeaderRecord::kAsciiMode;
    current_ = std::make_unique<Extraction>(std::move(path), text, options_, diagnostics_);
    if (!current_->writer.ready()) {
      diagnostics_.file_error(current_->path, _("the system cannot convert to this charset"));
      current_.reset();
      return;
    }
    if (const platform::Fault fault =
            current_->image.create(current_->path, tape_file_, options_.force);
        fault != platform::Fault::none) {
      diagnostics_.file_fault(current_->path, fault);
      current_.reset();
    }
  }

  // The content goes on as one stream, whatever blocks it came in.
  bool joins_data() const override { return true; }

  void data(const std::uint8_t* payload, std::size_t size) override {
    if (!current_ || current_->failed) return;
    if (!current_->writer.add(payload, size, current_->sink, current_->notes,
                              cassette::kPayloadSlack))
      current_->failed = true;
  }

  void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd& /*end*/,
                  bool sound) override {
    const std::unique_ptr<Extraction> done = std::move(current_);
    if (!done) return;
    if (!sound) {
      diagnostics_.file_error(done->path,
                              _("not extracted: the tape's blocks of this file are broken"));
      return;
    }
    if (!done->failed && !done->writer.finish(done->sink, done->notes)) done->failed = true;
    if (done->failed) {
      if (done->sink.fault() != platform::Fault::none) {
        diagnostics_.file_error(done->path, done->sink.reason());
      } else {
        diagnostics_.file_fault(done->path, done->sink.fault());
      }
      return;
    }
    if (const platform::Fault fault = done->image.commit(); fault != platform::Fault::none) {
      diagnostics_.file_fault(done->path, fault);
      return;
    }
    written_.insert(folded(done->path));
    if (done->writer.replaced() != 0)
      diagnostics_.warning(
          done->path, format_message(_("characters that the charset lacks, written as '?': %s"),
                                     {std::to_string(done->writer.replaced())}));
    const bool text = file.header.mode() == cassette::HeaderRecord::kAsciiMode;
    if (!text && !options_.quiet)
      diagnostics_.note(done->path + ": " + _("not text: written as the raw bytes of its data"));
    if (options_.verbose)
      diagnostics_.note(format_message(_("%s: %s extracted to %s"),
                                       {tape_, extracted_name(file.header), done->path}));
  }

  void fault_found(const std::string& text) override { diagnostics_.file_error(tape_, text); }

  // Whether `path` may be written: without -f, only when no entry stands there (a dangling
  // link is one), said when one does. A folder that cannot be searched is said once, by its
  // name.
  bool may_write(const std::string& path) {
    bool taken = false;
    const platform::Fault fault = platform::look_up_name(path, taken);
    if (fault != platform::Fault::none) {
      if (!folder_failed_) diagnostics_.file_fault(folder(), fault);
      folder_failed_ = true;
      return false;
    }
    if (taken && !options_.force) {
      diagnostics_.file_error(path, _("file exists (use -f to replace it)"));
      return false;
    }
    return true;
  }

  std::string folder() const { return options_.directory.empty() ? "." : options_.directory; }

  const std::string& tape_;
  // The extracted files are never readable by users who cannot read the tape.
  const platform::InputFile& tape_file_;
  const Options& options_;
  Diagnostics& diagnostics_;
  std::set<std::string>& written_;
  const RunFiles& run_files_;
  std::unique_ptr<Extraction> current_;
  bool folder_failed_ = false;
};

}  // namespace

int extract_tapes(const Options& options, Diagnostics& diagnostics) {
  // The directory once, before any tape: not one message per file.
  if (!options.directory.empty()) {
    if (const platform::Fault fault = platform::check_directory(options.directory);
        fault != platform::Fault::none) {
      diagnostics.file_fault(options.directory, fault);
      return diagnostics.exit_status();
    }
  }
  std::set<std::string> written;
  // Every TAPE known before anything is written.
  const RunFiles run_files(options.operands);
  for (const std::string& tape : options.operands) {
    platform::InputFile file;
    if (const platform::Fault fault = open_input(tape, file); fault != platform::Fault::none) {
      diagnostics.file_fault(tape, fault);
      continue;
    }
    Extractor extractor(tape, file, options, diagnostics, written, run_files);
    if (std::uint64_t size = 0; file.length(size) == platform::Fault::none)
      extractor.set_tape_size(size);
    InputSource source(file);
    const cassette::TapeSummary summary = cassette::read_tape(source, extractor);
    if (!summary.read_ok) {
      diagnostics.file_fault(tape, source.fault());
    } else if (summary.files == 0 && summary.faults == 0) {
      diagnostics.file_error(tape, _("no file on the tape"));
    }
  }
  return diagnostics.exit_status();
}

}  // namespace morvelan::driver
