/*
 * Screens a listed name byte by byte and stops at the first refused one.
 */
#include "driver/file_names.h"

#include <cstring>

namespace morvelan::driver {

Fault check_file_name(std::string_view name) {
  if (name.empty() || name.front() == '.') return Fault::bad_file_name;
  static constexpr char kRefused[] = "/\\*?\"+,:;<=>[]|";
  for (const char ch : name) {
    // Where char is signed, 0x82 would otherwise be negative and pass for a control byte.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || std::memchr(kRefused, byte, sizeof kRefused - 1) != nullptr) {
      return Fault::bad_file_name;
    }
  }
  return Fault::none;
}

}  // namespace morvelan::driver
