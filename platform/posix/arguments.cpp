#include "platform/arguments.h"

namespace morvelan::platform {

// The bytes given are the names.
void adopt_arguments(int&, char**&) {}

// The shell has expanded them.
void expand_wildcards(std::vector<std::string>&) {}

}  // namespace morvelan::platform
