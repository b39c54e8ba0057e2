#include "text/pattern_match.h"

#include <algorithm>
#include <cstddef>

namespace morvelan::text {
namespace {

// a to z folded to upper case; every other byte, including those above 0x7F, as it is, so
// that the result never depends on the locale.
unsigned char folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

char32_t folded(char32_t c) {
  return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c;
}

bool is_control(char c) {
  return static_cast<unsigned char>(c) < 0x20;
}

bool is_control(char32_t c) {
  return c < 0x20;
}

// "*" and "?" against a whole name. On a mismatch the most recent "*" takes one more character
// and the rest is tried again; earlier stars never need to give anything back, so this is
// at most pattern length times name length steps and never recursive.
template <typename Char>
bool glob_matches(std::basic_string_view<Char> pattern, std::basic_string_view<Char> name) {
  constexpr std::size_t kNoStar = std::basic_string_view<Char>::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNoStar;  // position of the most recent "*" in the pattern
  std::size_t star_name = 0;   // where the name stood when that "*" took nothing
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
      ++p;
      ++n;
    } else if (star != kNoStar) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

template <typename Char>
bool has_control_character(std::basic_string_view<Char> name) {
  return std::any_of(name.begin(), name.end(), [](Char c) { return is_control(c); });
}

template <typename Char>
bool matches(std::basic_string_view<Char> name_pattern, std::basic_string_view<Char> name) {
  using View = std::basic_string_view<Char>;
  if (name.empty()) return false;
  if (name.size() <= 2 && name.find_first_not_of(Char('.')) == View::npos) return false;
  if (has_control_character(name)) return false;
  if (name.front() == '.' && (name_pattern.empty() || name_pattern.front() != '.')) return false;
  if (name_pattern.empty()) return true;
  if (glob_matches(name_pattern, name)) return true;
  // "PROG.*" also stands for "PROG" itself, as on DOS, where a name without an extension
  // still has an empty one.
  const std::size_t size = name_pattern.size();
  if (size >= 2 && name_pattern[size - 2] == '.' && name_pattern[size - 1] == '*' &&
      name.find(Char('.')) == View::npos) {
    return glob_matches(name_pattern.substr(0, size - 2), name);
  }
  return false;
}

}  // namespace

void split_pattern(std::string_view pattern, std::string& directory, std::string& name_pattern) {
  const std::size_t cut = pattern.find_last_of("/\\");
  if (cut == std::string_view::npos) {
    directory.assign(".");
    name_pattern.assign(pattern);
    return;
  }
  directory.assign(pattern.substr(0, cut));
  std::replace(directory.begin(), directory.end(), '\\', '/');
  if (directory.empty()) directory.assign("/");  // "/*.bas" and "\*.bas": the root
  name_pattern.assign(pattern.substr(cut + 1));
}

bool matches_pattern(std::string_view name_pattern, std::string_view name) {
  return matches(name_pattern, name);
}

bool matches_pattern(std::u32string_view name_pattern, std::u32string_view name) {
  return matches(name_pattern, name);
}

bool listed_before(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char fa = folded(a[i]);
    const unsigned char fb = folded(b[i]);
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // The same name apart from case: the raw bytes decide, so that the order is total.
  for (std::size_t i = 0; i < common; ++i) {
    const auto ra = static_cast<unsigned char>(a[i]);
    const auto rb = static_cast<unsigned char>(b[i]);
    if (ra != rb) return ra < rb;
  }
  return false;
}

}  // namespace morvelan::text
