// Everything a whole-program test uses: it runs the built morvelan as a black box in a
// fresh directory, through pipes or a pseudo-terminal, and compares exact bytes with the
// texts and images written out in expected_texts.h and expected_images.h.
#pragma once

#include "harness/bytes.h"
#include "harness/castool_check.h"
#include "harness/exit_status.h"
#include "harness/expected_images.h"
#include "harness/expected_texts.h"
#include "harness/failed_run.h"
#include "harness/large_text.h"
#include "harness/pipe_process.h"
#include "harness/program_under_test.h"
#include "harness/pty_process.h"
#include "harness/run_options.h"
#include "harness/terminal_question.h"
#include "harness/tmpfs_mount.h"
#include "harness/workdir.h"
