// The vocabulary of the tests of runs that fail or are interrupted: what a failed run
// prints, the earlier image that it must leave as it was, and listings of a given size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "harness/bytes.h"
#include "harness/pipe_process.h"

namespace morvelan_test {

using Names = std::vector<std::string>;

// The bytes of an earlier image of the same name, which a failed run must leave as it was.
extern const char kOldImage[];

// The names sorted by raw bytes, as Workdir::entries gives them.
Names sorted(Names names);

// What a run prints when it fails after the answer line: the start, the answer's line end
// and the report.
Bytes failed_after_answer(const std::string& message, const std::string& where);
// Checks a piped run that failed after its answer: that output, nothing on stderr, status 1.
void expect_failure(const PipeRun& run, const std::string& message, const std::string& where);

// Text of whole CR LF lines, at least `size` bytes.
Bytes listing_text(std::size_t size);

}  // namespace morvelan_test
