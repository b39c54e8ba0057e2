/*
 * Looks up environment values and resolves program names, by testing candidate paths in order or
 * by prefixing the current directory.
 */
#include "harness/executables.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace morvelan_test {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st;
  // Directories can pass the X_OK test too, so the regular file test keeps them out.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

const char* env_or_null(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::string find_executable(const std::string& name, const std::string& search,
                            const std::vector<std::string>& extra) {
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  std::vector<std::string> dirs;
  std::string dir;
  // The added colon flushes the last directory. Empty entries are dropped, so "/a::/b" searches /a
  // and /b, not the current directory.
  for (const char c : search + ":") {
    if (c == ':') {
      if (!dir.empty()) dirs.push_back(dir);
      dir.clear();
    } else {
      dir += c;
    }
  }
  dirs.insert(dirs.end(), extra.begin(), extra.end());
  for (const auto& d : dirs)
    if (is_executable_file(d + "/" + name)) return d + "/" + name;
  return {};
}

std::string absolute(const std::string& name) {
  // A bare name is left alone so that it can still be searched for in PATH; "build/prog" gets the
  // current directory in front.
  if (name.empty() || name[0] == '/' || name.find('/') == std::string::npos) return name;
  char here[4096];
  // If the directory cannot be read, the name comes back still relative.
  if (::getcwd(here, sizeof here) == nullptr) return name;
  return std::string(here) + "/" + name;
}

}  // namespace morvelan_test
