/*
 * Checks that the question is the sole output so far, then looks at the terminal settings up to
 * 100 times, 10 ms apart, until canonical input and echo are both off.
 */
#include "harness/terminal_question.h"

#include <termios.h>

#include <gtest/gtest.h>

namespace morvelan_test {

void expect_question(PtyProcess& pty, Charset charset) {
  ASSERT_TRUE(pty.wait_for(prompt(charset))) << pty.out();
  EXPECT_EQ(pty.out(), transcript_start(charset));
  bool raw = false;
  for (int i = 0; i < 100 && !raw; ++i) {
    const termios now = pty.settings_now();
    raw = (now.c_lflag & (ICANON | ECHO)) == 0;
    if (!raw) pty.pump_for(Millis(10));
  }
  EXPECT_TRUE(raw) << "the terminal is still in cooked mode while the question waits";
}

}  // namespace morvelan_test
