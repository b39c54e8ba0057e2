#include "driver/program_packing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace morvelan::driver {
namespace {

// Keeps what the sink takes, refusing past `room` bytes.
class KeptSink final : public cassette::ByteSink {
 public:
  explicit KeptSink(std::size_t room) : room_(room) {}
  bool write(const std::uint8_t* data, std::size_t size) override {
    if (size > room_ - bytes.size()) return false;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;

 private:
  std::size_t room_;
};

struct Packed {
  PackOutcome outcome;
  std::string messages;
  std::vector<std::uint8_t> bytes;
};

Packed pack(const std::string& file, std::size_t room, const ProgramSettings& settings) {
  std::FILE* stream = std::tmpfile();
  EXPECT_NE(stream, nullptr);
  Diagnostics diagnostics(false, stream);
  KeptSink sink(room);
  const PackOutcome outcome =
      pack_program(file, program_header(file, nullptr), settings, sink, &diagnostics);
  std::string messages;
  std::rewind(stream);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
    messages.append(buffer, n);
  std::fclose(stream);
  return {outcome, messages, sink.bytes};
}

// A listing of many pieces, with notes of the encoder (letters the MO5 does not show, a
// character with no plain form) and findings of the checker (a number used again or out of
// order, a TAB in a string) on lines spread over it, near one another and far apart; with
// `error_at`, a line without a number there.
// With `tabs`, every line holds a string of TABs and nothing else: the text is ASCII.
std::string listing(std::size_t lines, std::size_t error_at, bool tabs = false) {
  std::string text;
  for (std::size_t line = 1; line <= lines; ++line) {
    const std::size_t number = line < 60000 ? line : 60000;
    if (line == error_at) {
      text += "PRINT \"NO NUMBER\"\r\n";
      continue;
    }
    std::string body =
        " PRINT \"" + std::string(20 + line % 31, tabs ? '\t' : 'A' + line % 26) + "\"";
    switch (tabs               ? 9
            : line % 1009 == 0 ? line / 1009 % 4
            : line % 1361 == 0 ? 4 + line / 1361 % 2
                               : 9) {
      case 0:
        body += " REM \xC3\x89T\xC3\x89";
        break;  // not shown: two notes
      case 1:
        body += " REM \xE2\x98\x83";
        break;  // no plain form
      case 2:
        text += std::to_string(number) + " REM\r\n";
        break;  // used again below
      case 3:
        body = " PRINT \"A\tB\"";
        break;
      case 4:
        text += std::to_string(number + 5) + " REM\r\n";
        break;  // out of order below
      case 5:
        body += " REM \xC3\xA7\xC3\xA0";
        break;
      default:
        break;
    }
    text += std::to_string(number) + body + "\r\n";
  }
  return text;
}

// The same listing in windows-1252: each accented letter of it one byte. `undefined_at`
// (0 for none) puts a byte that windows-1252 leaves undefined at that line's start.
std::string in_cp1252(const std::string& utf8, std::size_t undefined_at) {
  std::string out;
  std::size_t line = 1;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte == 0xC3) {  // the letters the listing holds: \u00C9 \u00E7 \u00E0
      out += static_cast<char>(0x40 + static_cast<unsigned char>(utf8[++i]));
    } else if (byte == 0xE2) {  // the snowman has no windows-1252 form: a question mark
      out += '?';
      i += 2;
    } else {
      out += utf8[i];
    }
    if (byte == '\n' && ++line == undefined_at) out += '\x81';
  }
  return out;
}

class ProgramPacking : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/morvelan-packing.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { platform::test_files::remove_tree(dir_); }
  std::string dir_;
};

