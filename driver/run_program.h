// The program's whole run: the dialogue, the listing, one conversion per listed name, the
// clean-up.
#pragma once

#include <string>

namespace morvelan::driver {

// The longest answer: the command interpreter takes at most 124 characters of command text.
constexpr std::size_t kMaxAnswer = 109;
// The longest line the question reads.
constexpr std::size_t kMaxLine = 255;

// The credit line, with the version and the month and year of release (code page 437).
std::string credit_line();

// Runs the program and ends the process: exit status 0 after the normal end and after
// Break, 1 after a failure report or "Fichier non trouvé".
[[noreturn]] void run_program();

}  // namespace morvelan::driver
