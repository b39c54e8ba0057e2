// Checks a listing, as the machine's bytes that will be packed, for the lines that the
// machines' BASIC would refuse on LOAD (errors: the LOAD stops there and every later line
// is lost) or take otherwise than written (warnings).
//
// A line ends at CR, at LF, or at CR LF (one end); a last line without an end is a line
// too. Blank lines (nothing, or only blanks and TABs) are ignored, as the machines do.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvelan::cassette {

// The longest line the machines take whole, its line end not counted.
constexpr std::size_t kMaxLineBytes = 255;
constexpr std::uint32_t kMaxLineNumber = 63999;

enum class ListingProblem {
  // Errors.
  line_too_long,        // `value`: the line's length in bytes
  no_line_number,       // the line does not start with a number
  line_number_too_big,  // `value`: the number (saturated at UINT32_MAX)
  // Warnings.
  duplicate_line_number,  // `value`: the number; the machine keeps the later line
  out_of_order,           // `value`: the number, `previous`: the number of the line before
  tab_in_string,          // the machine deletes it
};

constexpr bool is_error(ListingProblem problem) {
  return problem == ListingProblem::line_too_long || problem == ListingProblem::no_line_number ||
         problem == ListingProblem::line_number_too_big;
}

struct ListingFinding {
  ListingProblem problem;
  std::uint64_t line;  // 1-based
  std::uint32_t value = 0;
  std::uint32_t previous = 0;
};

class ListingFindings {
 public:
  virtual ~ListingFindings() = default;
  virtual void found(const ListingFinding& finding) = 0;
  // How many findings of each kind the receiver takes one by one (at least one): the
  // checker only counts the later ones (ListingChecker::count), as a listing may hold
  // millions of them.
  virtual std::uint64_t shown_per_kind() const { return UINT64_MAX; }
};

constexpr std::size_t kListingProblems = 6;
static_assert(static_cast<std::size_t>(ListingProblem::tab_in_string) + 1 == kListingProblems,
              "a count for each kind of problem");

// Checks a text fed in chunks of any size (a CR LF may be split between two).
class ListingChecker {
 public:
  void feed(const std::uint8_t* text, std::size_t size, ListingFindings& findings);
  void finish(ListingFindings& findings);

  // The findings of this kind so far, handed to found() or not.
  std::uint64_t count(ListingProblem problem) const {
    return counts_[static_cast<std::size_t>(problem)];
  }

 private:
  enum class State { leading_blanks, number, rest, no_number };
  // Numbers and lengths stop growing past this, so that they cannot overflow.
  static constexpr std::uint64_t kMaxNumberSaturated = 0xFFFFFFFEu;
  void end_line(ListingFindings& findings);
  // Counts the finding, and hands it on while its kind has not had its share.
  void report(const ListingFinding& finding, ListingFindings& findings) {
    if (++counts_[static_cast<std::size_t>(finding.problem)] <= shown_) findings.found(finding);
  }

  std::bitset<kMaxLineNumber + 1> seen_;
  std::uint64_t line_ = 1;
  bool after_cr_ = false;
  // The line being read.
  State state_ = State::leading_blanks;
  std::uint64_t length_ = 0;
  std::uint64_t number_ = 0;
  bool in_string_ = false;
  bool tab_in_string_ = false;
  // The number of the last numbered line, or -1 before the first.
  std::int64_t last_number_ = -1;
  std::array<std::uint64_t, kListingProblems> counts_{};
  std::uint64_t shown_ = UINT64_MAX;  // the receiver's shown_per_kind()
};

}  // namespace morvelan::cassette
