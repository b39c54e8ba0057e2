/*
 * Builds and reads the payload of a tokenized program. The writer keeps its lines sorted in one
 * byte vector with zero links, and fills in links and L only on a copy when the payload is asked
 * for. The reader buffers what it is fed and takes one line per step, waiting without losing its
 * place when bytes are missing; it settles which BASIC the links fit, lists the line through
 * list_line and hands it over. finish must follow the last chunk, since a payload that stops early
 * shows only there.
 */
#include "basic/program_file.h"

#include <algorithm>
#include <cstdlib>

#include "basic/line_listing.h"
#include "basic/line_tokenizer.h"

namespace morvelan::basic {

namespace {

constexpr std::size_t kHeader = 3;     // FF and L
constexpr std::size_t kLineFrame = 5;  // link, number and the final 00
constexpr std::size_t kEndMarker = 2;  // 00 00

void put_word(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

// The offset after the line at `offset` of a well-formed program.
std::size_t line_end(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::size_t i = offset + 4;
  while (bytes[i] != 0) ++i;
  return i + 1;
}

// L for `content` bytes after it.
std::size_t length_field(Basic basic, std::size_t content) {
  return content + (links_are_lengths(basic) ? 1 : 0);
}

}  // namespace

ProgramWriter::ProgramWriter(Basic basic) : basic_(basic), bytes_{kTokenizedMark, 0, 0} {}

// `content` is the bytes after L, the final 00 00 included. BASIC 128 and 512 can hold 65534, as L
// counts one more. For the MO's BASIC 1.0 the address is the tighter bound: $25A4 + content - 2
// must not pass $FFFF, which gives 55901.
bool ProgramWriter::fits(std::size_t content) const {
  if (length_field(basic_, content) > 0xFFFF) return false;
  // BASIC 1.0's last link is the address of the end of program.
  return links_are_lengths(basic_) || program_start(basic_) + content - kEndMarker <= 0xFFFF;
}

std::size_t ProgramWriter::find(std::uint16_t number, bool& same) const {
  std::size_t offset = kHeader;
  same = false;
  while (offset < bytes_.size()) {
    const auto at = static_cast<std::uint16_t>(bytes_[offset + 2] << 8 | bytes_[offset + 3]);
    if (at >= number) {
      same = at == number;
      return offset;
    }
    offset = line_end(bytes_, offset);
  }
  return offset;
}

bool ProgramWriter::add_line(std::uint16_t number, const std::uint8_t* bytes, std::size_t size) {
  bool same = false;
  const std::size_t offset =
      !last_number_ || *last_number_ < number ? bytes_.size() : find(number, same);
  const std::size_t old_size = same ? line_end(bytes_, offset) - offset : 0;
  const std::size_t content = bytes_.size() - kHeader - old_size + kLineFrame + size + kEndMarker;
  // Tested before anything changes, so that a refusal leaves the old line of the same number in
  // place.
  if (!fits(content)) return false;
  std::uint8_t frame[4] = {0, 0, static_cast<std::uint8_t>(number >> 8),
                           static_cast<std::uint8_t>(number)};
  // Each call may move the bytes, so the next one starts from the iterator just returned. The link
  // stays 0 until payload writes it.
  const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto after = bytes_.erase(at, at + static_cast<std::ptrdiff_t>(old_size));
  const auto inserted = bytes_.insert(after, frame, frame + 4);
  const auto body = bytes_.insert(inserted + 4, bytes, bytes + size);
  bytes_.insert(body + static_cast<std::ptrdiff_t>(size), std::uint8_t{0});
  if (!same) ++lines_;
  if (!last_number_ || *last_number_ < number) last_number_ = number;
  return true;
}

void ProgramWriter::remove_line(std::uint16_t number) {
  bool same = false;
  const std::size_t offset = find(number, same);
  if (!same) return;
  const auto at = bytes_.begin() + static_cast<std::ptrdiff_t>(offset);
  bytes_.erase(at, at + static_cast<std::ptrdiff_t>(line_end(bytes_, offset) - offset));
  --lines_;
  // Lines can only be walked forwards, so losing the highest one means a walk from the start. The
  // last line met has the highest number; with none left, the next add_line appends.
  if (last_number_ == number) {
    last_number_.reset();
    for (std::size_t i = kHeader; i < bytes_.size(); i = line_end(bytes_, i)) {
      last_number_ = static_cast<std::uint16_t>(bytes_[i + 2] << 8 | bytes_[i + 3]);
    }
  }
}

const std::vector<std::uint8_t>& ProgramWriter::payload() {
  payload_ = bytes_;
  payload_.push_back(0);
  payload_.push_back(0);
  const std::size_t content = payload_.size() - kHeader;
  put_word(payload_, 1, length_field(basic_, content));
  // A line of one byte takes 6 bytes, from offset 3 to 9. Its link is 6 for BASIC 128 and $25A4 +
  // 9 - 3 = $25AA for the MO's BASIC 1.0; if it is the only line, L is 9 or 8.
  for (std::size_t offset = kHeader; offset < bytes_.size();) {
    const std::size_t next = line_end(bytes_, offset);
    put_word(payload_, offset,
             links_are_lengths(basic_) ? next - offset : program_start(basic_) + next - kHeader);
    offset = next;
  }
  return payload_;
}

ProgramReader::ProgramReader(cassette::Family family, std::optional<Basic> basic)
    : family_(family), basic_(basic), given_basic_(basic.has_value()) {}

void ProgramReader::feed(const std::uint8_t* data, std::size_t size, ProgramLines& lines,
                         Notes& notes) {
  if (state_ == State::stopped) return;
  // Held: FF, L and as many bytes as L may count; the rest is only counted.
  std::size_t i = 0;
  while (i < size) {
    const std::size_t wanted = buffer_.size() < kHeader ? kHeader - buffer_.size()
                               : buffer_.size() < kHeader + length_
                                   ? kHeader + length_ - buffer_.size()
                                   : 0;
    if (wanted == 0) {
      total_ += size - i;
      break;
    }
    const std::size_t taken = std::min(wanted, size - i);
    buffer_.insert(buffer_.end(), data + i, data + i + taken);
    total_ += taken;
    i += taken;
    if (buffer_.size() == kHeader) length_ = word(1);
  }
  run(false, lines, notes);
}

void ProgramReader::finish(ProgramLines& lines, Notes& notes) {
  if (state_ == State::stopped) return;
  run(true, lines, notes);
  if (state_ == State::stopped) return;
  // Must come before the test for a cut, which this state would pass too: L is used up and exactly
  // one byte, a 00, is left where a link should start.
  if (state_ != State::ended && last_number_ && buffer_.size() == total_ &&
      buffer_.size() == limit() && buffer_.size() == position_ + 1 && buffer_[position_] == 0) {
    // The last line took the first 00 of the end of program for its own.
    fault(NoteKind::line_without_end, last_offset_, last_number_, 0, notes);
    return;
  }
  if (state_ != State::ended) {
    // The payload ends before the end of program.
    const bool in_line = position_ + 4 <= buffer_.size();
    fault(NoteKind::cut, position_,
          in_line ? std::optional<std::uint16_t>(word(position_ + 2)) : std::nullopt, 0, notes);
    return;
  }
  // An empty program ends at offset 5. L = 3 gives 5 + 1 == 3 + 3 and means links by length; L =
  // 2, or another value, gives BASIC 1.0.
  if (!basic_) {
    // No line: L alone tells the two kinds of program apart.
    basic_ = end_ + 1 == kHeader + length_
                 ? (family_ == cassette::Family::mo ? Basic::basic_128 : Basic::basic_512)
                 : basic_1_0_of(family_);
  }
  const std::size_t extent = limit();
  // L counts bytes past the end of program. If some of them came, the zero link cut them off, and
  // only those within L are reported; if none came, L itself is too large.
  if (end_ < extent) {
    if (total_ > end_) {
      fault(NoteKind::zero_link_before_end, end_ - kEndMarker, std::nullopt,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(total_, extent) - end_), notes);
    } else {
      fault(NoteKind::length_too_large, end_, std::nullopt, length_, notes);
    }
    return;
  }
  if (total_ > end_) {
    Note note{};
    note.kind = NoteKind::data_after_end;
    note.after_line = last_number_;
    note.offset = end_;
    note.value = static_cast<std::uint32_t>(std::min<std::uint64_t>(total_ - end_, UINT32_MAX));
    notes.note(note);
  }
  state_ = State::stopped;
}

void ProgramReader::run(bool at_end, ProgramLines& lines, Notes& notes) {
  while (state_ != State::stopped && state_ != State::ended) {
    if (step(at_end, lines, notes) != Step::done) return;
  }
}

// The test for L = 0 matters because 0 - 1 would put the limit at offset 2, inside the header.
std::size_t ProgramReader::limit() const {
  // Until the BASIC is known, as much as either kind of L may count.
  if (basic_ && links_are_lengths(*basic_)) return kHeader + (length_ == 0 ? 0 : length_ - 1);
  return kHeader + length_;
}

// After `done`, the bytes below `end` are in buffer_ and may be read. With a limit of 10 and `end`
// 11, ten bytes fed means wait, since the payload may stop there and be merely cut; an eleventh
// byte proves that L is too small.
ProgramReader::Step ProgramReader::need(std::size_t end, Notes& notes) {
  if (end <= limit() && end <= total_) return Step::done;
  if (end > limit() && total_ > limit()) {
    const bool in_line = position_ + 4 <= buffer_.size();
    fault(NoteKind::length_too_small, position_,
          in_line ? std::optional<std::uint16_t>(word(position_ + 2)) : std::nullopt, length_,
          notes);
    return Step::stop;
  }
  return Step::wait;
}

void ProgramReader::fault(NoteKind kind, std::size_t offset, std::optional<std::uint16_t> number,
                          std::uint32_t value, Notes& notes) {
  Note note{};
  note.kind = kind;
  note.line_number = number;
  note.after_line = last_number_;
  note.offset = offset;
  note.value = value;
  notes.note(note);
  failed_ = true;
  state_ = State::stopped;
}

// For a 6-byte line, a link of 6 means lengths, while $25AA gives the start $25A4 at distance 0.
// Between the two TO starts the nearer wins: $6600 is 11 from $65F5 and 33 from $6621, hence the
// TO7. A start that is near but not exact leaves the links untrusted.
void ProgramReader::detect(std::uint16_t link, std::size_t line_size, Notes& notes) {
  if (link == line_size) {
    basic_ = family_ == cassette::Family::mo ? Basic::basic_128 : Basic::basic_512;
    trusted_links_ = true;
    return;
  }
  // The address the first line would have: the program's start.
  const long start = static_cast<long>(link) - static_cast<long>(line_size);
  std::optional<Basic> nearest;
  long distance = 0;
  for (const Basic candidate : {Basic::mo_1_0, Basic::to7_1_0, Basic::to8_1_0}) {
    if (family_of(candidate) != family_) continue;
    const long from = std::labs(start - program_start(candidate));
    if (!nearest || from < distance) {
      nearest = candidate;
      distance = from;
    }
  }
  // "Near": within the longest line there can be.
  if (nearest && distance <= static_cast<long>(kMaxTokenizedLine + kLineFrame)) {
    basic_ = nearest;
    trusted_links_ = distance == 0;
    return;
  }
  basic_ = basic_1_0_of(family_);
  Note note{};
  note.kind = NoteKind::links_match_no_start;
  note.line_number = word(position_ + 2);
  note.offset = position_;
  note.value = link;
  notes.note(note);
}

// The inverse of exact_link. An address too far below the program's start wraps to a huge offset,
// which step turns down by comparing it with `next`.
std::size_t ProgramReader::linked_next(std::size_t offset, std::uint16_t link) const {
  if (links_are_lengths(*basic_)) return offset + link;
  return static_cast<std::size_t>(link) + kHeader - program_start(*basic_);
}

std::uint16_t ProgramReader::exact_link(std::size_t offset, std::size_t next) const {
  if (links_are_lengths(*basic_)) return static_cast<std::uint16_t>(next - offset);
  return static_cast<std::uint16_t>(program_start(*basic_) + next - kHeader);
}

// Say the first line, linked to $25AA, lost its 00: the next line starts at 8 instead of 9 and,
// with 6 bytes, ends at 14. An exact link would be $25AF, but it still says $25B0, hence the shift
// of 1. The answer waits while more bytes could decide it; at the end of the payload it is no.
ProgramReader::Step ProgramReader::follows_missing_end(std::size_t next, bool at_end,
                                                       bool& confirmed) const {
  confirmed = false;
  const std::size_t held = buffer_.size();
  const auto wait_or_not = [&] { return at_end ? Step::done : Step::wait; };
  if (next + 4 > held) return next + 4 > limit() ? Step::done : wait_or_not();
  const std::uint16_t link = word(next);
  std::size_t i = next + 4;
  while (i < held && buffer_[i] != 0) ++i;
  if (i >= held) return i >= limit() ? Step::done : wait_or_not();
  // An address counts the missing byte; a length does not.
  const int shift = links_are_lengths(*basic_) ? 0 : 1;
  confirmed = link != 0 && link == static_cast<std::uint16_t>(exact_link(next, i + 1) + shift);
  return Step::done;
}

// position_ moves only once a line has been handed over, so after a wait the same line is read
// again from its link. A BASIC found by detect is kept meanwhile, so its warning is not repeated.
ProgramReader::Step ProgramReader::step(bool at_end, ProgramLines& lines, Notes& notes) {
  if (state_ == State::header) {
    if (total_ < 1) return Step::wait;
    if (buffer_[0] == kProtectedMark) {
      protected_ = true;
      fault(NoteKind::protected_program, 0, std::nullopt, 0, notes);
      return Step::stop;
    }
    if (buffer_[0] != kTokenizedMark) {
      fault(NoteKind::not_a_program, 0, std::nullopt, buffer_[0], notes);
      return Step::stop;
    }
    if (total_ < kHeader) return Step::wait;
    state_ = State::lines;
  }
  const std::size_t at = position_;
  Step ready = need(at + 2, notes);
  if (ready != Step::done) return ready;
  const std::uint16_t link = word(at);
  if (link == 0) {
    end_ = at + kEndMarker;
    state_ = State::ended;
    return Step::done;
  }
  ready = need(at + 4, notes);
  if (ready != Step::done) return ready;
  const std::uint16_t number = word(at + 2);
  std::size_t zero = at + 4;
  for (;;) {
    ready = need(zero + 1, notes);
    if (ready != Step::done) return ready;
    if (buffer_[zero] == 0) break;
    ++zero;
  }
  const std::size_t next = zero + 1;
  if (!basic_) {
    detect(link, next - at, notes);
  } else if (given_basic_ && lines_read_ == 0) {
    trusted_links_ = link == exact_link(at, next);
  }
  // BASIC 128's L counts one byte less of lines: the line must still be within it.
  ready = need(next, notes);
  if (ready != Step::done) return ready;
  if (trusted_links_ && link != exact_link(at, next)) {
    // A link that was right until here and now says the line ends before its 00: the 00
    // is missing if a line starts where it should have stood, linked as the lines after a
    // missing byte are.
    const std::size_t linked = linked_next(at, link);
    bool missing_end = false;
    if (linked > at + 4 && linked < next) {
      ready = follows_missing_end(linked - 1, at_end, missing_end);
      if (ready != Step::done) return ready;
    }
    if (missing_end) {
      fault(NoteKind::line_without_end, at, number, 0, notes);
      return Step::stop;
    }
    // A mismatch without such a line is just a wrong link, and from then on mismatches prove
    // nothing.
    trusted_links_ = false;
  }
  if (number > kMaxLineNumber) {
    fault(NoteKind::line_number_too_big, at, number, number, notes);
    return Step::stop;
  }
  if (last_number_ && number <= *last_number_) {
    fault(NoteKind::line_number_not_above, at, number, number, notes);
    return Step::stop;
  }
  text_.clear();
  // Moves list_line's notes from offsets within the line to offsets in the payload: for the first
  // line, at 3, byte 2 becomes 3 + 4 + 2 = 9.
  struct Placed : Notes {
    Notes& to;
    std::size_t base;
    std::optional<std::uint16_t> after;
    Placed(Notes& to_notes, std::size_t at_base, std::optional<std::uint16_t> after_line)
        : to(to_notes), base(at_base), after(after_line) {}
    void note(const Note& note) override {
      Note placed = note;
      placed.offset += base;
      placed.after_line = after;
      to.note(placed);
    }
  } placed(notes, at + 4, last_number_);
  // list_line has already sent its note through `placed`, so the state is set directly; calling
  // fault would report twice.
  if (!list_line(*basic_, number, buffer_.data() + at + 4, zero - at - 4, text_, placed)) {
    failed_ = true;
    state_ = State::stopped;
    return Step::stop;
  }
  lines.line({number, buffer_.data() + at + 4, zero - at - 4, at, text_});
  ++lines_read_;
  last_offset_ = at;
  last_number_ = number;
  position_ = next;
  return Step::done;
}

}  // namespace morvelan::basic
