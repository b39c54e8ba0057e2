// The question on a pseudo-terminal, end to end: each editing key reaches the line editor
// and the answer taken is the one on the screen; the texts are shown in the terminal's
// character set.
#include <termios.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

using Names = std::vector<std::string>;

std::string backs(std::size_t n) {
  return std::string(n, '\b');
}

// Waits for the question and for the terminal to be out of its cooked mode.
void await_question(PtyProcess& pty, Charset charset) {
  ASSERT_TRUE(pty.wait_for(prompt(charset))) << pty.out();
  bool raw = false;
  for (int i = 0; i < 100 && !raw; ++i) {
    raw = (pty.settings_now().c_lflag & (ICANON | ECHO)) == 0;
    if (!raw) pty.pump_for(Millis(10));
  }
  ASSERT_TRUE(raw) << "the terminal is still in cooked mode while the question waits";
}

struct KeyCase {
  const char* name;
  // Sent one by one. Every chunk but the last ends with a lone Escape: once the rest of the
  // chunk is echoed, the next one waits far longer than a key sequence takes.
  std::vector<std::string> chunks;
  std::string echo;  // what the program writes after the question
};

TEST(TerminalKeys, EachEditingKeyGivesTheAnswerOnTheScreen) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  const std::string a = "\x01", e = "\x05", b = "\x02", f = "\x06", d = "\x04", u = "\x15",
                    k = "\x0b", w = "\x17", esc = "\x1b";
  const std::vector<KeyCase> cases = {
      {"Ctrl-A goes to the start",
       {"ABLE.BAS" + a + "T\r"},
       "ABLE.BAS" + backs(8) + "TABLE.BAS" + backs(8) + "ABLE.BAS\r\n"},
      {"Ctrl-E goes to the end",
       {"TABLE.BA" + a + e + "S\r"},
       "TABLE.BA" + backs(8) + "TABLE.BAS\r\n"},
      {"Ctrl-B goes left", {"TABLE.BS" + b + "A\r"}, "TABLE.BS\bAS\bS\r\n"},
      {"Ctrl-F goes right",
       {"TBLE.BAS" + a + f + "A\r"},
       "TBLE.BAS" + backs(8) + "TABLE.BAS" + backs(7) + "BLE.BAS\r\n"},
      {"Ctrl-D deletes under the cursor",
       {"TXABLE.BAS" + a + f + d + "\r"},
       "TXABLE.BAS" + backs(10) + "TABLE.BAS " + backs(9) + "ABLE.BAS\r\n"},
      {"Ctrl-D on an empty line does nothing", {d + "TABLE.BAS\r"}, "TABLE.BAS\r\n"},
      {"Ctrl-U deletes to the start",
       {"junk" + u + "TABLE.BAS\r"},
       "junk" + backs(4) + "    " + backs(4) + "TABLE.BAS\r\n"},
      {"Ctrl-K deletes to the end",
       {"TABLE.BASjunk" + b + b + b + b + k + "\r"},
       "TABLE.BASjunk" + backs(4) + "    " + backs(4) + "\r\n"},
      {"Ctrl-W deletes the word before the cursor",
       {"TABLE.BAS junk" + w + "\r"},
       "TABLE.BAS junk" + backs(4) + "    " + backs(4) + "\r\n"},
      {"Up and Down do nothing", {"TABLE\x1b[A\x1b[B.BAS\r"}, "TABLE.BAS\r\n"},
      {"Escape alone is dropped and the next key counts",
       {"TA" + esc, "BLE.BAS\r"},
       "TABLE.BAS\r\n"},
      {"Escape alone, then the letter that starts arrow keys' sequences",
       {"TABLE.BA" + esc, "O\x7fS\r"},
       "TABLE.BAO\b \bS\r\n"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write("TABLE.BAS", "10 PRINT\r\n");
    RunOptions options;
    options.lang = "C.UTF-8";
    PtyProcess pty(dir, options);
    await_question(pty, Charset::utf8);
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const std::string& chunk = c.chunks[i];
      pty.send(chunk);
      if (i + 1 < c.chunks.size()) {
        ASSERT_EQ(chunk.back(), '\x1b');
        ASSERT_TRUE(
            pty.wait_for(chunk.substr(0, chunk.size() - 1), transcript_start(Charset::utf8).size()))
            << pty.out();
        pty.pump_for(Millis(400));
      }
    }
    EXPECT_EQ(pty.finish(), ExitStatus::code(0));
    EXPECT_TRUE(SameBytes(pty.out(), transcript_start(Charset::utf8) + c.echo));
    EXPECT_EQ(dir.images(), Names{"TABLE.k7"});
    EXPECT_FALSE(dir.exists("dir.tmp"));
    EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
  }
}

