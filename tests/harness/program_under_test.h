// Which program the whole-program tests run, and how.
//
// The program is MORVELAN_BINARY (the one just built) unless the environment names another
// one in MORVELAN_TEST_PROGRAM; MORVELAN_TEST_WRAPPER (words split on blanks, e.g. "wine")
// is put in front of it, and MORVELAN_TEST_COMSPEC is given to it as COMSPEC. Under a
// wrapper the tests that need POSIX behaviour of the program itself (a pseudo-terminal,
// signals, file modes, links, resource limits) skip.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvelan_test {

// What is executed: the program, or the wrapper with the program as its arguments.
struct ProgramCommand {
  std::string file;               // the path given to execve
  std::vector<std::string> argv;  // argv[0] included
  bool native = true;             // no wrapper
};
const ProgramCommand& program_command();

// Whether the program runs as it is, with no wrapper in front of it.
bool native_program();

// The system's own text for a file that does not exist: the C library's for the native
// program; for the Windows program, that of Windows as Wine gives it in English.
std::string no_such_file_text();
// The same for a directory where a file was wanted, and for a file where a directory was
// (Windows has one text for both).
std::string is_a_directory_text();
std::string not_a_directory_text();

// Skips the current test when the program runs under a wrapper; `why` names the POSIX
// behaviour that the test needs.
#define MORVELAN_NATIVE_ONLY(why)          \
  if (::morvelan_test::native_program()) { \
  } else                                   \
    GTEST_SKIP() << "needs the native program (" << why << ")"

// Says, on the test's output, that one case of a table is skipped and why (GTEST_SKIP would
// skip the cases after it too).
void skipped_case(const std::string& label, const std::string& why);

}  // namespace morvelan_test
