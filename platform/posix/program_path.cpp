#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace morvelan::platform {

std::string program_directory() {
  // Linux names the program's file here; systems without /proc give nothing, and the
  // directory fixed at build time is used instead.
  std::string path(4096, '\0');
  const ssize_t got = readlink("/proc/self/exe", path.data(), path.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= path.size()) return std::string();
  path.resize(static_cast<std::size_t>(got));
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string directory_beside_program(const std::string& relative) {
  const std::string program = program_directory();
  if (program.empty()) return std::string();
  std::string path = program + "/" + relative;
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::string();
  return path;
}

}  // namespace morvelan::platform
