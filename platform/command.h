// The command interpreter.
#pragma once

#include <string>

#include "platform/failure.h"

namespace morvelan::platform {

// Runs a command text through the command interpreter and waits until it has finished.
// Fault::illegal_function_call when the interpreter cannot run it, Fault::out_of_memory
// when memory runs out; what the command itself does is not checked.
[[nodiscard]] Fault run_command(const std::string& text);

}  // namespace morvelan::platform
