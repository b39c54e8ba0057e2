// The file names that the program accepts from the list.
#pragma once

#include <string_view>

#include "driver/failure.h"

namespace morvelan::driver {

// Fault::bad_file_name for a name that cannot denote a plain file of the current directory:
// one holding "/" or "\", a control character, a wildcard, the double quote or one of
// +,:;<=>[]|, or one starting with a dot. Such a name could otherwise reach a file outside
// the current directory, or one the listing itself hides. Fault::none for any other name.
Fault check_file_name(std::string_view name);

}  // namespace morvelan::driver
