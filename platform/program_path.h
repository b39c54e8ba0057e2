// Where the running program's file is, so that what is installed beside it (its message
// catalogues) is found wherever the whole installation was put.
#pragma once

#include <string>

namespace morvelan::platform {

// The directory that holds the running program, without a trailing separator; empty when
// the system does not say.
std::string program_directory();

// `relative` (with '/' separators) taken from the program's directory, when that names an
// existing directory; empty otherwise.
std::string directory_beside_program(const std::string& relative);

}  // namespace morvelan::platform
