// The program's arguments, in the form that the file services take names in.
#pragma once

#include <string>
#include <vector>

namespace morvelan::platform {

// On Windows the C run-time hands the arguments over in the ANSI code page, which cannot
// hold every file name: they are taken again from the system's UTF-16 command line, as
// WTF-8, the form of every name the Windows file services take. Elsewhere the arguments
// are the bytes given and stay as they are.
void adopt_arguments(int& argc, char**& argv);

// The FILEs and TAPEs of the command line with their wildcards expanded where the system's
// shell leaves that to the program. A POSIX shell has expanded them already: nothing
// changes. Windows' cmd hands "*.bas" over as it stands, and its programs expand it
// themselves: each operand holding `*` or `?` becomes the files of its folder whose long
// names match it (as the interactive run's listing matches them), in the listing's order,
// folders left out; a pattern that matches nothing stays as it was given, for the run to say
// that no such file exists.
void expand_wildcards(std::vector<std::string>& operands);

}  // namespace morvelan::platform
