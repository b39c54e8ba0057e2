// The listing of the files that match an answer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fault.h"
#include "platform/files.h"

namespace morvelan::platform {

// Runs of one user in one directory take turns from the listing to the deletion of the
// list, so that no run reads or deletes another's. `take` waits for the turn of the current
// directory as long as another run of the same user holds it; it is held until the object
// goes, or until the process ends however it ends (a run that died holds nothing). Only the
// user's own runs can hold it: no other user can make a run wait. Runs of different users
// are kept apart by the exclusive creation of the list, which makes the later of two fail
// rather than read the other's list; so is a run where no turn can be had.
class DirectoryTurn {
 public:
  DirectoryTurn() = default;
  ~DirectoryTurn();
  DirectoryTurn(const DirectoryTurn&) = delete;
  DirectoryTurn& operator=(const DirectoryTurn&) = delete;

  // `long_wait`, when given, is called once the wait has lasted a second.
  [[nodiscard]] Fault take(const std::function<void()>& long_wait = {});

 private:
  std::intptr_t handle_ = -1;
  std::string lock_path_;  // where the system keeps it, if it has a name
};

// Writes the names that match `pattern` into `list_file`, one a line, as DOS's
// "dir /b PATTERN>FILE" would, and gives the list back in `list`, open for reading from its
// start. Every character of the pattern is a pattern character: nothing in it can redirect,
// chain or start anything. A pattern that matches nothing leaves an empty list. A list that
// cannot be created (whatever stands under its name, no room, no access) is a fault of the
// listing; Fault::illegal_function_call when the listing cannot be made at all (no
// interpreter to start), Fault::out_of_memory when memory runs out.
[[nodiscard]] Fault write_listing(std::string_view pattern, const std::string& list_file,
                                  InputFile& list);

}  // namespace morvelan::platform
