#include "platform/program_path.h"

#include <string>

namespace morvelan::platform {

// The Windows build has no message catalogues to find: its messages are English only.
std::string program_directory() {
  return std::string();
}

std::string directory_beside_program(const std::string&) {
  return std::string();
}

}  // namespace morvelan::platform
