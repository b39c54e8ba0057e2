/*
 * Builds and checks the expected outcome of a run that fails once its question has been answered.
 * The check compares output, error stream and status separately, so one failing test can report
 * all three.
 */
#include "harness/failed_run.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "harness/expected_texts.h"

namespace morvelan_test {

const char kOldImage[] =
    "an earlier image of the same name, which a failed run must leave as it was\r\n";

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

Bytes failed_after_answer(const std::string& message, const std::string& where) {
  return transcript_start() + "\r\n" + failure_report(message, where);
}

void expect_failure(const PipeRun& run, const std::string& message, const std::string& where) {
  EXPECT_EQ(run.out, failed_after_answer(message, where));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, ExitStatus::code(1));
}

Bytes listing_text(std::size_t size) {
  const Bytes line = "10 PRINT \"A LINE OF A LONG LISTING\"\r\n";
  Bytes text;
  // The text passes `size` by less than one line, so this reserve is enough: asked for 100 bytes,
  // the loop stops after three 37-byte lines, at 111.
  text.reserve(size + line.size());
  while (text.size() < size) text += line;
  return text;
}

}  // namespace morvelan_test
