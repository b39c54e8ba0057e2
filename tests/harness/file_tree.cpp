/*
 * Lists, reads, searches and removes files through POSIX calls. The search and the removal both
 * walk directories through sorted_entries, so they visit names in the same order on every run.
 * Both examine entries with lstat, which keeps them from descending into a directory through a
 * symbolic link.
 */
#include "harness/file_tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace morvelan_test {
namespace {

bool ends_with(const std::string& name, const std::string& suffix) {
  return name.size() >= suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Walks depth first. `rel` is the path below `root`, empty at the top so that results get no
// leading slash: b.bas in directory a is found as "a/b.bas".
void find_files_under(const std::string& root, const std::string& rel, const std::string& suffix,
                      std::vector<std::string>& found) {
  for (const auto& name : sorted_entries(rel.empty() ? root : root + "/" + rel)) {
    const std::string child = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // A symbolic link is neither a directory nor a regular file to lstat, so it is not listed and
    // cannot lead the walk into a cycle.
    if (::lstat((root + "/" + child).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      find_files_under(root, child, suffix, found);
    else if (S_ISREG(st.st_mode) && ends_with(name, suffix))
      found.push_back(child);
  }
}

}  // namespace

// A directory that cannot be opened gives an empty list, just like an empty one.
std::vector<std::string> sorted_entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// When the open fails, `bytes` keeps its earlier contents.
bool read_whole_file(const std::string& path, Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  // The contents go first because rmdir only removes an empty directory. The names are all
  // collected before the first removal, so deleting does not disturb the listing.
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const auto& name : sorted_entries(path)) remove_tree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

std::vector<std::string> find_files(const std::string& root, const std::string& suffix) {
  std::vector<std::string> found;
  find_files_under(root, "", suffix, found);
  return found;
}

}  // namespace morvelan_test
