#include "driver/program_packing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "cassette/end_marks.h"
#include "cassette/image_packer.h"
#include "cassette/listing_check.h"
#include "cassette/machine_charset.h"
#include "driver/messages.h"
#include "driver/naming.h"
#include "driver/stream_output.h"
#include "platform/worker_thread.h"

namespace morvelan::driver {
namespace {

constexpr std::size_t kReadSize = 64 * 1024;
// Past this many findings of one kind in one FILE, the rest are only counted.
constexpr std::uint64_t kShownPerKind = 5;
// Of the others, at most this many are named in the summary, in a line of kLineWidth
// characters ("morvelan: FILE: warning: 12 more: ", the names, ", and 3 others").
constexpr std::uint64_t kNamedPerKind = 16;
constexpr std::size_t kLineWidth = 79;
constexpr std::size_t kPrefix = 30;  // "morvelan: ", ": warning: ", "12 more: "
constexpr std::size_t kOthers = 16;  // ", and 123 others"
// Room for every kind of the encoder's notes (CharsetNote::Kind), counted by kind.
constexpr std::size_t kCharsetKinds = 8;

// The buffers of every pass, allocated once: a run of many small FILEs reuses them.
struct Buffers {
  std::unique_ptr<std::uint8_t[]> utf8{
      new std::uint8_t[platform::CharsetToUtf8::max_output(kReadSize)]};
  // Two, so that a piece is checked beside the encoding of the next one.
  static constexpr std::size_t kMachineSize =
      cassette::MachineTextEncoder::max_output(platform::CharsetToUtf8::max_output(kReadSize));
  std::unique_ptr<std::uint8_t[]> machine[2] = {
      std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kMachineSize]),
      std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kMachineSize])};
  platform::WorkerThread checks;
};

Buffers& buffers() {
  static Buffers the_buffers;
  return the_buffers;
}

