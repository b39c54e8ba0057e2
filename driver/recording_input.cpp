/*
 * Turns the sound of a recording into tape bytes and remembers where in the recording those bytes
 * were heard. Reading drives everything: the tape reader takes the file's sound and calls back as
 * blocks are read or lost. The callbacks note each block's place and, where one seems missing,
 * queue a small damaged block (a mark) to slip into the bytes. Two counts run side by side, the
 * tape reader's own bytes and the bytes with marks added; places are looked up by the second. The
 * copy at the end checks the tape while writing the same bytes to a sink.
 */
#include "driver/recording_input.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "cassette/tape_reader.h"
#include "driver/messages.h"
#include "driver/tape_listing.h"

namespace morvelan::driver {

namespace {

using cassette::SoundError;
using cassette::WavError;

// What the WAV reader's errors say of the file, translated (the library's own names).
std::string wav_error_text(WavError error) {
  switch (error) {
    // Neither value describes the format, so both fall through to the general text below.
    // report_read_fault deals with read_failed before it calls here.
    case WavError::none:
    case WavError::read_failed:
      break;
    case WavError::not_riff:
      return _("not a WAV file (no RIFF WAVE header)");
    case WavError::header_cut_short:
      return _("a WAV file whose header is cut short");
    case WavError::no_format:
      return _("a WAV file with its sound before its format");
    case WavError::format_cut_short:
      return _("a WAV file whose format chunk is cut short");
    case WavError::unsupported_format:
      return _("a WAV file of a kind of samples other than PCM or float");
    case WavError::unsupported_bits:
      return _("a WAV file of a sample size other than 8, 16, 24 or 32 bits");
    case WavError::no_channels:
      return _("a WAV file of 0 channels");
    case WavError::too_many_channels:
      return _("a WAV file of more than two channels");
    case WavError::zero_rate:
      return _("a WAV file of a sample rate of 0");
    case WavError::rate_out_of_range:
      return _("a WAV file of a sample rate outside 11,025 to 192,000 Hz");
    case WavError::odd_sizes:
      return _("a WAV file whose frame size does not match its channels and sample size");
    case WavError::no_data:
      return _("a WAV file with no sound (no data chunk)");
  }
  return _("a WAV file that could not be read");
}

std::string block_word(std::uint8_t kind) {
  // The kind is a raw byte that may match no enumerator, so there is no default: such a value goes
  // on to the hexadecimal form, 10 giving 0x0A.
  switch (static_cast<cassette::BlockKind>(kind)) {
    case cassette::BlockKind::header:
      return _("header block");
    case cassette::BlockKind::data:
      return _("data block");
    case cassette::BlockKind::end:
      return _("end block");
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(kind));
  return format_message(_("block of kind %s"), {hex});
}

// The figure without its sign, which the message adds: a speed of 0.987 gives 98.7.
std::string percent(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", speed * 100);
  return text;
}

}  // namespace

cassette::SoundOptions sound_options_of(const Options& options) {
  cassette::SoundOptions sound;
  // With no model given, the family keeps its SoundOptions default, so that the default of
  // options.model is not taken for a choice.
  if (options.model_given) sound.family = cassette::family_of(options.model);
  sound.channel = options.channel;
  return sound;
}

// The caller keeps the file here and must let it outlive this object. Members are initialised in
// the order the class declares them, so file_ has to stay before source_, and source_ before
// tape_.
RecordingInput::RecordingInput(platform::InputFile& file, const std::string& name,
                               const Options& options, Diagnostics& diagnostics)
    : file_(file),
      name_(name),
      diagnostics_(diagnostics),
      verbose_(options.verbose),
      source_(file_),
      tape_(source_, sound_options_of(options), this),
      marked_(*this) {}

// `file` must not be null: it is dereferenced for the other constructor before this body runs.
RecordingInput::RecordingInput(std::unique_ptr<platform::InputFile> file, const std::string& name,
                               const Options& options, Diagnostics& diagnostics)
    : RecordingInput(*file, name, options, diagnostics) {
  // The file read is the one owned from now on: moving the pointer leaves it where it is.
  owned_ = std::move(file);
}

RecordingInput::~RecordingInput() = default;

// Merges two streams: the tape reader's bytes, held in chunk_, and the marks, each due once raw_
// reaches its `at`. raw_ counts only the tape reader's bytes, so giving out a mark does not move
// it.
bool RecordingInput::MarkedTape::read(std::uint8_t* buffer, std::size_t capacity,
                                      std::size_t& got) {
  got = 0;
  std::deque<Mark>& marks = owner_.marks_;
  while (got < capacity) {
    if (!marks.empty() && marks.front().at <= raw_) {
      const Mark& mark = marks.front();
      // A mark may be larger than the room left; mark_at_ keeps how much of it was given, and the
      // next call goes on from there.
      const std::size_t n = std::min(mark.size - mark_at_, capacity - got);
      std::copy_n(mark.bytes.data() + mark_at_, n, buffer + got);
      got += n;
      mark_at_ += n;
      if (mark_at_ == mark.size) {
        marks.pop_front();
        mark_at_ = 0;
      }
      continue;
    }
    if (begin_ == end_) {
      // The tape is read again only when nothing has been gathered yet, so a failed read never
      // hides bytes already copied: they were returned by an earlier call.
      if (ended_ || got > 0) break;
      std::size_t n = 0;
      // This read runs on_block and on_loss, which may add marks. They are queued before the loop
      // hands out the chunk's bytes, so each can still go in at its position.
      ok_ = owner_.tape_.read(chunk_.data(), chunk_.size(), n);
      begin_ = 0;
      end_ = ok_ ? n : 0;
      if (!ok_) return false;
      if (n == 0) {
        // The loop goes round once more after the end, so that marks queued by the last read are
        // given before the stream stops.
        ended_ = true;
        if (owner_.summary().cut_short)
          owner_.diagnostics_.warning(
              owner_.name_, _("the recording ends before its sound does, as its header says: "
                              "read as far as it goes"));
      }
      continue;
    }
    std::uint64_t n = std::min<std::uint64_t>(end_ - begin_, capacity - got);
    // Stops the copy where the next mark is due. With raw_ at 100, 50 bytes left in the chunk and
    // a mark at 120, 20 bytes go out, then the mark, then the other 30. The difference cannot be 0
    // or wrap, since a mark due by now was taken above.
    if (!marks.empty()) n = std::min<std::uint64_t>(n, marks.front().at - raw_);
    std::copy_n(chunk_.data() + begin_, n, buffer + got);
    begin_ += static_cast<std::size_t>(n);
    got += static_cast<std::size_t>(n);
    raw_ += n;
  }
  return ok_;
}

void RecordingInput::add(std::uint64_t size, std::uint64_t frame, std::uint64_t end_frame,
                         bool lost) {
  // Only the latest kMaxEntries places are kept, which bounds memory on a long recording; place()
  // answers for older offsets with the start of the oldest one left.
  if (entries_.size() == kMaxEntries) entries_.pop_front();
  entries_.push_back({marked_size_, marked_size_ + size, frame, end_frame, lost});
  marked_size_ += size;
}

// Queues a damaged block for sound that left no bytes of its own. It takes room in marked_size_
// through add() but not in raw_size_, which must go on matching what the tape reader delivers.
void RecordingInput::mark_loss(cassette::Family family, std::uint8_t kind, std::uint64_t frame) {
  cassette::SoundLoss empty;
  empty.bytes_read = 2;
  empty.block.family = family;
  empty.block.kind = kind;
  empty.block.length = family == cassette::Family::mo ? 2 : 0;
  Mark mark;
  mark.at = raw_size_;
  mark.size = cassette::frame_lost_block(empty, mark.bytes.data());
  add(mark.size, frame, frame, true);
  marks_.push_back(mark);
}

// Finds a block lost without trace by the silence it leaves. Pauses are compared only with others
// of the same sort: after a header or after data, before data or before an end block. The first
// pause of a sort only sets its reference.
void RecordingInput::check_gap(const cassette::SoundBlock& block) {
  const auto kind = static_cast<cassette::BlockKind>(block.kind);
  const bool inside = kind == cassette::BlockKind::data || kind == cassette::BlockKind::end;
  // The test on the frames also keeps the unsigned subtraction below from wrapping.
  if (after_file_block_ && inside && block.start > after_frame_) {
    double& shortest = shortest_[after_header_ ? 0 : 1][kind == cassette::BlockKind::end ? 1 : 0];
    const double pause = cassette::sound_seconds(block.start - after_frame_, summary().format.rate);
    // The shortest block there is, an empty one, as the family plays it.
    const cassette::Framing& framing = cassette::framing_of(block.family);
    const double byte_seconds = block.family == cassette::Family::mo ? 8 * 833e-6 : 11.0 / 900;
    const double empty_block = static_cast<double>(framing.overhead()) * byte_seconds / block.speed;
    // A pause must exceed the shortest by 0.8 of an empty block. For an mo block at speed 1, if
    // the overhead were 20 bytes, that is 0.8 * 20 * 6.664 ms, about 107 ms. A higher speed
    // shortens the block and so lowers the limit.
    if (shortest >= 0 && pause > shortest + 0.8 * empty_block) {
      mark_loss(block.family, static_cast<std::uint8_t>(cassette::BlockKind::data), after_frame_);
    } else if (shortest < 0 || pause < shortest) {
      shortest = pause;
    }
  }
  // After an end block the next pause is not judged, as it lies between files.
  after_file_block_ = kind == cassette::BlockKind::header || kind == cassette::BlockKind::data;
  after_header_ = kind == cassette::BlockKind::header;
  after_frame_ = block.end;
}

void RecordingInput::on_block(const cassette::SoundBlock& block) {
  // Has to come before raw_size_ grows, so that a mark for a missing block lands ahead of this
  // one.
  check_gap(block);
  std::uint8_t framed[cassette::kMaxBlockSize];
  const std::size_t size = cassette::frame_read_block(block, framed);
  raw_size_ += size;
  add(size, block.start, block.end, false);
  if (verbose_)
    say_block(block,
              format_message(_("%s, speed %s %%"), {block_word(block.kind), percent(block.speed)}));
  if (observer_ != nullptr) observer_->on_block(block);
}

void RecordingInput::on_loss(const cassette::SoundLoss& loss) {
  std::uint8_t framed[cassette::kMaxBlockSize];
  const std::size_t size = cassette::frame_lost_block(loss, framed);
  // A size of 0 means the loss gave no framed bytes, so a mark stands in for it, as a data block
  // when not even its kind was read.
  if (size != 0) {
    raw_size_ += size;
    add(size, loss.block.start, loss.block.end, true);
  } else {
    mark_loss(loss.block.family,
              loss.bytes_read >= 1 ? loss.block.kind
                                   : static_cast<std::uint8_t>(cassette::BlockKind::data),
              loss.block.end);
  }
  // The pause after a known loss is not judged, or the same loss could be marked twice.
  after_file_block_ = false;
  if (verbose_) {
    const std::string what =
        loss.bytes_read >= 1 ? block_word(loss.block.kind) : std::string(_("block"));
    say_block(loss.block,
              format_message(_("%s, sound lost at %s"), {what, place_of(loss.block.end)}));
  }
  if (observer_ != nullptr) observer_->on_loss(loss);
}

void RecordingInput::say_block(const cassette::SoundBlock& block, const std::string& what) {
  // The family and channel are said once, ahead of the first block or loss told.
  if (!told_family_) {
    told_family_ = true;
    const char* family = cassette::family_name(block.family);
    if (summary().format.channels < 2)
      diagnostics_.note(format_message(_("%s: a tape for the %s machines"), {name_, family}));
    else
      diagnostics_.note(format_message(
          _("%s: a tape for the %s machines, read from the %s channel"),
          {name_, family,
           block.channel == cassette::SoundChannel::right ? _("right") : _("left")}));
  }
  diagnostics_.note(format_message(_("%s: %s: %s"), {name_, place_of(block.start), what}));
}

std::string RecordingInput::place_of(std::uint64_t frame) const {
  return cassette::sound_place(cassette::sound_seconds(frame, summary().format.rate));
}

// `offset` counts bytes with marks included. The entry sought is the last one beginning at or
// before it: with entries 0 to 20 and 20 to 40, offset 20 falls in the second. A lost block is
// placed where its sound gave out, a good one where it starts.
std::string RecordingInput::place(std::uint64_t offset) const {
  if (entries_.empty()) return place_of(summary().frames);
  auto after = std::upper_bound(entries_.begin(), entries_.end(), offset,
                                [](std::uint64_t at, const Entry& e) { return at < e.begin; });
  if (after == entries_.begin()) return place_of(entries_.front().frame);
  const Entry& entry = *(after - 1);
  if (offset >= entry.end) return place_of(entry.end_frame);
  return place_of(entry.lost ? entry.end_frame : entry.frame);
}

bool RecordingInput::sound_lost_at(std::uint64_t offset) const {
  auto after = std::upper_bound(entries_.begin(), entries_.end(), offset,
                                [](std::uint64_t at, const Entry& e) { return at < e.begin; });
  if (after == entries_.begin()) return false;
  const Entry& entry = *(after - 1);
  // An offset past the last entry still finds that entry, hence the test of its end.
  return entry.lost && offset < entry.end;
}

void RecordingInput::report_read_fault(const std::string& name, Diagnostics& diagnostics) const {
  const cassette::RecordingSummary& s = summary();
  // Tested first, because this fault lies in the rate and not in the WAV reader's errors, whose
  // text would say nothing of it.
  if (s.sound == SoundError::rate_too_low_for_to) {
    diagnostics.file_error(
        name,
        format_message(_("a recording at %s Hz cannot hold the TO machines' tone of 6300 Hz "
                         "(%s Hz at least)"),
                       {std::to_string(s.format.rate), std::to_string(cassette::kMinToRate)}));
  } else if (s.wav == WavError::read_failed) {
    diagnostics.file_fault(name, source_.fault());
  } else {
    diagnostics.file_error(name, wav_error_text(s.wav));
  }
}

namespace {

// Every byte read from the recording's tape copied into the output as well.
class CopyingSource final : public cassette::ByteSource {
 public:
  CopyingSource(cassette::ByteSource& from, cassette::ByteSink& to) : from_(from), to_(to) {}

