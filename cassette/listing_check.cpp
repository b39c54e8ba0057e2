#include "cassette/listing_check.h"

#include <cstring>
#include <limits>

namespace morvelan::cassette {

inline void ListingChecker::end_line(ListingFindings& findings) {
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

// The first `byte` in [from, end), or `end`.
const std::uint8_t* find(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
  const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
}

bool is_digit(std::uint8_t byte) {
  return byte >= '0' && byte <= '9';
}

}  // namespace

// The text goes by a line at a time: the line ends (and the TABs, that only matter in a
// string) are found by memchr, and only the line's first bytes, its number, are looked at
// one by one. The quotes are followed only where a TAB or the end of the chunk needs them.
void ListingChecker::feed(const std::uint8_t* text, std::size_t size, ListingFindings& findings) {
  shown_ = findings.shown_per_kind();
  const std::uint8_t* at = text;
  const std::uint8_t* const end = text + size;
  if (size == 0) return;
  if (after_cr_ && *at == '\n') ++at;
  after_cr_ = false;
  // The next CR, LF and TAB from `at` on, looked for again once passed.
  const std::uint8_t* next_cr = find(at, end, '\r');
  const std::uint8_t* next_lf = find(at, end, '\n');
  const std::uint8_t* next_tab = find(at, end, '\t');
  while (at < end) {
    const std::uint8_t* const line_start = at;
    // The number, when the line is still before or in it.
    if (state_ == State::leading_blanks) {
      while (at < end && (*at == ' ' || *at == '\t')) ++at;
      if (at < end && is_digit(*at)) {
        state_ = State::number;
        number_ = static_cast<std::uint64_t>(*at - '0');
        ++at;
      } else if (at < end && *at != '\r' && *at != '\n') {
        state_ = State::no_number;
        ++at;
      }
    }
    if (state_ == State::number) {
      std::uint64_t number = number_;
      // Past kMaxNumberSaturated it stays one above it, without a branch.
      for (; at < end; ++at) {
        const unsigned digit = static_cast<unsigned>(*at) - '0';
        if (digit > 9) break;
        number = number * 10 + digit;
        number = number > kMaxNumberSaturated ? kMaxNumberSaturated + 1 : number;
      }
      number_ = number;
      if (at < end && *at != '\r' && *at != '\n') state_ = State::rest;
    }
    // The rest of the line, to its end or the chunk's.
    if (next_cr < at) next_cr = find(at, end, '\r');
    if (next_lf < at) next_lf = find(at, end, '\n');
    const std::uint8_t* const line_end = next_cr < next_lf ? next_cr : next_lf;
    if (state_ == State::rest) {
      if (next_tab < at) next_tab = find(at, end, '\t');
      if (next_tab < line_end || line_end == end) {
        bool in_string = in_string_;
        for (const std::uint8_t* c = at; c < line_end; ++c) {
          if (*c == '"') {
            in_string = !in_string;
          } else if (*c == '\t' && in_string) {
            tab_in_string_ = true;
          }
        }
        in_string_ = in_string;
      }
    }
    const auto taken = static_cast<std::uint64_t>(line_end - line_start);
    length_ = length_ + taken < kMaxNumberSaturated + 1 ? length_ + taken : kMaxNumberSaturated + 1;
    at = line_end;
    if (at == end) break;
    end_line(findings);
    if (*at == '\r') {
      ++at;
      if (at == end) {
        after_cr_ = true;
      } else if (*at == '\n') {
        ++at;
      }
    } else {
      ++at;
    }
  }
}

void ListingChecker::finish(ListingFindings& findings) {
  shown_ = findings.shown_per_kind();
  if (length_ != 0) end_line(findings);
}

}  // namespace morvelan::cassette
