/*
 * Words the run's messages and writes them, one line each, to the stream a Diagnostics holds.
 * file_error() and error() also set failed_, which nothing here clears, while warning() and note()
 * leave it alone. file_fault() gets its reason from fault_reason(), then reports like
 * file_error(). usage_error() stands apart: it needs no Diagnostics and writes to the stream it is
 * given.
 */
#include "driver/diagnostics.h"

#include <cstring>

#include "driver/messages.h"
#include "platform/last_error.h"

namespace morvelan::driver {

namespace {
constexpr std::string_view kProgram = "morvelan: ";
}

std::string system_error_text(int error_number) {
  prepare_messages();
  return std::strerror(error_number);
}

void Diagnostics::put_line(std::string line) {
  // Without a stream the text is dropped, but the callers set failed_ first, so the failure still
  // counts.
  if (stream_ == nullptr) return;
  line += '\n';
  // Flushed line by line, so a message is out before the work that follows it.
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void Diagnostics::file_error(std::string_view file, std::string_view reason) {
  failed_ = true;
  std::string line(kProgram);
  line.append(file).append(": ").append(reason);
  put_line(std::move(line));
}

std::string fault_reason(platform::Fault fault) {
  using platform::Fault;
  prepare_messages();
  std::string text = platform::last_error_text();
  // The system's own text for the last error wins, being more exact; the fixed reasons below serve
  // only when there is none.
  if (!text.empty()) return text;
  switch (fault) {
    // Leaves the switch for the general "failed", as a value outside the list would.
    case Fault::none:
      break;
    case Fault::file_not_found:
      return _("no such file");
    case Fault::path_not_found:
      return _("no such directory");
    case Fault::path_file_access_error:
      return _("not a regular file, or access refused");
    case Fault::bad_file_name:
      return _("not a usable file name");
    case Fault::file_already_open:
      return _("the image would be one of this run's own files");
    case Fault::too_many_files:
      return _("too many open files");
    case Fault::disk_full:
      return _("no space left on the device");
    case Fault::permission_denied:
      return _("the file is locked or in use");
    case Fault::file_already_exists:
      return _("file exists (use -f to replace it)");
    case Fault::out_of_memory:
      return _("out of memory");
    case Fault::input_past_end_of_file:
      return _("the file ended before its length");
    case Fault::illegal_function_call:
      return _("the system refused the operation");
  }
  return _("failed");
}

void Diagnostics::file_fault(std::string_view file, platform::Fault fault) {
  file_error(file, fault_reason(fault));
}

void Diagnostics::warning(std::string_view file, std::string_view reason) {
  // Only warnings heed quiet_; errors and notes are written regardless.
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

// Returns the exit status, so a caller can report and leave in one statement.
int usage_error(std::string_view reason, std::FILE* stream) {
  std::string text(kProgram);
  text.append(reason).append("\n").append(_("Try 'morvelan --help' for more information."));
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  return kExitUsage;
}

}  // namespace morvelan::driver
