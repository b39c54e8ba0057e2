/*
 * Checks Diagnostics, usage_error() and format_message() by the exact text they produce. The first
 * two write to a temporary stream passed in place of standard error, which contents() then reads
 * back to be compared whole, so a missing, extra or reordered line fails the test.
 */
#include "driver/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/messages.h"

namespace morvelan::driver {
namespace {

// What was written to a temporary stream.
std::string contents(std::FILE* stream) {
  // Sends reading back to the start; the C library also requires such a repositioning between
  // writing a stream and reading it.
  std::rewind(stream);
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
    text.append(buffer, n);
  return text;
}

// Makes the same calls quiet and not quiet: only the warning line may vanish, the note stays in
// both, and the status must remain 0 until the first file_error() makes it 1.
TEST(Diagnostics, LinesNameTheFileAndDecideTheExitStatus) {
  for (const bool quiet : {false, true}) {
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    Diagnostics diagnostics(quiet, stream);
    diagnostics.warning("A.BAS", "two lines numbered 10");
    EXPECT_EQ(diagnostics.exit_status(), kExitSuccess);
    diagnostics.note("A.BAS -> A.k7 (3 blocks)");
    EXPECT_EQ(diagnostics.exit_status(), kExitSuccess);
    diagnostics.file_error("sub/B.BAS", system_error_text(ENOENT));
    EXPECT_TRUE(diagnostics.failed());
    EXPECT_EQ(diagnostics.exit_status(), kExitFailure);
    diagnostics.file_error("C.BAS", "the file is empty");
    const std::string expected =
        std::string(quiet ? "" : "morvelan: A.BAS: warning: two lines numbered 10\n") +
        "morvelan: A.BAS -> A.k7 (3 blocks)\n" + "morvelan: sub/B.BAS: " + std::strerror(ENOENT) +
        "\n" + "morvelan: C.BAS: the file is empty\n";
    EXPECT_EQ(contents(stream), expected) << (quiet ? "quiet" : "not quiet");
    std::fclose(stream);
  }
}

TEST(Diagnostics, UsageErrorHintsAtHelp) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(usage_error("missing FILE operand", stream), kExitUsage);
  EXPECT_EQ(contents(stream),
            "morvelan: missing FILE operand\nTry 'morvelan --help' for more information.\n");
  std::fclose(stream);
}

// A placeholder with no argument left becomes empty, an argument that itself holds %s is not
// expanded again, and a lone % at the end stays as it is.
TEST(Messages, FormatReplacesEachPlaceholderInTurn) {
  EXPECT_EQ(format_message("options %s and %s cannot be used together", {"--list", "-o"}),
            "options --list and -o cannot be used together");
  EXPECT_EQ(format_message("100%% of %s", {"A"}), "100% of A");
  EXPECT_EQ(format_message("%s and %s", {"one"}), "one and ");
  EXPECT_EQ(format_message("%s", {"%s"}), "%s");
  EXPECT_EQ(format_message("trailing %", {}), "trailing %");
}

}  // namespace
}  // namespace morvelan::driver
