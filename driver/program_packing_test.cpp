#include "driver/program_packing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/test_files.h"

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

Packed pack(const std::string& file, std::uint64_t check_beside_from, std::size_t room) {
  std::FILE* stream = std::tmpfile();
  EXPECT_NE(stream, nullptr);
  Diagnostics diagnostics(false, stream);
  ProgramSettings settings;
  settings.check_beside_from = check_beside_from;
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
std::string listing(std::size_t lines, std::size_t error_at) {
  std::string text;
  for (std::size_t line = 1; line <= lines; ++line) {
    const std::size_t number = line < 60000 ? line : 60000;
    if (line == error_at) {
      text += "PRINT \"NO NUMBER\"\r\n";
      continue;
    }
    std::string body = " PRINT \"" + std::string(20 + line % 31, 'A' + line % 26) + "\"";
    switch (line % 1009 == 0 ? line / 1009 % 4 : line % 1361 == 0 ? 4 + line / 1361 % 2 : 9) {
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

class CheckBesidePacking : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/morvelan-packing.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { platform::test_files::remove_tree(dir_); }
  std::string dir_;
};

TEST_F(CheckBesidePacking, SaysAndPacksWhatTheCheckOnOneThreadDoes) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t error_at;  // 0 for none
    std::size_t room;      // of the sink
    PackOutcome outcome;
  };
  const Case cases[] = {
      {"sound, warnings only", 30000, 0, SIZE_MAX, PackOutcome::packed},
      {"one piece", 200, 0, SIZE_MAX, PackOutcome::packed},
      {"an error near the end", 30000, 29000, SIZE_MAX, PackOutcome::input_failed},
      {"an error in the first piece, the sink full there too", 30000, 40, 1000,
       PackOutcome::input_failed},
      {"the sink full, no error", 30000, 0, 300000, PackOutcome::output_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_ + "/L.BAS";
    platform::test_files::write_file(file, listing(c.lines, c.error_at));
    const Packed alone = pack(file, UINT64_MAX, c.room);
    const Packed beside = pack(file, 0, c.room);
    EXPECT_EQ(alone.outcome, c.outcome);
    EXPECT_EQ(beside.outcome, alone.outcome);
    EXPECT_EQ(beside.messages, alone.messages);
    // A FILE that failed leaves its sink to be discarded, whatever it holds.
    if (c.outcome != PackOutcome::input_failed) {
      EXPECT_TRUE(beside.bytes == alone.bytes);
    }
    if (c.lines > 1009 && c.outcome != PackOutcome::output_failed) {
      // Every kind of note and finding is there, and the shown ones are counted past.
      for (const char* said : {"is not shown by the mo5", "has no plain form", "used again",
                               "comes after line", "TAB inside a string", "more warnings"}) {
        EXPECT_NE(alone.messages.find(said), std::string::npos) << said;
      }
    }
  }
}

}  // namespace
}  // namespace morvelan::driver
