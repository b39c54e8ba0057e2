// Where a run's turn in a directory is kept on POSIX systems: a lock file that only the
// running user's own runs can reach, one per directory, named by the directory's identity.
#pragma once

#include <string>

namespace morvelan::platform::posix {

// Opens, creating it when needed, the lock file of the directory open as `directory_fd`,
// read and write; -1 when none can be had. It lives in the user's runtime directory
// ($XDG_RUNTIME_DIR) when that is a directory of the user's own that no one else may enter,
// else in a folder "morvelan-UID" of the user's own under the system's temporary directory
// ($TMPDIR, else /tmp), made with mode 0700 and checked, once open, to be a directory (not
// a link) of the user's own that no one else may enter. `path` is set to the lock file's
// full name.
int open_user_lock(int directory_fd, std::string& path);

// Whether `path` still names the lock file open as `fd`: a holder removes it before it lets
// the lock go, so a run that took the lock of a removed file takes it again anew.
bool still_named(int fd, const std::string& path);

}  // namespace morvelan::platform::posix