std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string utf8_of(char32_t character) {
  std::uint8_t bytes[4];
  const std::size_t size = cassette::put_utf8(character, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// What the encoder and the checker find, said as warnings and errors that name the FILE
// and the place, at most a few of each kind; the others are counted at the end.
class Findings final : public cassette::CharsetNotes, public cassette::ListingFindings {
 public:
  Findings(const std::string& file, cassette::Model model, Diagnostics* diagnostics)
      : file_(file), model_(model), diagnostics_(diagnostics) {}
  // Every finding shown (-v), none only counted.
  void show_all() { all_ = true; }

  void note(const cassette::CharsetNote& note) override {
    using Kind = cassette::CharsetNote::Kind;
    const bool error = cassette::is_error(note.kind);
    if (error) failed_ = true;
    const std::string at = std::to_string(note.line) + ":" + std::to_string(note.column);
    if (!show(static_cast<std::size_t>(note.kind), error)) {
      const std::string what =
          note.kind == Kind::replaced || note.kind == Kind::no_plain_form
              ? format_message(_("%s → %s at %s"), {utf8_of(note.character), note.written, at})
              : format_message(_("at %s"), {at});
      return name_hidden(static_cast<std::size_t>(note.kind), what);
    }
    const std::string place = file_ + ":" + at;
    const std::string code = "U+" + hex(note.character, 4);
    switch (note.kind) {
      case Kind::replaced:
        return warn(place, format_message(_("'%s' (%s) is not shown by the %s, written as '%s'"),
                                          {utf8_of(note.character), code,
                                           cassette::model_name(model_), note.written}));
      case Kind::no_plain_form:
        return warn(place, format_message(_("'%s' (%s) has no plain form, written as '%s'"),
                                          {utf8_of(note.character), code, note.written}));
      case Kind::dropped:
        return warn(place, format_message(_("combining accent %s dropped"), {code}));
      case Kind::invalid_utf8:
        return fail(place, _("not valid UTF-8; for a listing in another charset, see --charset"));
      case Kind::cut_at_end:
        return fail(place, _("the text ends inside a UTF-8 character"));
      case Kind::unknown_sequence:
      case Kind::high_byte:
        return;
    }
  }

  void found(const cassette::ListingFinding& finding) override {
    using cassette::ListingProblem;
    const bool error = cassette::is_error(finding.problem);
    if (error) failed_ = true;
    const std::size_t kind = kCharsetKinds + static_cast<std::size_t>(finding.problem);
    if (!show(kind, error))
      return name_hidden(kind, format_message(_("line %s"), {std::to_string(finding.line)}));
    const std::string place = file_ + ":" + std::to_string(finding.line);
    const std::string value = std::to_string(finding.value);
    switch (finding.problem) {
      case ListingProblem::line_too_long:
        return fail(place, format_message(_("line of %s bytes, longer than 255 (an accented "
                                            "letter counts 3)"),
                                          {value}));
      case ListingProblem::no_line_number:
        return fail(place, _("line without a line number"));
      case ListingProblem::line_number_too_big:
        if (finding.value == UINT32_MAX) return fail(place, _("line number above 63999"));
        return fail(place, format_message(_("line number %s is above 63999"), {value}));
      case ListingProblem::duplicate_line_number:
        return warn(place, format_message(_("line number %s used again; the machine keeps the "
                                            "later line"),
                                          {value}));
      case ListingProblem::out_of_order:
        return warn(place,
                    format_message(_("line %s comes after line %s; the machine sorts the lines"),
                                   {value, std::to_string(finding.previous)}));
      case ListingProblem::tab_in_string:
        return warn(place, _("TAB inside a string; the machine deletes it"));
    }
  }

  // Notes of this kind past the ones shown, only counted.
  void note_unshown(cassette::CharsetNote::Kind kind, std::uint64_t count) {
    const bool error = cassette::is_error(kind);
    if (error) failed_ = true;
    error_kind_[static_cast<std::size_t>(kind)] = error;
    if (diagnostics_ != nullptr) counts_[static_cast<std::size_t>(kind)] += count;
  }

  // Past the ones shown and the few named in the summary, the checker only counts.
  std::uint64_t shown_per_kind() const override {
    return all_ ? UINT64_MAX : kShownPerKind + kNamedPerKind;
  }
  void count_unshown(const cassette::ListingChecker& checker) {
    if (diagnostics_ == nullptr) return;
    const std::uint64_t reported = shown_per_kind();
    for (std::size_t problem = 0; problem < cassette::kListingProblems; ++problem) {
      const std::uint64_t all = checker.count(static_cast<cassette::ListingProblem>(problem));
      if (all > reported) counts_[kCharsetKinds + problem] += all - reported;
    }
  }

  // Says what of each kind was not shown: the first ones named, as many as one line holds,
  // then how many others.
  void summarize() {
    if (diagnostics_ == nullptr || all_) return;
    for (std::size_t kind = 0; kind < kKinds; ++kind) {
      if (counts_[kind] <= kShownPerKind) continue;
      const std::uint64_t hidden = counts_[kind] - kShownPerKind;
      const std::string more = std::to_string(hidden);
      const std::vector<std::string>& named = named_[kind];
      // Every one named when they all fit, else as many as fit beside the count of the rest.
      const std::size_t line = kLineWidth - std::min(kLineWidth, characters(file_) + kPrefix);
      std::size_t shown = 0;
      std::size_t width = 0;
      const auto fit = [&](std::size_t room) {
        shown = 0;
        width = 0;
        while (shown < named.size()) {
          const std::size_t next = width + (shown != 0 ? 2 : 0) + characters(named[shown]);
          if (next > room) break;
          width = next;
          ++shown;
        }
      };
      fit(line);
      if (shown < hidden) fit(line > kOthers ? line - kOthers : 0);
      std::string list;
      for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + named[i];
      std::string text;
      if (shown == 0) {
        text = format_message(P_("%s more like the last one", "%s more like the last one", hidden),
                              {more});
      } else if (shown == hidden) {
        text = format_message(P_("%s more: %s", "%s more: %s", hidden), {more, list});
      } else {
        const std::uint64_t others = hidden - shown;
        text = format_message(P_("%s more: %s", "%s more: %s", hidden), {more, list}) +
               format_message(P_(", and %s other", ", and %s others", others),
                              {std::to_string(others)});
      }
      if (error_kind_[kind]) {
        diagnostics_->file_error(file_, text);
      } else {
        diagnostics_->warning(file_, text);
      }
    }
  }

  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kKinds = kCharsetKinds + 8;

  bool show(std::size_t kind, bool error) {
    error_kind_[kind] = error;
    if (diagnostics_ == nullptr) return false;
    return ++counts_[kind] <= kShownPerKind || all_;
  }
  // A finding past the ones shown, kept to be named in the summary.
  void name_hidden(std::size_t kind, const std::string& what) {
    if (diagnostics_ != nullptr && named_[kind].size() < kNamedPerKind)
      named_[kind].push_back(what);
  }
  static std::size_t characters(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }
  void warn(const std::string& place, const std::string& reason) {
    diagnostics_->warning(place, reason);
  }
  void fail(const std::string& place, const std::string& reason) {
    diagnostics_->file_error(place, reason);
  }

  const std::string& file_;
  cassette::Model model_;
  Diagnostics* diagnostics_;
  bool failed_ = false;
  std::array<std::uint64_t, kKinds> counts_{};
  std::array<bool, kKinds> error_kind_{};
  bool all_ = false;
  std::array<std::vector<std::string>, kKinds> named_{};
};

// A large FILE's listing is checked on a thread of its own, a piece behind the encoder and
// beside the packing. What the encoder notes on a piece and what the check finds in it are
// kept, then said on the main thread in the order of one thread: the notes on each piece,
// then the findings in it. Of each kind, only the first few of a piece can be shown (the
// FILE's first few are among them); the others are counted.
class KeptNotes final : public cassette::CharsetNotes {
 public:
  explicit KeptNotes(std::uint64_t shown) : shown_(shown) {
    kept_.reserve(kCharsetKinds * std::min(shown, kShownPerKind + kNamedPerKind));
  }
  void note(const cassette::CharsetNote& note) override {
    const auto kind = static_cast<std::size_t>(note.kind);
    if (++seen_[kind] <= shown_) kept_.push_back(note);
  }
  void pass_on(Findings& findings) {
    for (const cassette::CharsetNote& note : kept_) findings.note(note);
    for (std::size_t kind = 0; kind < kCharsetKinds; ++kind) {
      if (seen_[kind] > shown_) {
        findings.note_unshown(static_cast<cassette::CharsetNote::Kind>(kind), seen_[kind] - shown_);
      }
    }
    kept_.clear();
    seen_ = {};
  }

 private:
  std::uint64_t shown_;
  std::vector<cassette::CharsetNote> kept_;
  std::array<std::uint64_t, kCharsetKinds> seen_{};
};

// The checker itself counts past the ones it hands on.
class KeptFindings final : public cassette::ListingFindings {
 public:
  explicit KeptFindings(std::uint64_t shown) : shown_(shown) {
    kept_.reserve(cassette::kListingProblems * std::min(shown, kShownPerKind + kNamedPerKind));
  }
  void found(const cassette::ListingFinding& finding) override { kept_.push_back(finding); }
  std::uint64_t shown_per_kind() const override { return shown_; }
  void pass_on(cassette::ListingFindings& findings) {
    for (const cassette::ListingFinding& finding : kept_) findings.found(finding);
    kept_.clear();
  }

 private:
  std::uint64_t shown_;
  std::vector<cassette::ListingFinding> kept_;
};

class CheckBeside {
 public:
  CheckBeside(cassette::ListingChecker& checker, platform::WorkerThread& thread, Findings& findings)
      : checker_(checker),
        thread_(thread),
        findings_(findings),
        notes_(findings.shown_per_kind()),
        kept_(findings.shown_per_kind()) {}
  // Whatever way the packing ends, the thread is done with the piece before it.
  ~CheckBeside() { thread_.wait(); }
  CheckBeside(const CheckBeside&) = delete;
  CheckBeside& operator=(const CheckBeside&) = delete;

  // Where the encoder's notes on a piece go.
  cassette::CharsetNotes& notes() { return notes_; }
  // Says what the check of the piece before found, then the notes on this one, and checks
  // this one (here, when no thread can be had).
  void check(const std::uint8_t* text, std::size_t size) {
    finish_piece();
    notes_.pass_on(findings_);
    text_ = text;
    size_ = size;
    checking_ = thread_.start([this] { checker_.feed(text_, size_, kept_); });
    if (!checking_) checker_.feed(text, size, findings_);
  }
  // Waits for the check of the last piece and says what it found.
  void finish_piece() {
    if (!checking_) return;
    thread_.wait();
    checking_ = false;
    kept_.pass_on(findings_);
  }

 private:
  cassette::ListingChecker& checker_;
  platform::WorkerThread& thread_;
  Findings& findings_;
  KeptNotes notes_;
  KeptFindings kept_;
  const std::uint8_t* text_ = nullptr;
  std::size_t size_ = 0;
  bool checking_ = false;
};

// Counts what goes through to the sink, its own buffers still lent to the packer.
class CountingSink final : public cassette::ByteSink {
 public:
  explicit CountingSink(cassette::ByteSink& out) : out_(out) {}
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    bytes += size;
    return out_.write(data, size);
  }
  [[nodiscard]] bool reserve(std::size_t size, std::uint8_t*& place) override {
    return out_.reserve(size, place);
  }
  [[nodiscard]] bool advance(std::size_t used) override {
    bytes += used;
    return out_.advance(used);
  }
  std::uint64_t bytes = 0;

 private:
  cassette::ByteSink& out_;
};

std::uint64_t blocks_in(std::uint64_t bytes, cassette::Family family) {
  const cassette::Framing& f = cassette::framing_of(family);
  const std::uint64_t fixed = 2 * f.overhead() + f.header_payload;
  if (bytes <= fixed) return 2;
  const std::uint64_t full = f.overhead() + f.data_payload;
  return 2 + (bytes - fixed + full - 1) / full;
}

}  // namespace

