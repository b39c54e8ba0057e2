// The question as it waits on a terminal.
#pragma once

#include "harness/expected_texts.h"
#include "harness/pty_process.h"

namespace morvelan_test {

// Waits for the question and checks that it is all the program has printed, and that the
// program has taken the terminal out of its cooked mode to read the answer itself.
void expect_question(PtyProcess& pty, Charset charset = Charset::cp437);

}  // namespace morvelan_test