  [[nodiscard]] bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    if (!from_.read(buffer, capacity, got)) return false;
    // Bytes are written before the tape check sees them, so damaged ones reach the output too. A
    // refused write looks like a failed read to the caller; sink_failed tells the two apart.
    if (got != 0 && !to_.write(buffer, got)) {
      sink_failed = true;
      got = 0;
      return false;
    }
    bytes += got;
    return true;
  }

  bool sink_failed = false;
  std::uint64_t bytes = 0;

 private:
  cassette::ByteSource& from_;
  cassette::ByteSink& to_;
};

// The faults of the tape as --list says them.
class FaultTeller final : public TapeWalker {
 public:
  FaultTeller(const std::string& name, Diagnostics& diagnostics)
      : name_(name), diagnostics_(diagnostics) {}
  bool wants_data() const override { return false; }

 private:
  void file_ended(const cassette::TapeFile& /*file*/, const cassette::TapeFileEnd& /*end*/,
                  bool /*sound*/) override {}
  void fault_found(const std::string& text) override { diagnostics_.file_error(name_, text); }

  const std::string& name_;
  Diagnostics& diagnostics_;
};

}  // namespace

PackOutcome copy_recording(platform::InputFile& input, const std::string& name,
                           const Options& options, cassette::ByteSink& out,
                           Diagnostics& diagnostics, PackCount* count,
                           cassette::SoundVisitor* observer) {
  RecordingInput recording(input, name, options, diagnostics);
  recording.set_observer(observer);
  CopyingSource copying(recording.bytes(), out);
  FaultTeller teller(name, diagnostics);
  teller.set_input(&recording);
  const cassette::TapeSummary summary = cassette::read_tape(copying, teller);
  // Must precede the read_ok test, or a full sink would be blamed on the recording.
  if (copying.sink_failed) return PackOutcome::output_failed;
  if (!summary.read_ok) {
    recording.report_read_fault(name, diagnostics);
    return PackOutcome::input_failed;
  }
  // When faults were found they have already been told, and the tape is still worth copying, so
  // only a tape with neither files nor faults is refused.
  if (summary.files == 0 && summary.faults == 0) {
    diagnostics.file_error(name, _("no file on the tape"));
    return PackOutcome::input_failed;
  }
  // Said as an error, yet the outcome stays `packed`: the bytes are all in the sink and the caller
  // should keep them.
  if (teller.faults() != 0 || recording.damaged_blocks() != 0)
    diagnostics.file_error(
        name, _("its tape is written with its blocks as they were read, damaged ones too: they "
                "are the best copy there is"));
  if (count != nullptr) {
    count->bytes = copying.bytes;
    count->blocks = recording.summary().blocks + recording.summary().lost_blocks;
  }
  return PackOutcome::packed;
}

}  // namespace morvelan::driver
