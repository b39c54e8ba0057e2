#include "platform/arguments.h"

namespace morvelan::platform {

// The bytes given are the names.
void adopt_arguments(int&, char**&) {}

}  // namespace morvelan::platform
