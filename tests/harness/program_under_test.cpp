/*
 * Works out once, on first use, what the tests execute, and picks the expected system messages to
 * match. The command is kept for the life of the test program, so later changes to the environment
 * variables have no effect on it.
 */
#include "harness/program_under_test.h"

#include <cstdio>

#include "harness/executables.h"

#ifndef MORVELAN_BINARY
#error "MORVELAN_BINARY must name the built program"
#endif

namespace morvelan_test {

const ProgramCommand& program_command() {
  static const ProgramCommand command = [] {
    ProgramCommand c;
    const char* program = env_or_null("MORVELAN_TEST_PROGRAM");
    std::string program_path = program != nullptr ? program : MORVELAN_BINARY;
    // A bare name is a path here, not a command to look up: "morvelan" becomes "./morvelan".
    if (program_path.find('/') == std::string::npos) program_path = "./" + program_path;
    program_path = absolute(program_path);
    const char* wrapper = env_or_null("MORVELAN_TEST_WRAPPER");
    const std::vector<std::string> words = split_words(wrapper != nullptr ? wrapper : "");
    // A wrapper of blanks only has no words and counts as none.
    if (words.empty()) {
      c.file = program_path;
      c.argv = {"morvelan"};
      return c;
    }
    c.native = false;
    const char* path = env_or_null("PATH");
    // Made absolute because the child changes directory before execve.
    c.file = absolute(find_executable(words[0], path != nullptr ? path : "/usr/bin:/bin"));
    if (c.file.empty()) c.file = words[0];  // execve fails and the child says so
    c.argv = words;
    // The wrapper "wine -x" gives wine, -x, then the program's path; the run's own arguments are
    // appended after these.
    c.argv.push_back(program_path);
    return c;
  }();
  return command;
}

bool native_program() {
  return program_command().native;
}

std::string no_such_file_text() {
  return native_program() ? "No such file or directory" : "File not found";
}

std::string is_a_directory_text() {
  return native_program() ? "Is a directory" : "Directory name invalid";
}

std::string not_a_directory_text() {
  return native_program() ? "Not a directory" : "Directory name invalid";
}

void skipped_case(const std::string& label, const std::string& why) {
  std::printf("[ SKIPPED CASE ] %s: %s\n", label.c_str(), why.c_str());
  // Flushed so that the note is out before the next case runs, even if that one crashes.
  std::fflush(stdout);
}

}  // namespace morvelan_test
