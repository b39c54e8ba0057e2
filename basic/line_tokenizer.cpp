#include "basic/line_tokenizer.h"

#include <string_view>

#include "basic/token_tables.h"

namespace morvelan::basic {

namespace {

constexpr std::uint8_t kSequenceStart = 0x16;
// The accent codes of the three-byte letters 0x16, accent, letter.
constexpr std::uint8_t kFirstAccent = 0x41;
constexpr std::uint8_t kLastAccent = 0x4B;

bool is_letter(std::uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

std::uint8_t upper(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - 'a' + 'A') : byte;
}

bool is_blank(std::uint8_t byte) {
  return byte == ' ' || byte == '\t';
}

int hex_digit(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return -1;
}

// The byte that an escape \xHH at `at` stands for, or -1 when there is none.
int escape_at(const std::uint8_t* text, std::size_t size, std::size_t at) {
  if (at + 4 > size || text[at] != '\\' || text[at + 1] != 'x') return -1;
  const int high = hex_digit(text[at + 2]);
  const int low = hex_digit(text[at + 3]);
  // No line holds a 00: it ends the line. "\x00" stays text.
  return high < 0 || low < 0 || high + low == 0 ? -1 : high * 16 + low;
}

// The line's length as the machine would hold it typed: each escape is one byte.
std::size_t typed_length(const std::uint8_t* text, std::size_t size) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++length) i += escape_at(text, size, i) >= 0 ? 4 : 1;
  return length;
}

bool matches(std::string_view keyword, const std::uint8_t* text, std::size_t size) {
  if (keyword.size() > size) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    if (upper(text[i]) != static_cast<std::uint8_t>(keyword[i])) return false;
  }
  return true;
}

struct Match {
  std::uint8_t token[2];
  std::size_t token_size = 0;  // 0: no keyword here
  std::size_t length = 0;      // of the keyword in the text
};

// The first keyword of the table that the text at this place starts with, statements
// first; keywords that start with a letter only when `after_letter` is false.
Match find_keyword(const TokenTable& table, const std::uint8_t* text, std::size_t size,
                   bool after_letter) {
  Match match;
  const auto search = [&](const std::array<std::string_view, 128>& entries, bool function) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string_view keyword = entries[i];
      if (keyword.empty() || keyword == kPlaceholder) continue;
      if (after_letter && is_letter(static_cast<std::uint8_t>(keyword[0]))) continue;
      if (!matches(keyword, text, size)) continue;
      const auto byte = static_cast<std::uint8_t>(kFirstToken + i);
      match.token[0] = function ? kFunctionPrefix : byte;
      match.token[1] = byte;
      match.token_size = function ? 2 : 1;
      match.length = keyword.size();
      return true;
    }
    return false;
  };
  if (!search(table.statements, false)) search(table.functions, true);
  return match;
}

}  // namespace

TokenizedLine tokenize_line(Basic basic, const std::uint8_t* text, std::size_t size,
                            std::uint8_t* out) {
  TokenizedLine line;
  const std::size_t length = typed_length(text, size);
  if (length > kMaxTypedLine) {
    line.error = LineError::line_too_long;
    line.value = static_cast<std::uint32_t>(length);
    return line;
  }
  std::size_t i = 0;
  while (i < size && is_blank(text[i])) ++i;
  if (i == size || text[i] < '0' || text[i] > '9') {
    line.error = LineError::no_line_number;
    return line;
  }
  std::uint32_t number = 0;
  for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
    number = number > (UINT32_MAX - 9) / 10 ? UINT32_MAX : number * 10 + (text[i] - '0');
  }
  if (number > kMaxLineNumber) {
    line.error = LineError::line_number_too_big;
    line.value = number;
    return line;
  }
  line.number = static_cast<std::uint16_t>(number);
  while (i < size && is_blank(text[i])) ++i;

  const TokenTable& table = token_table(basic);
  std::size_t n = 0;
  bool in_string = false;
  bool rest_as_is = false;  // after REM, ' and DATA
  const auto after_letter = [&] { return n > 0 && is_letter(out[n - 1]); };
  while (i < size) {
    const int escaped = escape_at(text, size, i);
    if (escaped >= 0) {
      out[n++] = static_cast<std::uint8_t>(escaped);
      i += 4;
      continue;
    }
    const std::uint8_t byte = text[i];
    if (rest_as_is || in_string) {
      if (byte == '"') in_string = false;
      out[n++] = byte;
      ++i;
      continue;
    }
    if (byte == '"') {
      in_string = true;
      out[n++] = byte;
      ++i;
      continue;
    }
    if (byte == kSequenceStart) {
      // 0x16, its code and, for an accent, the letter: none of them a name.
      std::size_t sequence = 1;
      if (i + 1 < size) {
        sequence = 2;
        if (text[i + 1] >= kFirstAccent && text[i + 1] <= kLastAccent && i + 2 < size) {
          sequence = 3;
        }
      }
      for (std::size_t k = 0; k < sequence; ++k) out[n++] = text[i + k];
      i += sequence;
      continue;
    }
    if (byte == '?') {
      out[n++] = kPrintToken;
      ++i;
      continue;
    }
    const Match match = find_keyword(table, text + i, size - i, after_letter());
    if (match.token_size == 0) {
      out[n++] = upper(byte);
      ++i;
      continue;
    }
    const std::uint8_t token = match.token[0];
    if (match.token_size == 1 && (token == kElseToken || token == kQuoteRemToken)) out[n++] = ':';
    for (std::size_t k = 0; k < match.token_size; ++k) out[n++] = match.token[k];
    i += match.length;
    if (match.token_size == 1) {
      rest_as_is = token == kRemToken || token == kQuoteRemToken || token == kDataToken;
    }
  }
  line.size = n;
  return line;
}

}  // namespace morvelan::basic