// The outcome and the messages of listings of one piece and of many, in each charset.
TEST_F(ProgramPacking, SaysWhatTheListingHolds) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t error_at;  // 0 for none
    std::size_t room;      // of the sink
    PackOutcome outcome;
    platform::InputCharset charset = platform::InputCharset::utf8;
    bool check = true;
    std::size_t undefined_at = 0;  // windows-1252 only
    bool tabs = false;
  };
  using platform::InputCharset;
  const Case cases[] = {
      {"sound, warnings only", 30000, 0, SIZE_MAX, PackOutcome::packed},
      {"one piece", 200, 0, SIZE_MAX, PackOutcome::packed},
      {"several windows of the file", 80000, 0, SIZE_MAX, PackOutcome::packed},
      {"an error near the end", 30000, 29000, SIZE_MAX, PackOutcome::input_failed},
      {"an error in the first piece, the sink full there too", 30000, 40, 1000,
       PackOutcome::input_failed},
      {"the sink full, no error", 30000, 0, 300000, PackOutcome::output_failed},
      {"not checked", 30000, 29000, SIZE_MAX, PackOutcome::packed, InputCharset::utf8, false},
      {"windows-1252", 80000, 0, SIZE_MAX, PackOutcome::packed, InputCharset::cp1252},
      {"windows-1252, a smaller file", 20000, 0, SIZE_MAX, PackOutcome::packed,
       InputCharset::cp1252},
      {"windows-1252, a byte it does not define", 30000, 0, SIZE_MAX, PackOutcome::input_failed,
       InputCharset::cp1252, true, 20000},
      {"raw", 30000, 0, SIZE_MAX, PackOutcome::packed, InputCharset::raw},
      {"TABs in strings, several windows", 80000, 0, SIZE_MAX, PackOutcome::packed,
       InputCharset::utf8, true, 0, true},
      {"TABs in strings, a smaller file", 20000, 0, SIZE_MAX, PackOutcome::packed,
       InputCharset::utf8, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ + "/L.BAS";
    const std::string text = listing(c.lines, c.error_at, c.tabs);
    platform::test_files::write_file(
        file, c.charset == InputCharset::cp1252 ? in_cp1252(text, c.undefined_at) : text);
    ProgramSettings settings;
    settings.charset = c.charset;
    settings.check = c.check;
    const Packed alone = pack(file, c.room, settings);
    EXPECT_EQ(alone.outcome, c.outcome);
    if (c.undefined_at != 0) {
      EXPECT_NE(alone.messages.find(": byte 0x81 at offset "), std::string::npos) << alone.messages;
    }
    if (c.charset == InputCharset::utf8 && c.check && !c.tabs &&
        c.outcome != PackOutcome::output_failed) {
      // Every kind of note and finding is there, and the shown ones are counted past.
      for (const char* said : {"is not shown by the mo5", "has no plain form", "used again",
                               "comes after line", "TAB inside a string", " more"}) {
        if (c.lines < 1009) break;
        EXPECT_NE(alone.messages.find(said), std::string::npos) << said;
      }
    }
  }
}

// What the encoder notes on a piece comes before what the check finds in it.
TEST_F(ProgramPacking, NotesOnAPieceComeBeforeItsFindings) {
  const std::string file = dir_ + "/L.BAS";
  platform::test_files::write_file(file, "20 REM\n10 PRINT \"\xC3\x89\"\n");
  {
    const Packed packed = pack(file, SIZE_MAX, ProgramSettings());
    EXPECT_EQ(packed.outcome, PackOutcome::packed);
    EXPECT_EQ(packed.messages,
              "morvelan: " + file +
                  ":2:11: warning: '\xC3\x89' (U+00C9) is not shown by the mo5, written as 'E'\n"
                  "morvelan: " +
                  file + ":2: warning: line 10 comes after line 20; the machine sorts the lines\n");
  }
}

}  // namespace
}  // namespace morvelan::driver

namespace morvelan::driver {
namespace {

// -v shows every warning of a listing of many pieces, and says no summary.
TEST_F(ProgramPacking, EveryWarningWhenAllAreAsked) {
  const std::string file = dir_ + "/L.BAS";
  std::string text;
  for (int line = 1; line <= 6000; ++line)
    text += std::to_string(line) + " PRINT \"\xC2\xA3\":REM" + std::string(200, ' ') + "\n";
  platform::test_files::write_file(file, text);
  ProgramSettings settings;
  settings.all_warnings = true;
  const Packed alone = pack(file, SIZE_MAX, settings);
  EXPECT_EQ(alone.outcome, PackOutcome::packed);
  EXPECT_EQ(
      static_cast<std::size_t>(std::count(alone.messages.begin(), alone.messages.end(), '\n')),
      6000u);
  EXPECT_EQ(alone.messages.find(" more"), std::string::npos);
}

}  // namespace
}  // namespace morvelan::driver
