// The command line that has the Windows command interpreter list a pattern into a file.
//
// Pure text work, so that it is built and tested on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvelan::platform {

// `"INTERPRETER" /D /V:OFF /C dir /b "PATTERN">LIST_FILE`, with the pattern in a form in
// which the interpreter takes none of its characters for a redirection, a pipe, a command
// separator or a variable; no quotes for an empty pattern, which lists every entry.
// Nothing when the pattern holds a double quote or a control character: no file name can
// match it and it cannot be quoted, so no interpreter is to be started.
std::optional<std::wstring> listing_command_line(std::wstring_view interpreter,
                                                 std::wstring_view pattern,
                                                 std::wstring_view list_file);

}  // namespace morvelan::platform
