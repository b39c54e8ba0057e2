/*
 * Turns one tokenized line back into text in a single pass, copying plain bytes and replacing
 * tokens by keywords from the tables of the given BASIC. Two flags carry the context from byte to
 * byte: inside a string or after a token such as REM, even bytes in the token range are copied.
 * Problems go out through Notes, and a token beyond the tables ends the pass.
 */
#include "basic/line_listing.h"

#include "basic/token_tables.h"

namespace morvelan::basic {

namespace {

Note token_note(NoteKind kind, std::uint16_t number, std::size_t offset, const std::uint8_t* token,
                std::size_t size) {
  Note note{};
  note.kind = kind;
  note.line_number = number;
  note.offset = offset;
  note.size = static_cast<std::uint8_t>(size);
  for (std::size_t i = 0; i < size; ++i) note.bytes[i] = token[i];
  return note;
}

}  // namespace

bool list_line(Basic basic, std::uint16_t number, const std::uint8_t* bytes, std::size_t size,
               std::string& out, Notes& notes) {
  out += std::to_string(number);
  out += ' ';
  bool in_string = false;
  bool rest_as_is = false;  // after REM, ' and DATA
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = bytes[i];
    if (rest_as_is || in_string) {
      if (byte == '"') in_string = false;
      out += static_cast<char>(byte);
      continue;
    }
    if (byte == '"') in_string = true;
    // Only a colon directly before one of these two tokens is dropped, so 3A 8F lists as ELSE
    // alone. The size test comes first because a colon may be the line's last byte.
    if (byte == ':' && i + 1 < size &&
        (bytes[i + 1] == kElseToken || bytes[i + 1] == kQuoteRemToken)) {
      continue;  // stored before the token, not shown
    }
    if (byte < kFirstToken) {
      out += static_cast<char>(byte);
      continue;
    }
    std::size_t token_size = 1;
    std::string_view keyword;
    if (byte == kFunctionPrefix) {
      if (i + 1 >= size || bytes[i + 1] < kFirstToken || bytes[i + 1] > last_function_of_all()) {
        notes.note(
            token_note(NoteKind::token_past_tables, number, i, bytes + i, i + 1 < size ? 2 : 1));
        return false;
      }
      token_size = 2;
      keyword = function_keyword(basic, bytes[i + 1]);
    } else {
      if (byte > last_statement_of_all()) {
        notes.note(token_note(NoteKind::token_past_tables, number, i, bytes + i, 1));
        return false;
      }
      keyword = statement_keyword(basic, byte);
      rest_as_is = byte == kRemToken || byte == kQuoteRemToken || byte == kDataToken;
    }
    if (keyword.empty()) {
      notes.note(token_note(NoteKind::unknown_token, number, i, bytes + i, token_size));
      out.append(reinterpret_cast<const char*>(bytes + i), token_size);
    } else {
      out += keyword;
    }
    // The loop adds one itself, so a two-byte token skips just its second byte here.
    i += token_size - 1;
  }
  return true;
}

}  // namespace morvelan::basic
