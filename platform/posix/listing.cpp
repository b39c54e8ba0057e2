// The listing on POSIX systems.
//
// There is no DOS command interpreter here, and the program only ever runs one command:
// "dir /b PATTERN>FILE". That command is carried out in this process, without a shell, so
// that nothing the user typed can ever be taken as a redirection, a pipe or a command.
#include "platform/listing.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/posix/errors.h"
#include "platform/posix/user_turn.h"
#include "text/pattern_match.h"

namespace morvelan::platform {
namespace {

// Bytes gathered before each write of the listing.
constexpr std::size_t kWriteChunk = 64 * 1024;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }

  // Lets the descriptor go to whoever takes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

class DirectoryStream {
 public:
  explicit DirectoryStream(const char* path) : dir_(::opendir(path)) {}
  ~DirectoryStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;

  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

// The matching names, held in one arena so that a large directory costs two allocations
// that grow, not one per name.
class NameList {
 public:
  void add(std::string_view name) {
    spans_.push_back(Span{arena_.size(), name.size()});
    arena_.append(name);
  }

  void clear() {
    spans_.clear();
    arena_.clear();
  }

  void sort() {
    std::sort(spans_.begin(), spans_.end(), [this](const Span& a, const Span& b) {
      return text::listed_before(view(a), view(b));
    });
  }

  std::size_t size() const { return spans_.size(); }
  std::string_view operator[](std::size_t i) const { return view(spans_[i]); }

 private:
  struct Span {
    std::size_t begin;
    std::size_t size;
  };

  std::string_view view(const Span& span) const {
    return std::string_view(arena_).substr(span.begin, span.size);
  }

  std::string arena_;
  std::vector<Span> spans_;
};

// Reads the names in `directory` that match `name_pattern`, in one pass. A directory that
// does not exist lists nothing, as a pattern that matches nothing does; any other failure
// (no file handle left, no access, a read cut short) is a fault, so that a listing cut
// short is never taken for a complete one.
[[nodiscard]] Fault collect_names(const std::string& directory, const std::string& name_pattern,
                                  NameList& names) {
  // A NUL would cut the path short and read some other directory.
  if (directory.find('\0') != std::string::npos) return Fault::none;
  DirectoryStream stream(directory.c_str());
  if (stream.get() == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? Fault::none : posix::fault_from_errno(errno);
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) return errno == 0 ? Fault::none : posix::fault_from_errno(errno);
    const std::string_view name(entry->d_name);
    if (text::matches_pattern(name_pattern, name)) names.add(name);
  }
}

[[nodiscard]] Fault write_names(int fd, const NameList& names) {
  std::string buffer;
  buffer.reserve(kWriteChunk);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (!buffer.empty() && buffer.size() + name.size() + 2 > kWriteChunk) {
      const Fault fault = posix::write_all(fd, buffer.data(), buffer.size());
      if (fault != Fault::none) return fault;
      buffer.clear();
    }
    buffer.append(name);
    buffer.append("\r\n");
  }
  if (buffer.empty()) return Fault::none;
  return posix::write_all(fd, buffer.data(), buffer.size());
}

[[nodiscard]] Fault list_into(std::string_view pattern, const std::string& list_file,
                              InputFile& list) {
  // A NUL would cut the name short when it is handed to the system: some other file would
  // be created than the one named.
  if (list_file.empty() || list_file.find('\0') != std::string::npos) {
    return Fault::illegal_function_call;
  }
  std::string directory;
  std::string name_pattern;
  text::split_pattern(pattern, directory, name_pattern);

  // The target comes first, as the interpreter's redirection would create it before the
  // command runs: a pattern that matches it lists it. Whatever stands under its name is
  // replaced, never written through, so a link cannot send the listing elsewhere.
  const char* target = list_file.c_str();
  // An old list that cannot be removed must not be read back as this answer's list.
  if (::unlink(target) != 0 && errno != ENOENT) {
    const int error = errno;
    struct stat status;
    // A read-only file system refuses the unlink even when there is nothing to remove.
    if (::lstat(target, &status) == 0 || errno != ENOENT) return posix::fault_from_errno(error);
  }
  // The list is read back through this very descriptor, never through the name, which
  // someone else may have linked to a list of their own by then. A name taken again since
  // the unlink is a failure too.
  Descriptor file(::open(target, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (file.get() < 0) return posix::fault_from_errno(errno);

  NameList names;
  if (const Fault fault = collect_names(directory, name_pattern, names); fault != Fault::none) {
    return fault;
  }
  names.sort();

  if (const Fault fault = write_names(file.get(), names); fault != Fault::none) return fault;
  return list.adopt(list_file, file.release());
}

// Takes the lock of `fd`, for as long as its holder keeps it (a holder that ends, however it
// ends, lets it go); `long_wait` is called when that has taken a second. False when the file
// system has no such lock.
bool wait_for_lock(int fd, const std::function<void()>& long_wait) {
  const auto taken = [fd](int how) {
    while (::flock(fd, how) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!taken(LOCK_EX | LOCK_NB)) {
    if (errno != EWOULDBLOCK) return false;
    if (std::chrono::steady_clock::now() >= give_up) {
      if (long_wait) long_wait();
      return taken(LOCK_EX);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

Fault write_listing(std::string_view pattern, const std::string& list_file, InputFile& list) {
  try {
    return list_into(pattern, list_file, list);
  } catch (const std::bad_alloc&) {
    return Fault::out_of_memory;
  }
}

Fault DirectoryTurn::take(const std::function<void()>& long_wait) {
  if (handle_ >= 0) return Fault::none;
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // No turn to be had (no access to the directory, no private folder for the lock, a file
  // system without locks): the exclusive creation of the list still keeps this run from
  // reading another's.
  if (directory < 0) return Fault::none;
  bool said = false;  // the long wait, once
  const std::function<void()> once = [&] {
    if (!said && long_wait) long_wait();
    said = true;
  };
  for (;;) {
    const int fd = posix::open_user_lock(directory, lock_path_);
    if (fd < 0) break;
    if (!wait_for_lock(fd, once)) {
      ::close(fd);
      break;
    }
    // Removed by the run that held it: the turn is that of a new lock file.
    if (posix::still_named(fd, lock_path_)) {
      handle_ = fd;
      break;
    }
    ::close(fd);
  }
  ::close(directory);
  return Fault::none;
}

// The lock file goes while the lock is held, so that no run takes it afterwards; one left by
// a run that died is taken as it is.
DirectoryTurn::~DirectoryTurn() {
  if (handle_ < 0) return;
  ::unlink(lock_path_.c_str());
  ::close(static_cast<int>(handle_));
}

}  // namespace morvelan::platform