// An answer wider than the terminal (80 columns here, twice the 40 where it was seen): the
// program moves the cursor with backspaces and rewrites, whatever the width, so Home then
// Enter must rewrite the whole answer before the line end, or the next output would land in
// the middle of it.
TEST(TerminalKeys, EnterOnAWrappedAnswerFirstGoesPastItsEnd) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  std::string base;
  while (base.size() < 96) base += "mes-jeux-";
  base.resize(96);
  const std::string name = base + ".bas";
  for (const char* home : {"\x1b[H", "\x01"}) {
    SCOPED_TRACE(home[0] == 1 ? "Ctrl-A" : "Home");
    Workdir dir;
    dir.write(name, "10 PRINT\r\n");
    RunOptions options;
    options.lang = "C.UTF-8";
    PtyProcess pty(dir, options);
    await_question(pty, Charset::utf8);
    pty.send(name + home + "\r");
    EXPECT_EQ(pty.finish(), ExitStatus::code(0));
    EXPECT_TRUE(
        SameBytes(pty.out(), transcript_start(Charset::utf8) + name + backs(100) + name + "\r\n"));
    EXPECT_EQ(dir.images(), Names{base + ".k7"});
  }
}

// Our code page 437 texts as a terminal of another character set shows them: é and à, the
// only high bytes in them, given as `e_acute` and `a_grave`.
Bytes recoded(const Bytes& cp437, const std::string& e_acute, const std::string& a_grave) {
  Bytes out;
  for (const char c : cp437) {
    if (c == '\x82') {
      out += e_acute;
    } else if (c == '\x85') {
      out += a_grave;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(TerminalKeys, TextsAreShownInTheCharacterSetOfALocaleThatIsNotUtf8) {
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  struct LocaleCase {
    const char* lang;  // "": set but empty, which the C library takes as unset
    std::string e_acute, a_grave;
  };
  for (const LocaleCase& c : {LocaleCase{"C", "e", "a"}, LocaleCase{"", "e", "a"},
                              LocaleCase{"fr_FR.ISO-8859-1", "\xe9", "\xe0"}}) {
    SCOPED_TRACE(std::string("LANG=") + c.lang);
    RunOptions options;
    options.lang = c.lang;
    const Bytes start = recoded(transcript_start(), c.e_acute, c.a_grave);
    {
      Workdir dir;
      dir.write("prog.bas", "10 REM\r\n");
      dir.write("vide.bas", "");
      PtyProcess pty(dir, options);
      ASSERT_TRUE(pty.wait_for(recoded(prompt(), c.e_acute, c.a_grave))) << pty.out();
      pty.send("*.bas\r");
      EXPECT_EQ(pty.finish(), ExitStatus::code(1));
      EXPECT_TRUE(
          SameBytes(pty.out(), start + "*.bas\r\n" + recoded(not_found(), c.e_acute, c.a_grave)));
      EXPECT_EQ(dir.images(), Names{"prog.k7"});
      EXPECT_TRUE(SameTerminalSettings(pty.settings_before(), pty.settings_now()));
    }
    {
      // Through a pipe, in the same locale, the bytes stay code page 437.
      Workdir dir;
      dir.write("vide.bas", "");
      const PipeRun run = run_piped(dir, "vide.bas\r\n", options);
      EXPECT_EQ(run.status, ExitStatus::code(1));
      EXPECT_TRUE(SameBytes(run.out, transcript_start() + "\r\n" + not_found()));
    }
  }
}

}  // namespace
}  // namespace morvelan_test