bool open_program(const std::string& file, platform::InputFile& input, Diagnostics* diagnostics) {
  if (const platform::Fault fault = open_input(file, input); fault != platform::Fault::none) {
    if (diagnostics != nullptr) diagnostics->file_fault(file, fault);
    return false;
  }
  std::uint64_t size = 0;
  if (input.length(size) != platform::Fault::none || size == 0) {
    if (diagnostics != nullptr) diagnostics->file_error(file, _("empty file, no image written"));
    return false;
  }
  return true;
}

PackOutcome pack_open_program(platform::InputFile& input, const std::string& file,
                              const cassette::HeaderRecord& header, const ProgramSettings& settings,
                              cassette::ByteSink& out, Diagnostics* diagnostics, PackCount* count) {
  using platform::InputCharset;
  Buffers& buffer = buffers();
  const cassette::Family family = cassette::family_of(settings.model);
  CountingSink counted(out);
  cassette::ImagePacker packer(counted, header, family);
  Findings findings(file, settings.model, diagnostics);
  if (settings.all_warnings) findings.show_all();
  std::optional<cassette::ListingChecker> checker;
  if (settings.check) checker.emplace();
  std::optional<cassette::MachineTextEncoder> encoder;
  if (settings.charset != InputCharset::raw) encoder.emplace(settings.model);
  std::optional<platform::CharsetToUtf8> to_utf8;
  if (settings.charset != InputCharset::raw && settings.charset != InputCharset::utf8) {
    to_utf8.emplace(settings.charset);
    if (!to_utf8->ready()) {
      if (diagnostics != nullptr)
        diagnostics->file_error(file, format_message(_("the system cannot read the charset %s"),
                                                     {platform::charset_name(settings.charset)}));
      return PackOutcome::input_failed;
    }
  }

  if (!packer.begin()) return PackOutcome::output_failed;
  std::uint64_t size = 0;
  (void)input.length(size);
  // The check of a large FILE beside the packing, over the encoder's output.
  std::optional<CheckBeside> beside;
  if (checker && encoder && size >= settings.check_beside_from)
    beside.emplace(*checker, buffer.checks, findings);
  cassette::CharsetNotes& notes = beside ? beside->notes() : findings;
  const auto input_fault = [&](const std::string& reason) {
    if (beside) beside->finish_piece();
    if (diagnostics != nullptr) diagnostics->file_error(file, reason);
    return PackOutcome::input_failed;
  };
  std::uint64_t offset = 0;  // of the piece being converted, in the FILE
  unsigned slot = 0;         // the machine buffer for the next piece
  // As in the interactive run, reading stops once the length the FILE had when it was
  // opened has come, and every byte a read gives is packed. What the file lends (a window
  // of it) goes through the passes a piece at a time, the size their buffers are made for.
  bool stopped = false;
  PackOutcome stop_outcome = PackOutcome::packed;  // why a piece stopped the packing
  // One piece of the FILE's bytes through every pass; false when the packing ends there.
  const auto convert = [&](const std::uint8_t* original, std::size_t piece) {
    const std::uint8_t* text = original;
    std::size_t text_size = piece;
    if (to_utf8) {
      std::size_t written = 0;
      const bool converted = to_utf8->convert(text, piece, buffer.utf8.get(), written);
      if (!converted) {
        const std::uint64_t bad = to_utf8->invalid_offset();
        stop_outcome = input_fault(format_message(_("byte 0x%s at offset %s is no character of %s"),
                                                  {hex(text[bad - offset], 2), std::to_string(bad),
                                                   platform::charset_name(settings.charset)}));
        return false;
      }
      text = buffer.utf8.get();
      text_size = written;
    }
    offset += piece;
    if (encoder) {
      std::uint8_t* machine = buffer.machine[slot].get();
      text_size = encoder->feed(text, text_size, machine, notes);
      text = machine;
    }
    if (beside) {
      // A piece of ASCII is its own machine text: the check then reads the FILE's bytes,
      // which both threads only read, rather than the bytes the encoder has just written.
      const bool whole = !to_utf8 && encoder->copied_whole();
      beside->check(whole ? original : text, text_size);
      slot ^= 1;  // the next piece is encoded while this one is checked
    } else if (checker) {
      checker->feed(text, text_size, findings);
    }
    // Once the FILE has failed, the rest is only read for its other findings. A check
    // beside says what it found in the piece before the packing's fault counts.
    if (!findings.failed() && !packer.add(text, text_size)) {
      if (beside) beside->finish_piece();
      if (!findings.failed()) {
        stop_outcome = PackOutcome::output_failed;
        return false;
      }
    }
    stopped = encoder && encoder->failed();
    return true;
  };
  // Ctrl-Z marks after the last line end are the FILE's end, not a line (raw: every byte).
  std::optional<cassette::EndMarks> marks;
  if (settings.charset != InputCharset::raw) marks.emplace();
  for (std::uint64_t left = size; left > 0 && !stopped;) {
    const std::uint8_t* lent = nullptr;
    std::size_t got = 0;
    // The check may read what was lent last (below): it ends before the file lends more.
    if (beside) beside->finish_piece();
    if (const platform::Fault fault = input.lend(lent, got); fault != platform::Fault::none) {
      return input_fault(fault_reason(fault));
    }
    if (got == 0) break;
    left -= got < left ? got : left;
    for (std::size_t at = 0; at < got && !stopped; at += kReadSize) {
      std::size_t piece = got - at < kReadSize ? got - at : kReadSize;
      if (marks) {
        std::uint64_t release = 0;
        piece = marks->take(lent + at, piece, release);
        // Marks held back with text after them: bytes of the text, where they stood.
        while (release > 0 && !stopped) {
          const std::size_t some = release < cassette::kEndMarkPiece
                                       ? static_cast<std::size_t>(release)
                                       : cassette::kEndMarkPiece;
          if (!convert(cassette::end_mark_piece(), some)) return stop_outcome;
          release -= some;
        }
      }
      if (piece > 0 && !stopped && !convert(lent + at, piece)) return stop_outcome;
    }
  }
  if (marks && marks->held() > 0 && settings.note_end_marks && diagnostics != nullptr) {
    diagnostics->note(format_message(
        _("%s: %s Ctrl-Z bytes (0x1A) after the last line end taken as the end of the file"),
        {file, std::to_string(marks->held())}));
  }
  if (beside) beside->finish_piece();
  if (encoder && !encoder->failed()) encoder->finish(findings);
  if (checker && !(encoder && encoder->failed())) checker->finish(findings);
  if (checker) findings.count_unshown(*checker);
  findings.summarize();
  if (findings.failed()) return PackOutcome::input_failed;
  if (!packer.finish()) return PackOutcome::output_failed;
  if (count != nullptr) *count = {counted.bytes, blocks_in(counted.bytes, family)};
  return PackOutcome::packed;
}

