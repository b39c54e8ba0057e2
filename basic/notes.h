// What the lister and the program reader have to say about a tokenized program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvelan::basic {

enum class NoteKind {
  // Warnings: the listing goes on.
  unknown_token,         // a token the BASIC lacks, kept as its bytes (`bytes`)
  links_match_no_start,  // the BASIC is the family's BASIC 1.0 (`value`: the first link)
  data_after_end,        // bytes after the program's end, ignored (`value`: how many)
  // Faults: nothing is listed from here on.
  token_past_tables,      // a token no BASIC has (`bytes`)
  protected_program,      // FE in place of FF: the program is stored scrambled
  not_a_program,          // the payload starts with `value`, not FF
  zero_link_before_end,   // the machine would drop the rest (`value`: the bytes it drops)
  length_too_large,       // the payload ends before the length says (`value`: the length)
  length_too_small,       // the lines go on past the length (`value`: the length)
  line_without_end,       // the line's link says it ends where there is no 00
  line_number_not_above,  // `value`: the number, not above the line before's
  line_number_too_big,    // `value`: the number, above 63999
  cut,                    // the payload ends inside a line or before the end of program
};

constexpr bool is_fault(NoteKind kind) {
  return kind >= NoteKind::token_past_tables;
}

struct Note {
  NoteKind kind;
  // Where: the number of the line the place is in, when it was read, and of the last line
  // listed before it.
  std::optional<std::uint16_t> line_number;
  std::optional<std::uint16_t> after_line;
  // The place in bytes: from the start of the payload when the program reader reports it,
  // from the start of the line's bytes (after its number) when list_line does.
  std::size_t offset = 0;
  std::uint32_t value = 0;
  std::uint8_t bytes[2] = {};
  std::uint8_t size = 0;  // of `bytes`
};

class Notes {
 public:
  virtual ~Notes() = default;
  virtual void note(const Note& note) = 0;
};

}  // namespace morvelan::basic
