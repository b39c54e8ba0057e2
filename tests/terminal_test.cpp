// The dialogue on a pseudo-terminal: the program's own echo and line editing, the texts in
// the terminal's character set, Break and failures with their key wait, and the terminal's
// settings put back after every way out (the signals are in interruption_test.cpp).
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// Sets the locale alone and leaves the other options at their defaults, so a test can still adjust
// one afterwards, as the last test does with the timeout.
RunOptions in_locale(const std::string& lang) {
  RunOptions options;
  options.lang = lang;
  return options;
}

// The whole output is compared, not a fragment, so a key echoed twice, or a line end other than
// one "\r\n" for Enter, fails the test. Each locale gets a fresh directory and process, so no
// image from the first run can satisfy the second.
TEST(Terminal, TextsFollowTheLocaleAndTypedKeysAreEchoed) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  struct Case {
    const char* lang;
    Charset charset;
  };
  for (const Case c : {Case{"C", Charset::ascii}, Case{"C.UTF-8", Charset::utf8}}) {
    SCOPED_TRACE(c.lang);
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    PtyProcess pty(dir, in_locale(c.lang));
    expect_question(pty, c.charset);
    pty.send("prog.bas\r");
    EXPECT_EQ(pty.finish(), ExitStatus::code(0));
    EXPECT_EQ(pty.out(), transcript_start(c.charset) + "prog.bas\r\n");
    EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), k7_image_of_text("prog", "bas", "10 REM\r\n")));
    // A successful run leaves no listing behind, unlike the run in the last test, where no file is
    // converted.
    EXPECT_FALSE(dir.exists("dir.tmp"));
  }
}

TEST(Terminal, BackspaceRubsOutTheLastKey) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  PtyProcess pty(dir);
  expect_question(pty, Charset::ascii);
  pty.send(
      "prox\x7F"
      "g.bas\r");
  EXPECT_EQ(pty.finish(), ExitStatus::code(0));
  // Rubbing out is echoed as back, blank, back: "prox" loses its x on the screen, then "g.bas"
  // makes the answer prog.bas. The image's name below shows that the line buffer lost the x too.
  EXPECT_EQ(pty.out(), transcript_start(Charset::ascii) + "prox\b \bg.bas\r\n");
  EXPECT_EQ(dir.images(), Names{"prog.k7"});
  EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
}

TEST(Terminal, KeysPastTheLineLimitRingTheBellAndAreRefused) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  PtyProcess pty(dir);
  expect_question(pty, Charset::ascii);
  // The quoted name takes 10 bytes and the blanks 245, which fills the line exactly, so the very
  // next key is the first one refused. Blanks after the closing quote are accepted, so the answer
  // still names prog.bas.
  const Bytes line = "\"prog.bas\"" + std::string(245, ' ');  // 255 bytes
  pty.send(line);
  ASSERT_TRUE(pty.wait_for(line, transcript_start(Charset::ascii).size())) << pty.out();
  pty.send("xy");
  ASSERT_TRUE(pty.wait_for("\x07\x07", transcript_start(Charset::ascii).size())) << pty.out();
  pty.send("\r");
  EXPECT_EQ(pty.finish(), ExitStatus::code(0));
  // Had "x" been taken, the text after the closing quote would have been refused.
  EXPECT_EQ(pty.out(), transcript_start(Charset::ascii) + line + "\x07\x07\r\n");
  EXPECT_EQ(dir.images(), Names{"prog.k7"});
  EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
}

// Break abandons the half-typed answer: the status is 0, and the directory holds its one source
// file and nothing else.
TEST(Terminal, BreakWaitsForAKeyTypedAfterThePause) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  PtyProcess pty(dir);
  expect_question(pty, Charset::ascii);
  pty.send("abc");
  ASSERT_TRUE(pty.wait_for("abc", transcript_start(Charset::ascii).size())) << pty.out();
  // A key typed right after Ctrl-C comes before the pause and must not end the wait.
  pty.send(
      "\x03"
      "k");
  ASSERT_TRUE(pty.wait_for(Bytes("*Break*") + kHitAnyKey, transcript_start(Charset::ascii).size()))
      << pty.out();
  // The clock starts once the message has been seen, which is never before the program wrote it,
  // so a slow test can only measure too short a wait, not hide a missing pause.
  const auto asked = std::chrono::steady_clock::now();
  // Keys pressed during the pause are discarded, and none is echoed.
  EXPECT_EQ(pty.finish_pressing("k"), ExitStatus::code(0));
  EXPECT_GE(std::chrono::steady_clock::now() - asked, Millis(300))
      << "the wait ended before the pause was over";
  EXPECT_EQ(pty.out(), transcript_start(Charset::ascii) + "abc*Break*" + kHitAnyKey + "\r\n");
  EXPECT_EQ(dir.entries(), Names{"prog.bas"});
  EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
}

// The answer is a file already bearing the name its own image would get, as prog.bas gives
// prog.k7. The run must fail with status 1 and leave that file's bytes as they were.
TEST(Terminal, FailureWaitsForAKey) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  struct Case {
    const char* lang;
    Charset charset;
  };
  for (const Case c : {Case{"C", Charset::ascii}, Case{"C.UTF-8", Charset::utf8}}) {
    SCOPED_TRACE(c.lang);
    Workdir dir;
    dir.write("prog.k7", "10 REM\r\n");
    PtyProcess pty(dir, in_locale(c.lang));
    expect_question(pty, c.charset);
    pty.send("prog.k7\r");
    ASSERT_TRUE(pty.wait_for(kHitAnyKey)) << pty.out();
    EXPECT_EQ(pty.finish_pressing(" "), ExitStatus::code(1));
    EXPECT_EQ(pty.out(), transcript_start(c.charset) + "prog.k7\r\n" +
                             failure_report("File already open", "0002:0004") + kHitAnyKey +
                             "\r\n");
    EXPECT_EQ(dir.read("prog.k7"), "10 REM\r\n");
    EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
  }
}

TEST(Terminal, FileNotFoundEndsWithoutAKeyWait) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  Workdir dir;
  dir.write("empty.bas", "");
  RunOptions options = in_locale("C.UTF-8");
  // No key is sent after the answer, so a program that waited for one would run into this limit
  // instead of ending with status 1.
  options.timeout = Millis(4000);
  PtyProcess pty(dir, options);
  expect_question(pty, Charset::utf8);
  pty.send("empty.bas\r");
  EXPECT_EQ(pty.finish(), ExitStatus::code(1));
  EXPECT_EQ(pty.out(),
            transcript_start(Charset::utf8) + "empty.bas\r\n" + not_found(Charset::utf8));
  EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
  // The file exists but is empty, and is reported as not found; the listing that names it stays on
  // disk.
  EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"empty.bas"}));
}

}  // namespace
}  // namespace morvelan_test