PackOutcome pack_program(const std::string& file, const cassette::HeaderRecord& header,
                         const ProgramSettings& settings, cassette::ByteSink& out,
                         Diagnostics* diagnostics, PackCount* count) {
  platform::InputFile input;
  if (!open_program(file, input, diagnostics)) return PackOutcome::input_failed;
  return pack_open_program(input, file, header, settings, out, diagnostics, count);
}

cassette::HeaderRecord program_header(const std::string& file, const std::string* name) {
  // Standard input has no name of its own: STDIN.BAS, unless -n names it.
  const HeaderName header = name != nullptr ? header_name_from_option(*name, file)
                            : file == "-"   ? HeaderName{"STDIN", "BAS"}
                                            : header_name_of_file(file);
  return cassette::HeaderRecord::make(cassette::plain_header_name(header.base),
                                      cassette::plain_header_name(header.extension));
}

bool OutputFile::create(const std::string& name, const platform::InputFile& source,
                        Diagnostics& diagnostics) {
  name_ = name;
  if (const platform::Fault fault = file_.create(name, source); fault != platform::Fault::none) {
    diagnostics.file_fault(name, fault);
    return false;
  }
  return true;
}

void OutputFile::report_sink_fault(Diagnostics& diagnostics) const {
  const platform::Fault fault = sink_.fault();
  if (fault != platform::Fault::none) {
    diagnostics.file_error(name_, sink_.reason());
  } else {
    diagnostics.file_fault(name_, platform::Fault::disk_full);
  }
}

