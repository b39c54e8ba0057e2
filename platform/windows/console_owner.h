// Whether the program has its console to itself, as when Explorer started it: the console
// then closes when the program ends.
#pragma once

namespace morvelan::platform::windows {

// True when the program was the only process attached to its console at its start. Taken
// once, at the first call.
bool console_is_own();

}  // namespace morvelan::platform::windows
