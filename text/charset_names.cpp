/*
 * Turns the name of a character set into its InputCharset value through a table of spellings, and
 * a value back into one fixed spelling that the table also holds, so that a name given out parses
 * back to the same value.
 */
#include "text/charset_names.h"

#include <cctype>
#include <string>

namespace morvelan::text {
namespace {

struct Named {
  const char* name;
  InputCharset charset;
};

// Spellings must be in lower case here, as the input is folded before it is compared: "IBM850"
// becomes "ibm850".
constexpr Named kNames[] = {
    {"utf8", InputCharset::utf8},         {"utf-8", InputCharset::utf8},
    {"latin1", InputCharset::latin1},     {"latin-1", InputCharset::latin1},
    {"iso-8859-1", InputCharset::latin1}, {"iso8859-1", InputCharset::latin1},
    {"cp1252", InputCharset::cp1252},     {"windows-1252", InputCharset::cp1252},
    {"cp850", InputCharset::cp850},       {"ibm850", InputCharset::cp850},
    {"cp437", InputCharset::cp437},       {"ibm437", InputCharset::cp437},
    {"raw", InputCharset::raw},
};

}  // namespace

std::optional<InputCharset> parse_charset(std::string_view name) {
  std::string lower(name);
  // std::tolower is undefined for a negative value other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Named& entry : kNames) {
    if (lower == entry.name) return entry.charset;
  }
  return std::nullopt;
}

const char* charset_name(InputCharset charset) {
  switch (charset) {
    case InputCharset::utf8:
      return "utf8";
    case InputCharset::latin1:
      return "latin1";
    case InputCharset::cp1252:
      return "cp1252";
    case InputCharset::cp850:
      return "cp850";
    case InputCharset::cp437:
      return "cp437";
    case InputCharset::raw:
      return "raw";
  }
  return "utf8";
}

}  // namespace morvelan::text
