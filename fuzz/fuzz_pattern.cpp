// The listing's pattern handling: split_pattern, matches_pattern and listed_before never
// crash; the matcher agrees with a plain table-driven matcher on short
// inputs and is never slow (the CI run gives each input a timeout, and every input also
// tries a pattern with a star between all its characters, which makes a backtracking
// matcher take exponential time); a name matches itself as a pattern; and listed_before is
// the total order that the listing is sorted by.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "text/pattern_match.h"

namespace {

namespace text = morvelan::text;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_pattern: %s\n", what);
  std::abort();
}

char fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), fold);
  return out;
}

// a to z and A to Z swapped.
std::string case_swapped(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// "*" and "?" against the whole name, by a table of which pattern suffix matches which
// name suffix.
bool table_glob(std::string_view pattern, std::string_view name) {
  const std::size_t width = name.size() + 1;
  // at[p * width + n]: pattern from p matches name from n.
  std::vector<char> at((pattern.size() + 1) * width, 0);
  at[pattern.size() * width + name.size()] = 1;
  for (std::size_t p = pattern.size(); p-- > 0;) {
    for (std::size_t n = name.size() + 1; n-- > 0;) {
      bool match = false;
      if (pattern[p] == '*') {
        match = at[(p + 1) * width + n] != 0 || (n < name.size() && at[p * width + n + 1] != 0);
      } else if (n < name.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(name[n]))) {
        match = at[(p + 1) * width + n + 1] != 0;
      }
      at[p * width + n] = match ? 1 : 0;
    }
  }
  return at[0] != 0;
}

bool has_control_character(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The matching rules of pattern_match.h, written out one by one.
bool reference_matches(std::string_view pattern, std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (has_control_character(name)) return false;
  const bool dotted_name = name.front() == '.';
  const bool dotted_pattern = !pattern.empty() && pattern.front() == '.';
  if (dotted_name && !dotted_pattern) return false;
  if (pattern.empty()) return true;
  if (table_glob(pattern, name)) return true;
  const bool any_extension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return any_extension && name.find('.') == std::string_view::npos &&
         table_glob(pattern.substr(0, pattern.size() - 2), name);
}

void check_match(std::string_view pattern, std::string_view name) {
  const bool matched = text::matches_pattern(pattern, name);
  constexpr std::size_t kTableLimit = 128;
  if (pattern.size() <= kTableLimit && name.size() <= kTableLimit) {
    check(matched == reference_matches(pattern, name),
          "matches_pattern disagrees with the table-driven matcher");
  }
}

// A name that a listing could show and that holds no wildcard.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && !has_control_character(name) &&
         name.find_first_of("*?") == std::string_view::npos;
}

void check_self_match(const std::string& name) {
  if (!plain_name(name)) return;
  check(text::matches_pattern(name, name), "a name does not match itself");
  check(text::matches_pattern(case_swapped(name), name),
        "a name does not match itself in the other case");
  if (name.find('.') == std::string::npos) {
    check(text::matches_pattern(name + ".*", name), "NAME.* does not match NAME");
  }
}

// Ascending bytes with a to z folded, ties broken by the raw bytes (std::string compares
// its bytes as unsigned char).
bool reference_before(const std::string& a, const std::string& b) {
  const std::string fa = folded(a);
  const std::string fb = folded(b);
  if (fa != fb) return fa < fb;
  return a < b;
}

void check_order(const std::vector<std::string>& names) {
  for (const std::string& a : names) {
    check(!text::listed_before(a, a), "listed_before is not irreflexive");
    for (const std::string& b : names) {
      const bool ab = text::listed_before(a, b);
      const bool ba = text::listed_before(b, a);
      check(!(ab && ba), "listed_before is not asymmetric");
      check(a == b || ab || ba, "listed_before leaves two different names unordered");
      check(ab == reference_before(a, b), "listed_before is not the folded byte order");
      for (const std::string& c : names) {
        if (ab && text::listed_before(b, c)) {
          check(text::listed_before(a, c), "listed_before is not transitive");
        }
      }
    }
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return text::listed_before(a, b); });
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    check(!text::listed_before(sorted[i], sorted[i - 1]), "a sorted listing out of order");
  }
}

void check_split(const std::string& pattern) {
  std::string directory;
  std::string name_pattern;
  text::split_pattern(pattern, directory, name_pattern);
  check(!directory.empty(), "an empty directory from split_pattern");
  check(directory.find('\\') == std::string::npos, "a backslash left in the directory");
  check(name_pattern.find_first_of("/\\") == std::string::npos,
        "a separator left in the name pattern");
  check(pattern.size() >= name_pattern.size() &&
            pattern.compare(pattern.size() - name_pattern.size(), std::string::npos,
                            name_pattern) == 0,
        "the name pattern is not the end of the pattern");
  if (pattern.find_first_of("/\\") == std::string::npos) {
    check(directory == "." && name_pattern == pattern, "a pattern without directory split");
  }
}

// A star before, between and after every character of `text`.
std::string starred(std::string_view text) {
  std::string out = "*";
  for (char c : text) {
    out += c;
    out += '*';
  }
  return out;
}

// A name made to match `pattern`: each "?" takes one byte of `filler`, each "*" a run of
// 0 to 3 of them, and letters change case where the filler says so. Random names almost
// never match a pattern; these do, or nearly do once cut short.
std::string instantiated(std::string_view pattern, std::string_view filler) {
  std::size_t next = 0;
  const auto take = [&]() -> char { return next < filler.size() ? filler[next++] : 'x'; };
  std::string name;
  for (char c : pattern) {
    if (c == '?') {
      name += take();
    } else if (c == '*') {
      for (int run = static_cast<unsigned char>(take()) % 4; run > 0; --run) name += take();
    } else {
      name += (static_cast<unsigned char>(take()) & 1) != 0 ? case_swapped(std::string(1, c))
                                                            : std::string(1, c);
    }
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string first = provider.ConsumeRandomLengthString();
  const std::string second = provider.ConsumeRandomLengthString();
  const std::string third = provider.ConsumeRemainingBytesAsString();

  check_split(first);

  check_match(first, second);
  check_match(first, third);
  check_match(second, third);
  const std::string made = instantiated(first, third);
  check_match(first, made);
  check_match(first, made.substr(0, made.size() / 2));
  check_match(first, made + second);
  // Worst case for a matcher that backtracks on every star.
  check_match(starred(std::string_view(first).substr(0, 64)), second);
  check_match(starred(std::string_view(first).substr(0, 256)) + "\x7f", third);

  check_self_match(first);
  check_self_match(second);
  check_self_match(third);

  check_order({first, second, third, case_swapped(first), first.substr(0, first.size() / 2),
               second + first, folded(third)});
  return 0;
}
