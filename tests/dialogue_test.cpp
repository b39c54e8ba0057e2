// The question and its answer through a pipe: how the answer line is read and parsed, and
// what the program writes around it. The parsed answer shows in which images get made.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// Each test pipes bytes into the program in a fresh work directory, then compares its stdout, exit
// status and the files left behind. The listings written here give each way of reading an answer
// its own image name, so the images show which name the parser arrived at. The table in
// ParsingTable covers accepted and refused lines, and a refused line must be followed by an
// accepted one for its run to end normally. The later tests fix what surrounds the answer: input
// left over after it, the opening text byte for byte, and input that stops before a line end.
void make_answer_files(const Workdir& dir) {
  dir.write("prog.bas", "10 PRINT 1\r\n");
  dir.write("a b.bas", "10 PRINT 2\r\n");
  dir.write("a,b.bas", "10 PRINT 3\r\n");
  dir.write("other.bas", "10 PRINT 4\r\n");
}

struct AnswerCase {
  const char* label;
  Bytes input;
  Bytes after_start;  // stdout after the credit lines and the first question
  Names images;
  // A nonzero code also means that dir.tmp is expected to remain; the loop derives that check from
  // this field.
  int exit_code;
};

TEST(Answer, ParsingTable) {
  const Bytes ok = "\r\n";
  // The first line end follows the refused line and the last one follows the accepted line;
  // between them come the redo text and the question again.
  const Bytes redo = "\r\n" + Bytes(kRedo) + prompt() + "\r\n";
  // The quoted name takes 10 bytes, so 245 blanks fill the line to 255 and an "x" after them is
  // byte 256, which is dropped: the answer is accepted. With 244 blanks the "x" is byte 255 and is
  // kept, so it counts as text after the closing quote and the question is asked again.
  const Bytes quoted_then_blanks = "\"prog.bas\"" + std::string(245, ' ');        // 255 bytes
  const Bytes quoted_then_fewer_blanks = "\"prog.bas\"" + std::string(244, ' ');  // 254 bytes
  const std::vector<AnswerCase> cases = {
      {"LF ends the line", "prog.bas\n", ok, {"prog.k7"}, 0},
      {"CR ends the line", "prog.bas\r", ok, {"prog.k7"}, 0},
      {"CR LF ends the line", "prog.bas\r\n", ok, {"prog.k7"}, 0},
      {"leading blanks are skipped", "    prog.bas\n", ok, {"prog.k7"}, 0},
      {"trailing blanks are removed", "prog.bas    \n", ok, {"prog.k7"}, 0},
      {"blanks inside are kept", "a b.bas\n", ok, {"a b.k7"}, 0},
      {"quotes are removed", "\"prog.bas\"\n", ok, {"prog.k7"}, 0},
      {"blanks around a quoted answer are ignored", "   \"a b.bas\"   \n", ok, {"a b.k7"}, 0},
      {"no closing quote runs to the end of line", "\"a b.bas\n", ok, {"a b.k7"}, 0},
      {"a comma inside quotes belongs to the answer",
       "\"a,b.bas\"\n",
       ok + failure_report("Bad file name", "0002:0001"),
       {},
       1},
      {"a comma outside quotes asks again", "a,b.bas\nprog.bas\n", redo, {"prog.k7"}, 0},
      {"text after the closing quote asks again", "\"a b.bas\"x\nprog.bas\n", redo, {"prog.k7"}, 0},
      {"CR LF is one line end, not an empty answer", "a,b\r\nprog.bas\r\n", redo, {"prog.k7"}, 0},
      {"asks again as often as needed",
       "a,b\n\"x\"y\n,\nprog.bas\n",
       "\r\n" + Bytes(kRedo) + prompt() + "\r\n" + kRedo + prompt() + "\r\n" + kRedo + prompt() +
           "\r\n",
       {"prog.k7"},
       0},
      {"the 255th byte of a line is kept",
       quoted_then_fewer_blanks + "x\nprog.bas\n",
       redo,
       {"prog.k7"},
       0},
      {"bytes past 255 in a line are dropped", quoted_then_blanks + "x\n", ok, {"prog.k7"}, 0},
      {"an answer of 109 bytes is accepted",
       std::string(101, '*') + "prog.bas\n",
       ok,
       {"prog.k7"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new directory for each row keeps an image made by one row from satisfying the next.
    Workdir dir;
    make_answer_files(dir);
    const PipeRun run = run_piped(dir, c.input);
    EXPECT_EQ(run.out, transcript_start() + c.after_start);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(c.exit_code));
    EXPECT_EQ(dir.images(), c.images);
    EXPECT_EQ(dir.temp_files(), Names{});
    // A normal end deletes dir.tmp and a failed run keeps it. In the quoted comma row this also
    // shows that the answer was accepted and the listing made before the name was refused.
    EXPECT_EQ(dir.exists("dir.tmp"), c.exit_code != 0);
  }
}

TEST(Answer, OnlyTheFirstAcceptedLineIsUsed) {
  // The rest of the input is never read as further answers.
  Workdir dir;
  make_answer_files(dir);
  // other.bas exists, so taking the second line as an answer would make other.k7, and the exact
  // image list below would catch it.
  const PipeRun run = run_piped(dir, "prog.bas\nother.bas\n\n");
  EXPECT_EQ(run.out, transcript_start() + "\r\n");
  EXPECT_EQ(run.status, ExitStatus::code(0));
  EXPECT_EQ(dir.images(), Names{"prog.k7"});
}

TEST(Answer, TranscriptStartIsExact) {
  // Written out once by hand: the credit lines in CP437, then the question.
  Workdir dir;
  // The directory is empty, so no name matches; the run still ends normally, with just a line end
  // after the question.
  const PipeRun run = run_piped(dir, "none\n");
  // The bytes are spelled out here so that a mistake in transcript_start(), which the other tests
  // rely on, cannot hide. The literal is broken after \x82 because the "c" that follows is a
  // hexadecimal digit and would be read as part of the escape.
  EXPECT_EQ(run.out,
            "\r\nMorvelan - Conversion fichiers texte en fichiers k7\r\n"
            "           Version 0.1.0 - d\x82"
            "cembre 2026\r\n\r\nFichier(s) \x85 convertir (jokers autoris\x82s) ? \r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, ExitStatus::code(0));
}

TEST(Answer, EndOfInputBeforeALineEndIsInputPastEndOfFile) {
  struct Case {
    const char* label;
    Bytes input, before_report;
  };
  // The program writes a line end once it has read a complete line, so the first two rows expect
  // none before the report, while the refused answer in the third row has one.
  const Case cases[] = {
      {"no input at all", "", ""},
      {"a line without its end", "prog.bas", ""},
      {"end of input after a refused answer", "a,b\n", "\r\n" + Bytes(kRedo) + prompt()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    const PipeRun run = run_piped(dir, c.input);
    EXPECT_EQ(run.out, transcript_start() + c.before_report +
                           failure_report("Input past end of file", "0001:0002"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(dir.entries(), Names{"prog.bas"});
  }
}

}  // namespace
}  // namespace morvelan_test
