#include "driver/stream_output.h"

#include <cerrno>
#include <cstring>

#include "driver/messages.h"

namespace morvelan::driver {

namespace {

// A tape is bytes for a machine, not text for a person: never shown on a terminal.
int refuse_terminal() {
  return usage_error(_("refusing to write a tape to a terminal"));
}

}  // namespace

OutputPlan plan_output(const std::string& name, Diagnostics& diagnostics, int& status) {
  using platform::OutputKind;
  const auto refuse = [&](const std::string& reason) {
    diagnostics.file_error(name, reason);
    status = diagnostics.exit_status();
    return OutputPlan::refused;
  };
  switch (platform::output_kind(name)) {
    case OutputKind::file:
      return OutputPlan::file;
    case OutputKind::device:
      return OutputPlan::stream;
    case OutputKind::terminal:
      status = refuse_terminal();
      return OutputPlan::refused;
    case OutputKind::socket:
      return refuse(_("a socket: no tape is written into one"));
    case OutputKind::foreign_device:
      return refuse(_("a device or pipe of another user: not written into"));
    case OutputKind::directory:
      return refuse(system_error_text(EISDIR));
    case OutputKind::other:
      break;
  }
  return refuse(_("neither a file, a character device nor a pipe: not written"));
}

platform::Fault open_input(const std::string& name, platform::InputFile& input) {
  if (name == "-") return platform::open_standard_input(input);
  const platform::Fault fault = input.open_for_reading(name);
  if (fault == platform::Fault::none) return fault;
  // Why, in the system's words where it has some (a directory is "Is a directory").
  const platform::Fault checked = platform::check_input(name);
  return checked != platform::Fault::none ? checked : fault;
}

bool check_inputs(const std::vector<std::string>& files, Diagnostics& diagnostics) {
  bool all = true;
  for (const std::string& file : files) {
    if (file == "-") continue;
    if (const platform::Fault fault = platform::check_input(file); fault != platform::Fault::none) {
      diagnostics.file_fault(file, fault);
      all = false;
    }
  }
  return all;
}

bool StreamSink::open(Diagnostics& diagnostics, int& status) {
  const platform::Fault fault = device_.open(name_);
  if (fault == platform::Fault::none && !device_.is_terminal()) return true;
  if (fault == platform::Fault::none) {
    status = refuse_terminal();
    return false;
  }
  if (device_.no_reader()) {
    diagnostics.file_error(name_, _("a pipe that no process reads: nothing written"));
  } else {
    diagnostics.file_fault(name_, fault);
  }
  status = diagnostics.exit_status();
  return false;
}

bool StreamSink::put(const std::uint8_t* data, std::size_t size) {
  fault_ = device_.write(data, size);
  // The system's own words, before anything else the run does (reading on) can change them.
  if (fault_ != platform::Fault::none && reason_.empty()) reason_ = fault_reason(fault_);
  return fault_ == platform::Fault::none;
}

bool StreamSink::flush() {
  const std::size_t used = used_;
  used_ = 0;
  return used == 0 || put(buffer_.get(), used);
}

bool StreamSink::write(const std::uint8_t* data, std::size_t size) {
  if (!buffer_) buffer_.reset(new std::uint8_t[kBufferSize]);
  if (size > kBufferSize - used_) {
    if (!flush()) return false;
    if (size >= kBufferSize) return put(data, size);
  }
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}

void StreamSink::report_fault(Diagnostics& diagnostics) const {
  const std::string reason = reason_.empty() ? fault_reason(fault_) : reason_;
  if (name_ == "-") {
    diagnostics.error(format_message(_("write error: %s"), {reason}));
  } else {
    diagnostics.file_error(name_, format_message(_("write error: %s"), {reason}));
  }
}

bool StreamSink::close(Diagnostics& diagnostics) {
  if (!flush()) {
    report_fault(diagnostics);
    return false;
  }
  fault_ = device_.close();
  if (fault_ == platform::Fault::none) return true;
  report_fault(diagnostics);
  return false;
}

std::string StreamSink::shown_name() const {
  return name_ == "-" ? std::string(_("standard output")) : name_;
}

}  // namespace morvelan::driver
