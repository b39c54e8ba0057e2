// The program's arguments, in the form that the file services take names in.
#pragma once

namespace morvelan::platform {

// On Windows the C run-time hands the arguments over in the ANSI code page, which cannot
// hold every file name: they are taken again from the system's UTF-16 command line, as
// WTF-8, the form of every name the Windows file services take. Elsewhere the arguments
// are the bytes given and stay as they are.
void adopt_arguments(int& argc, char**& argv);

}  // namespace morvelan::platform
