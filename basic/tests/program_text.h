// Test help: programs read and written whole.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "basic/basic.h"
#include "basic/notes.h"
#include "basic/program_file.h"
#include "cassette/machine.h"

namespace morvelan::basic::testing {

struct ReadProgram {
  std::vector<std::string> lines;  // as listed
  std::vector<std::string> bytes;  // each line's stored bytes
  std::vector<Note> notes;
  std::optional<Basic> basic;
  bool failed = false;
};

// Reads a payload through ProgramReader in chunks of `chunk` bytes (0: whole).
ReadProgram read_program(const std::vector<std::uint8_t>& payload, cassette::Family family,
                         std::optional<Basic> basic = std::nullopt, std::size_t chunk = 0);

// The lines of a text payload (CR ends, the machine's leading CR and blank lines skipped).
std::vector<std::string> text_lines(const std::vector<std::uint8_t>& text);

// Tokenizes every line and writes the program; an error in a line fails the test.
std::vector<std::uint8_t> tokenize_program(Basic basic, const std::vector<std::string>& lines);

// The bytes from 0x80 up written \xHH, as the machine-to-UTF-8 decoder writes them.
std::string escape_high_bytes(const std::string& text);

// A readable form of bytes for failure messages: printable ASCII, the rest <HH>.
std::string shown(const std::string& bytes);

}  // namespace morvelan::basic::testing

namespace morvelan::basic {
// The BASIC's name in the messages of failed tests.
void PrintTo(Basic basic, std::ostream* out);
}  // namespace morvelan::basic
