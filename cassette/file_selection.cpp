/*
 * Turns a comma-separated list of names into patterns and matches tape files against them. `parse`
 * cuts the list into patterns, `selects` strips the padding from a file's fields, runs
 * `matches_wildcards` on them and flags the patterns that fit, and `unmatched` later reads those
 * flags, so it is meaningful only after the files have gone through `selects`.
 */
#include "cassette/file_selection.h"

#include <utility>

namespace morvelan::cassette {

namespace {

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Works on the unsigned value, so bytes from 0x80 up stay out of the a to z range and come back
// unchanged; 'g' (0x67) becomes 'G' (0x47).
unsigned char folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

void append_shown(std::string& out, std::string_view field) {
  for (const char c : without_trailing_blanks(field)) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte > 0x7E ? '?' : c;
  }
}

}  // namespace

std::string shown_file_name(std::string_view name, std::string_view extension) {
  std::string shown;
  append_shown(shown, name);
  if (!without_trailing_blanks(extension).empty()) {
    shown += '.';
    append_shown(shown, extension);
  }
  return shown;
}

std::string shown_file_name(const HeaderRecord& header) {
  return shown_file_name(header.name(), header.extension());
}

bool matches_wildcards(std::string_view pattern, std::string_view text) {
  // On a mismatch the most recent "*" takes one more byte and the rest is tried again;
  // earlier stars never need to give anything back, so this takes at most pattern length
  // times text length steps.
  constexpr std::size_t kNoStar = std::string_view::npos;
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = kNoStar;
  std::size_t star_text = 0;
  while (t < text.size()) {
    // The star is tested before the plain comparison, otherwise a '*' in the text would use it up
    // as an ordinary byte. For "G*E" on "GAME" the star first takes nothing, then "A", then "AM",
    // after which E meets E.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(text[t]))) {
      ++p;
      ++t;
    } else if (star != kNoStar) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool FileSelection::parse(std::string_view value) {
  // Filled aside and moved in only once the whole value is good, so a failure at the last name
  // still leaves the old patterns.
  std::vector<Pattern> patterns;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = value.find(',', at);
    const std::string_view text =
        value.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    // A trailing comma ends up here too: for "A," the next name starts at 2, the value's length,
    // and is empty.
    if (text.empty()) return false;
    Pattern pattern;
    pattern.text = std::string(text);
    const std::size_t dot = text.rfind('.');
    pattern.has_extension = dot != std::string_view::npos;
    pattern.name = std::string(without_trailing_blanks(text.substr(0, dot)));
    if (pattern.has_extension)
      pattern.extension = std::string(without_trailing_blanks(text.substr(dot + 1)));
    patterns.push_back(std::move(pattern));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  patterns_ = std::move(patterns);
  return true;
}

// There is no early return on a match, since each further pattern that fits must be flagged as
// well or `unmatched` would report it.
bool FileSelection::selects(std::string_view name, std::string_view extension) {
  name = without_trailing_blanks(name);
  extension = without_trailing_blanks(extension);
  bool taken = false;
  for (Pattern& pattern : patterns_) {
    if (!matches_wildcards(pattern.name, name)) continue;
    if (pattern.has_extension && !matches_wildcards(pattern.extension, extension)) continue;
    pattern.matched = true;
    taken = true;
  }
  return taken;
}

std::vector<std::string> FileSelection::unmatched() const {
  std::vector<std::string> names;
  for (const Pattern& pattern : patterns_)
    if (!pattern.matched) names.push_back(pattern.text);
  return names;
}

}  // namespace morvelan::cassette
