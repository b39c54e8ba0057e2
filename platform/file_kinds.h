// What a name of the command line is, looked at before anything is read or written: the
// kind of an output (a file to write and rename, or a device or pipe to write into), and
// whether an input can be read. Nothing is kept open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fault.h"
#include "platform/files.h"

namespace morvelan::platform {

enum class OutputKind {
  file,            // no such entry, a regular file, or a link to anything but a device
  device,          // a character device or a FIFO of the running user or of root
  terminal,        // a terminal: no place for a tape's bytes
  socket,          // a socket
  foreign_device,  // a character device or a FIFO of another user
  directory,       // a directory
  other,           // a block device, or any other kind of entry
};

// The kind of the output `name`; "-" is standard output (a terminal, or else a device).
// A symbolic link is followed only to a device; to anything else it is a file.
OutputKind output_kind(const std::string& name);

// Whether `name` can be read as a FILE now: it exists, is a regular file and may be read,
// by the system's look at its entry (the error number behind a refusal is the one that
// last_error_text() tells; a directory is told as the system tells EISDIR).
[[nodiscard]] Fault check_input(const std::string& name);

// Whether `name` is a directory the run can write files into (it exists, and may be
// written and searched); the refusal's reason as for check_input.
[[nodiscard]] Fault check_directory(const std::string& name);

// Standard input, as the FILE or TAPE "-": copied once, at the first call, byte for byte,
// into a file of the run's own that nothing else opens (a pipe can be read only once, and
// has no length): on POSIX unlinked at once, on Windows a temporary file that no one else
// may open, deleted as the run ends. Each call gives `input` that copy from its start.
[[nodiscard]] Fault open_standard_input(InputFile& input);

// An existing device or FIFO (output_kind() == device) written into as a stream: never
// created, never replaced. Closed by its destructor.
class DeviceOutput {
 public:
  DeviceOutput() = default;
  ~DeviceOutput();
  DeviceOutput(const DeviceOutput&) = delete;
  DeviceOutput& operator=(const DeviceOutput&) = delete;

  // Opens it without waiting: a FIFO that no process reads is refused at once (no_reader()
  // tells it), a terminal too (is_terminal()), and so is an entry that is no longer a
  // device of the running user or of root.
  [[nodiscard]] Fault open(const std::string& name);
  bool no_reader() const { return no_reader_; }
  bool is_terminal() const { return terminal_; }
  [[nodiscard]] Fault write(const std::uint8_t* data, std::size_t size);
  [[nodiscard]] Fault close();

 private:
  std::intptr_t handle_ = -1;
  bool no_reader_ = false;
  bool terminal_ = false;
};

}  // namespace morvelan::platform
