/*
 * Drives the program reader, the writer and the tokenizer over whole programs held in memory, so
 * that a test can compare complete results. Reading collects what the reader calls back with into
 * one struct; writing takes typed lines through the tokenizer into a payload. The other functions
 * split or render text and keep no state between calls.
 */
#include "program_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "basic/line_tokenizer.h"

namespace morvelan::basic::testing {

namespace {

// Implements both callback interfaces, so one object is passed twice to the reader. It keeps only
// a reference: the ReadProgram must outlive it.
struct Gathered : ProgramLines, Notes {
  ReadProgram& program;
  explicit Gathered(ReadProgram& read) : program(read) {}
  void line(const ProgramLine& line) override {
    program.lines.emplace_back(line.text);
    // Built with an explicit size, because a zero among the stored bytes would end a C string.
    program.bytes.emplace_back(reinterpret_cast<const char*>(line.bytes), line.size);
  }
  void note(const Note& note) override { program.notes.push_back(note); }
};

}  // namespace

ReadProgram read_program(const std::vector<std::uint8_t>& payload, cassette::Family family,
                         std::optional<Basic> basic, std::size_t chunk) {
  ReadProgram program;
  Gathered gathered(program);
  ProgramReader reader(family, basic);
  const std::size_t step = chunk == 0 ? std::max<std::size_t>(payload.size(), 1) : chunk;
  for (std::size_t i = 0; i < payload.size(); i += step) {
    // The last chunk may be shorter: 10 bytes in steps of 4 go in as 4, 4 and 2.
    reader.feed(payload.data() + i, std::min(step, payload.size() - i), gathered, gathered);
  }
  reader.finish(gathered, gathered);
  program.basic = reader.basic();
  program.failed = reader.failed();
  return program;
}

std::vector<std::string> text_lines(const std::vector<std::uint8_t>& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::uint8_t byte : text) {
    if (byte != '\r') {
      line += static_cast<char>(byte);
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
  }
  // A last line without a closing CR is kept too.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::uint8_t> tokenize_program(Basic basic, const std::vector<std::string>& lines) {
  ProgramWriter writer(basic);
  for (const std::string& text : lines) {
    std::uint8_t out[kMaxTokenizedLine];
    const TokenizedLine line =
        tokenize_line(basic, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), out);
    // EXPECT rather than ASSERT, which needs a function returning void; the loop goes on after a
    // failure.
    EXPECT_EQ(line.error, LineError::none) << text;
    EXPECT_TRUE(writer.add_line(line.number, out, line.size)) << text;
  }
  return writer.payload();
}

std::string escape_high_bytes(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      escaped += c;
      continue;
    }
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    escaped += hex;
  }
  return escaped;
}

std::string shown(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      out += hex;
    }
  }
  return out;
}

}  // namespace morvelan::basic::testing

namespace morvelan::basic {
void PrintTo(Basic basic, std::ostream* out) {
  *out << basic_name(basic);
}
}  // namespace morvelan::basic
