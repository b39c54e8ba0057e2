#include "driver/diagnostics.h"

#include <cstring>

#include "driver/messages.h"

namespace morvelan::driver {

namespace {
constexpr std::string_view kProgram = "morvelan: ";
}

std::string system_error_text(int error_number) {
  return std::strerror(error_number);
}

void Diagnostics::put_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void Diagnostics::file_error(std::string_view file, std::string_view reason) {
  failed_ = true;
  std::string line(kProgram);
  line.append(file).append(": ").append(reason);
  put_line(std::move(line));
}

void Diagnostics::file_system_error(std::string_view file, int error_number) {
  file_error(file, system_error_text(error_number));
}

void Diagnostics::warning(std::string_view file, std::string_view reason) {
  if (quiet_) return;
  std::string line(kProgram);
  line.append(file).append(": ").append(_("warning: ")).append(reason);
  put_line(std::move(line));
}

void Diagnostics::error(std::string_view reason) {
  failed_ = true;
  put_line(std::string(kProgram).append(reason));
}

void Diagnostics::note(std::string_view text) {
  put_line(std::string(kProgram).append(text));
}

int usage_error(std::string_view reason, std::FILE* stream) {
  std::string text(kProgram);
  text.append(reason).append("\n").append(_("Try 'morvelan --help' for more information."));
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  return kExitUsage;
}

}  // namespace morvelan::driver
