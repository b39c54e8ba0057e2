// Reading and removing files and directories without depending on the order in which the
// file system returns their entries.
#pragma once

#include <string>
#include <vector>

#include "harness/bytes.h"

namespace morvelan_test {

// The entries of a directory other than "." and "..", sorted by raw bytes.
std::vector<std::string> sorted_entries(const std::string& directory);
// The whole file (not through a symbolic link); false when it cannot be opened.
bool read_whole_file(const std::string& path, Bytes& bytes);
// Removes `path` and everything under it, giving directories write permission first.
void remove_tree(const std::string& path);
// The regular files under `root` whose name ends in `suffix`, as paths relative to `root`.
std::vector<std::string> find_files(const std::string& root, const std::string& suffix);

}  // namespace morvelan_test