bool OutputFile::commit(Diagnostics& diagnostics) {
  if (const platform::Fault fault = file_.commit(); fault != platform::Fault::none) {
    diagnostics.file_fault(name_, fault);
    return false;
  }
  return true;
}

RunFiles::RunFiles(const std::vector<std::string>& inputs) {
  for (const std::string& input : inputs) {
    Key key;
    if (key_of(input, key)) inputs_.emplace(key, input);
  }
}

bool RunFiles::key_of(const std::string& name, Key& key) {
  platform::FileIdentity identity;
  if (!platform::identify_file(name, identity)) return false;
  key = Key{identity.volume, identity.index_high, identity.index_low};
  return true;
}

bool RunFiles::is_input(const std::string& name) const {
  return input_reached(name) != nullptr;
}

const std::string* RunFiles::input_reached(const std::string& name) const {
  Key key;
  if (!key_of(name, key)) return nullptr;
  const auto input = inputs_.find(key);
  return input == inputs_.end() ? nullptr : &input->second;
}

const std::string* RunFiles::made_from(const std::string& name) const {
  Key key;
  if (!key_of(name, key)) return nullptr;
  const auto earlier = written_.find(key);
  return earlier == written_.end() ? nullptr : &earlier->second;
}

void RunFiles::written(const std::string& output, const std::string& from) {
  Key key;
  if (key_of(output, key)) written_.emplace(key, from);
}

}  // namespace morvelan::driver
