/*
 * Turns the interpreter's UTF-16 output into lines and converts names between UTF-16 and WTF-8.
 * Bytes enter through feed, which pairs them into units; take applies the line rules to each unit
 * and hands a finished line to the handler. The state between calls lives in the reader, so a list
 * may be cut at any byte, and finish has to follow the last feed or an unterminated line is not
 * reported. The free functions below keep no state.
 */
#include "text/list_text.h"

#include <utility>

#include "text/pattern_match.h"

namespace morvelan::text {
namespace {

constexpr char16_t kCr = 0x0D;
constexpr char16_t kLf = 0x0A;
constexpr char16_t kEndOfFile = 0x1A;
constexpr char16_t kReplacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Surrogate values are not refused here: 0xD800 falls in the three-byte branch and becomes ED A0
// 80, which is what lets a lone surrogate survive.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void append_utf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The subtraction leaves 20 bits, ten for each half: U+1F600 gives 0xF600, then D83D and DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
  }
}

}  // namespace

Utf16Lines::Utf16Lines(LineHandler on_line) : on_line_(std::move(on_line)) {}

void Utf16Lines::feed(const std::uint8_t* bytes, std::size_t size) {
  std::size_t i = 0;
  // An empty chunk must leave the held byte waiting, and bytes[0] may not be read then.
  if (odd_byte_ >= 0 && size > 0) {
    take(static_cast<char16_t>(odd_byte_ | (bytes[0] << 8)));
    odd_byte_ = -1;
    i = 1;
  }
  for (; i + 1 < size; i += 2) take(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  if (i < size) odd_byte_ = bytes[i];
}

void Utf16Lines::take(char16_t unit) {
  if (ended_) return;
  if (skip_lf_) {
    // Cleared by whatever unit comes next, so at most one LF is skipped: "a\r\n\nb" gives "a" and
    // "\nb".
    skip_lf_ = false;
    if (unit == kLf) return;
  }
  if (unit == kEndOfFile) {
    finish();
    return;
  }
  // Set before U+0000 is dropped, so a line of nothing else is still reported, as empty. U+001A
  // returned earlier and starts no line.
  line_started_ = true;
  if (unit == kCr && !after_lone_lf_) {
    on_line_(line_);
    line_.clear();
    line_started_ = false;
    skip_lf_ = true;
    return;
  }
  // A LF skipped after a CR returned above and does not count here. In "a\n\rb\rc" the first CR is
  // kept and resets the flag, so the second one ends the line.
  after_lone_lf_ = unit == kLf;
  if (unit != 0 && line_.size() < kMaxLine) line_.push_back(unit);
}

void Utf16Lines::finish() {
  if (ended_) return;
  // Makes the caller's finish harmless after U+001A has already ended the list.
  ended_ = true;
  if (line_started_) on_line_(line_);
  line_.clear();
}

std::u32string code_points(std::u16string_view text) {
  std::u32string points;
  points.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      points.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      points.push_back(unit);
    }
  }
  return points;
}

void append_wtf8(std::u16string_view text, std::string& out) {
  for (const char32_t c : code_points(text)) append_utf8(c, out);
}

std::u16string utf16_from_wtf8(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t least = 0;  // the smallest code point of this length: shorter forms are refused
    // Leads 0x80 to 0xC1 and 0xF5 upwards match no branch and leave length at 0, which marks them
    // invalid.
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
      least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      least = 0x10000;
    }
    bool valid = length != 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (next & 0x3F);
    }
    // E0 80 AF would decode to 0x2F, below 0x800, and is refused. Surrogate values pass, as WTF-8
    // needs.
    if (valid && (c < least || c > 0x10FFFF)) valid = false;
    if (!valid) {
      text.push_back(kReplacement);
      // Only one byte is skipped, so decoding resumes at the very next one: "a\xe9z" keeps its
      // "z".
      ++i;
      continue;
    }
    append_utf16(c, text);
    i += length;
  }
  return text;
}

std::u16string_view name_part(std::u16string_view pattern) {
  const std::size_t cut = pattern.find_last_of(u"/\\");
  if (cut != std::u16string_view::npos) return pattern.substr(cut + 1);
  const bool drive =
      pattern.size() >= 2 && pattern[1] == u':' &&
      ((pattern[0] >= u'A' && pattern[0] <= u'Z') || (pattern[0] >= u'a' && pattern[0] <= u'z'));
  return drive ? pattern.substr(2) : pattern;
}

bool keeps_listed_name(std::u16string_view name_pattern, std::u16string_view name) {
  // Decoding first makes "?" take a surrogate pair as one character.
  return matches_pattern(code_points(name_pattern), code_points(name));
}

bool is_network_path(std::u16string_view directory) {
  auto is_separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (directory.size() < 2 || !is_separator(directory[0]) || !is_separator(directory[1])) {
    return false;
  }
  // \\?\ and \\.\ are the system's own prefixes: a network path only as \\?\UNC\.
  if (directory.size() >= 4 && (directory[2] == u'?' || directory[2] == u'.') &&
      is_separator(directory[3])) {
    const std::u16string_view rest = directory.substr(4);
    return rest.size() >= 4 && (rest[0] == u'U' || rest[0] == u'u') &&
           (rest[1] == u'N' || rest[1] == u'n') && (rest[2] == u'C' || rest[2] == u'c') &&
           is_separator(rest[3]);
  }
  return true;
}

}  // namespace morvelan::text
