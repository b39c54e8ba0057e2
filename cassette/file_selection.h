// Taking some files of a tape by their names: the NAME[,NAME] of --only.
//
// A tape's file is named by the 8 bytes of its header's name and the 3 of its extension,
// their trailing blanks removed: "HELLO.BAS", or "HELLO" when the extension is blank. A
// NAME without a dot matches a file of that name whatever its extension; NAME.EXT (cut at
// the last dot) matches the name and the extension each, so "HELLO." matches only a blank
// extension. Letters a to z match either case, and nothing else is folded, so that the
// result never depends on a locale; "*" matches any run of bytes, "?" exactly one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cassette/block_format.h"

namespace morvelan::cassette {

// A tape's file as the listing names it: name and extension with their trailing blanks
// removed and joined by a dot, the name alone when the extension is blank; every byte that
// is not printable ASCII shown as '?'.
std::string shown_file_name(std::string_view name, std::string_view extension);
std::string shown_file_name(const HeaderRecord& header);

// Whether `text` matches `pattern`: "*" any run of bytes, "?" one byte, a to z in either
// case, every other byte itself.
bool matches_wildcards(std::string_view pattern, std::string_view text);

// The names of --only, and which of them matched a file so far.
class FileSelection {
 public:
  // The value of --only: names separated by commas. False, leaving the selection as it
  // was, when the value or a name in it is empty ("", "A,,B", "A,").
  [[nodiscard]] bool parse(std::string_view value);

  // Whether a file of this header name is taken; each name that matches it is marked as
  // having matched.
  bool selects(std::string_view name, std::string_view extension);
  bool selects(const HeaderRecord& header) { return selects(header.name(), header.extension()); }

  // The names that have matched no file yet, as they were written, in their order.
  std::vector<std::string> unmatched() const;
  std::size_t size() const { return patterns_.size(); }

 private:
  struct Pattern {
    std::string text;       // as written
    std::string name;       // before the last dot, trailing blanks removed; all without a dot
    std::string extension;  // after it, trailing blanks removed
    bool has_extension = false;
    bool matched = false;
  };
  std::vector<Pattern> patterns_;
};

}  // namespace morvelan::cassette
