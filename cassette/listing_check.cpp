#include "cassette/listing_check.h"

#include <limits>

namespace morvelan::cassette {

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

void ListingChecker::feed(const std::uint8_t* text, std::size_t size, ListingFindings& findings) {
  shown_ = findings.shown_per_kind();
  for (std::size_t at = 0; at < size; ++at) {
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
