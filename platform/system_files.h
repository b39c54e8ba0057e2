// The half of the file services that each system provides (posix/, windows/), for the half
// that is the same on every system: files.cpp, open_files.cpp and temp_files.cpp. Nothing
// outside platform/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fault.h"
#include "platform/files.h"

namespace morvelan::platform::system {

// Names as the system takes them.
#ifdef _WIN32
using PathChar = wchar_t;
inline constexpr PathChar kSeparators[] = L"/\\";
#else
using PathChar = char;
inline constexpr PathChar kSeparators[] = "/";
#endif
using Path = std::basic_string<PathChar>;

// The name as the system takes it. False for a name that the system would cut short.
[[nodiscard]] bool native_path(const std::string& name, Path& path);
// The full path of a name, the current directory's included.
Path full_path(const Path& name);
unsigned long process_id();

// Keep the handler of interruptions (a signal, a console event) away while the table of
// temporary files and the file operation that goes with it change together. Not nested.
void exclude_interrupt_handler();
void admit_interrupt_handler();

// Checks the final name of an image: a read-only file, a directory, a device or a file the
// program holds open is refused. Gives the name as the system takes it and the attributes
// that the image takes: those of the image it replaces when the running user owns it,
// otherwise those of a new file made from an input with `input_attributes`.
[[nodiscard]] Fault check_image_name(const std::string& name, std::uint32_t input_attributes,
                                     Path& path, std::uint32_t& attributes);

// The same for a name under which the caller has just found no entry (look_up_name): only
// what needs no look at the file system (a name the program holds open is refused); the
// attributes of a new file.
[[nodiscard]] Fault check_free_image_name(const std::string& name, std::uint32_t input_attributes,
                                          Path& path, std::uint32_t& attributes);

enum class Creation { created, exists, failed };
// Creates a new file for writing, never opening one that is there, readable by no one else
// while it is written. `attributes` are those from check_image_name: the systems that give
// them at creation do so here, the others in set_final_attributes. `fault` is set unless the
// file was created.
Creation create_new_file(const PathChar* path, std::uint32_t attributes, std::intptr_t& handle,
                         Fault& fault);
// `attributes` narrowed so that the image is readable by no class of users that cannot read
// an input with `input_attributes` too (an image made of several inputs).
std::uint32_t narrow_attributes(std::uint32_t attributes, std::uint32_t input_attributes);
// Gives the complete file its final attributes, just before it takes its final name.
[[nodiscard]] Fault set_final_attributes(std::intptr_t handle, std::uint32_t attributes);
// Reads what the file gives at once, at most `capacity` bytes; `got` is 0 at its end.
[[nodiscard]] Fault read_file(std::intptr_t handle, std::uint8_t* buffer, std::size_t capacity,
                              std::size_t& got);
// Moves back to the file's first byte.
[[nodiscard]] Fault rewind_file(std::intptr_t handle);
// Writes all `size` bytes to the file.
[[nodiscard]] Fault write_file(std::intptr_t handle, const std::uint8_t* data, std::size_t size);
// Closes and reports what the system reports: on some file systems a failed write only
// shows here ("Disk full" when the system gives no reason of its own).
[[nodiscard]] Fault close_file(std::intptr_t handle);
void close_quietly(std::intptr_t& handle);
// Moves `from` onto `to`, replacing what stands there.
[[nodiscard]] Fault rename_file(const PathChar* from, const PathChar* to);
// Moves `from` to `to` only when no entry of any kind stands there (a dangling link
// counts), in one step that no other process can come between: Creation::exists when one
// does, and `from` stays. `fault` is set unless it was moved.
Creation rename_new_file(const PathChar* from, const PathChar* to, Fault& fault);
// Where the system can, creates a file with no name yet in the directory of `final_path`,
// for writing, readable by no one else: should the run end before the file is whole, nothing
// is left to remove. False, with nothing created, where it cannot (the system, the file
// system, or any other refusal, which create_new_file then meets with its own fault).
bool create_unnamed_file(const Path& final_path, std::intptr_t& handle);
// Gives the open file from create_unnamed_file the name `to`, only when no entry of any kind
// stands there (a dangling link counts), in one step: Creation::exists when one does. The file
// stays open. `fault` is set unless it was named.
Creation link_unnamed_file(std::intptr_t handle, const PathChar* to, Fault& fault);
// Removes a file by name, quietly. Safe in a POSIX signal handler.
void remove_path(const PathChar* path);

}  // namespace morvelan::platform::system
