#include "cassette/listing_check.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "cassette/text_scan.h"

namespace morvelan::cassette {

std::string english_reason(const ListingFinding& finding) {
  const std::string value = std::to_string(finding.value);
  switch (finding.problem) {
    case ListingProblem::line_too_long:
      return "line of " + value + " bytes, longer than " + std::to_string(kMaxLineBytes) +
             " (an accented letter counts 3)";
    case ListingProblem::no_line_number:
      return "line without a line number";
    case ListingProblem::line_number_too_big:
      if (finding.value == std::numeric_limits<std::uint32_t>::max()) {
        return "line number above " + std::to_string(kMaxLineNumber);
      }
      return "line number " + value + " is above " + std::to_string(kMaxLineNumber);
    case ListingProblem::duplicate_line_number:
      return "line number " + value + " used again; the machine keeps the later line";
    case ListingProblem::out_of_order:
      return "line " + value + " comes after line " + std::to_string(finding.previous) +
             "; the machine sorts the lines";
    case ListingProblem::tab_in_string:
      return "TAB inside a string; the machine deletes it";
  }
  return {};
}

std::uint64_t ListingChecker::total(bool errors) const {
  std::uint64_t sum = 0;
  for (std::size_t problem = 0; problem < kListingProblems; ++problem) {
    if (is_error(static_cast<ListingProblem>(problem)) == errors) sum += counts_[problem];
  }
  return sum;
}

void ListingChecker::end_line(ListingFindings& findings) {
  if (state_ == State::no_number) {
    report({ListingProblem::no_line_number, line_}, findings);
  } else if (state_ != State::leading_blanks) {  // blank lines are ignored
    const std::uint32_t number = number_ > kMaxNumberSaturated
                                     ? std::numeric_limits<std::uint32_t>::max()
                                     : static_cast<std::uint32_t>(number_);
    if (number_ > kMaxLineNumber) {
      report({ListingProblem::line_number_too_big, line_, number}, findings);
    } else {
      if (seen_[number]) {
        report({ListingProblem::duplicate_line_number, line_, number}, findings);
      } else if (last_number_ >= 0 && static_cast<std::int64_t>(number) < last_number_) {
        report(
            {ListingProblem::out_of_order, line_, number, static_cast<std::uint32_t>(last_number_)},
            findings);
      }
      seen_[number] = true;
      last_number_ = number;
    }
  }
  if (length_ > kMaxLineBytes) {
    const std::uint32_t length = length_ > kMaxNumberSaturated
                                     ? std::numeric_limits<std::uint32_t>::max()
                                     : static_cast<std::uint32_t>(length_);
    report({ListingProblem::line_too_long, line_, length}, findings);
  }
  if (tab_in_string_) report({ListingProblem::tab_in_string, line_}, findings);
  ++line_;
  state_ = State::leading_blanks;
  length_ = 0;
  number_ = 0;
  in_string_ = false;
  tab_in_string_ = false;
}

namespace {

bool is_digit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

// The value of the digits (up to eight) that start `text`, read as one word, and their
// count. None where eight bytes are not there or the word's byte order is not known; the
// caller then reads them one by one.
unsigned leading_digits(const std::uint8_t* text, std::size_t size, std::uint64_t& number) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (size < 8) return 0;
  std::uint64_t word;
  std::memcpy(&word, text, 8);
  // A borrow or a carry only runs towards later bytes, so the bytes before the first that
  // is no digit stay exact: each is its digit's value, and the first other byte shows its
  // high bit in x (below '0') or in x + 0x76 (above '9').
  const std::uint64_t x = word - 0x3030303030303030u;
  const std::uint64_t others = (x | (x + 0x7676767676767676u)) & 0x8080808080808080u;
  const unsigned digits = others == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(others)) / 8;
  if (digits == 0) return 0;
  // The digits moved to the top bytes (leading zeros below them), then paired up thrice.
  std::uint64_t v = x << (8 * (8 - digits));
  v = ((v & 0x0F0F0F0F0F0F0F0Fu) * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
  v = ((v & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
  number = v;
  return digits;
#else
  (void)text;
  (void)size;
  (void)number;
  return 0;
#endif
}

}  // namespace

std::size_t ListingChecker::numbered_lines(const std::uint8_t* text, std::size_t at,
                                           std::size_t size, LookFinder& looks,
                                           ListingFindings& findings) {
  // The state in locals while the lines go by: report() could otherwise reach the members.
  std::uint64_t line = line_;
  std::int64_t last_number = last_number_;
  bool after_cr = after_cr_;
  while (at < size && is_digit(text[at])) {
    std::size_t end = at;
    std::uint64_t number = 0;
    const unsigned digits = leading_digits(text + at, size - at, number);
    end += digits;
    if (digits == 0 || digits == 8) {  // the number may go on
      if (digits == 0) {
        // Nine digits stay below the saturation; a longer number goes on with the check.
        const std::size_t nine_digits = std::min(size, at + 9);
        do {
          number = number * 10 + (text[end] - '0');
          ++end;
        } while (end < nine_digits && is_digit(text[end]));
      }
      for (; end < size && is_digit(text[end]); ++end) {
        if (number <= kMaxNumberSaturated) number = number * 10 + (text[end] - '0');
      }
    }
    // Quotes only matter before a TAB: they are counted up to each TAB found.
    bool in_string = false;
    bool tab_in_string = false;
    std::size_t quotes_from = end;
    for (;;) {
      end = looks.next(end);
      if (end == size) break;
      if (text[end] != '\t') break;
      if (!tab_in_string) {
        in_string ^= (std::count(text + quotes_from, text + end, '"') & 1) != 0;
        quotes_from = end;
        tab_in_string = in_string;
      }
      ++end;
    }
    if (end == size) break;  // the line goes on in the next chunk
    if (number <= kMaxLineNumber && end - at <= kMaxLineBytes && !tab_in_string) {
      // What end_line does for such a line, the rest of the state still that of a new line.
      const auto value = static_cast<std::uint32_t>(number);
      if (seen_[number]) {
        report({ListingProblem::duplicate_line_number, line, value}, findings);
      } else if (static_cast<std::int64_t>(number) < last_number) {
        report({ListingProblem::out_of_order, line, value, static_cast<std::uint32_t>(last_number)},
               findings);
      }
      seen_[number] = true;
      last_number = static_cast<std::int64_t>(number);
      ++line;
    } else {
      line_ = line;
      last_number_ = last_number;
      state_ = State::rest;
      number_ = number;
      length_ = end - at;
      tab_in_string_ = tab_in_string;
      end_line(findings);
      line = line_;
      last_number = last_number_;
    }
    after_cr = false;
    if (text[end] == '\r') {
      if (end + 1 == size) {
        after_cr = true;
      } else if (text[end + 1] == '\n') {
        ++end;
      }
    }
    at = end + 1;
  }
  line_ = line;
  last_number_ = last_number;
  after_cr_ = after_cr;
  return at;
}

void ListingChecker::feed(const std::uint8_t* text, std::size_t size, ListingFindings& findings) {
  shown_ = findings.shown_per_kind();
  LookFinder looks(text, size, kernel_);
  for (std::size_t at = 0; at < size; ++at) {
    // Most lines start with their number and end within the chunk: they are read whole.
    while (state_ == State::leading_blanks && length_ == 0 && is_digit(text[at])) {
      const std::size_t next = numbered_lines(text, at, size, looks, findings);
      if (next == at) break;
      at = next;
      if (at == size) return;
    }
    const std::uint8_t byte = text[at];
    if (byte == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = byte == '\r';
    if (byte == '\r' || byte == '\n') {
      end_line(findings);
      continue;
    }
    if (state_ == State::number && byte >= '0' && byte <= '9') {
      std::uint64_t number = number_;
      std::size_t end = at;
      do {
        if (number <= kMaxNumberSaturated)
          number = number * 10 + static_cast<std::uint64_t>(text[end] - '0');
        ++end;
      } while (end < size && text[end] >= '0' && text[end] <= '9');
      number_ = number;
      length_ = std::min<std::uint64_t>(length_ + (end - at), kMaxNumberSaturated + 1);
      at = end - 1;
      continue;
    }
    if (state_ == State::rest || state_ == State::no_number) {
      // The body of a line, most of any listing: only quotes, TABs (in a numbered line) and
      // the line end matter, found many bytes at a time; the loop keeps them in locals.
      const bool numbered = state_ == State::rest;
      bool in_string = in_string_;
      bool tab_in_string = tab_in_string_;
      std::size_t end = at;
      for (;;) {
        const std::size_t from = end;
        end = looks.next(end);
        if (numbered) in_string ^= (std::count(text + from, text + end, '"') & 1) != 0;
        if (end == size || text[end] != '\t') break;
        tab_in_string |= in_string;
        ++end;
      }
      in_string_ = in_string;
      tab_in_string_ = tab_in_string;
      length_ = std::min<std::uint64_t>(length_ + (end - at), kMaxNumberSaturated + 1);
      after_cr_ = false;
      at = end - 1;  // the loop's step lands on the line end, or past the chunk
      continue;
    }
    if (length_ <= kMaxNumberSaturated) ++length_;
    switch (state_) {
      case State::leading_blanks:
        if (byte >= '0' && byte <= '9') {
          state_ = State::number;
          number_ = static_cast<std::uint64_t>(byte - '0');
        } else if (byte != ' ' && byte != '\t') {
          state_ = State::no_number;
        }
        break;
      case State::number:
        if (byte >= '0' && byte <= '9') {
          if (number_ <= kMaxNumberSaturated)
            number_ = number_ * 10 + static_cast<std::uint64_t>(byte - '0');
          break;
        }
        state_ = State::rest;
        [[fallthrough]];
      case State::rest:
        if (byte == '"') {
          in_string_ = !in_string_;
        } else if (byte == '\t' && in_string_) {
          tab_in_string_ = true;
        }
        break;
      case State::no_number:
        break;
    }
  }
}

void ListingChecker::finish(ListingFindings& findings) {
  shown_ = findings.shown_per_kind();
  if (length_ != 0) end_line(findings);
}

}  // namespace morvelan::cassette
