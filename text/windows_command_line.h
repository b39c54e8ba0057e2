// The command line that has the Windows command interpreter list a pattern into a file.
//
// Pure text work, so that it is built and tested on every system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvelan::text {

// `"INTERPRETER" /D /U /V:OFF /C dir /b "PATTERN">LIST_FILE`, with the pattern in a form in
// which the interpreter takes none of its characters for a redirection, a pipe, a command
// separator or a variable; no quotes for an empty pattern, which lists every entry.
// Nothing when the pattern holds a double quote or a control character: no file name can
// match it and it cannot be quoted, so no interpreter is to be started.
std::optional<std::wstring> listing_command_line(std::wstring_view interpreter,
                                                 std::wstring_view pattern,
                                                 std::wstring_view list_file);

// An environment block (entries "NAME=value", each ended by a NUL, the block by one more)
// without the DIRCMD entry, in any case: the user's preset switches of DIR (/S, /A, /L,
// /O...) would change what it lists.
std::wstring environment_without_dircmd(const wchar_t* block);

}  // namespace morvelan::text
