// -o onto standard output ("-") or onto an existing character device or FIFO: the tape is
// written into it as a stream, as it is made (no temporary file, no rename, never
// replaced). A terminal, a socket, a directory and another user's device are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cassette/byte_stream.h"
#include "driver/diagnostics.h"
#include "platform/file_kinds.h"

namespace morvelan::driver {

enum class OutputPlan {
  file,     // a file of its own, made beside its name and renamed onto it
  stream,   // written into as it is made
  refused,  // said already; the run ends with `status`
};

// How the output `name` of -o is written. A refusal is said here.
OutputPlan plan_output(const std::string& name, Diagnostics& diagnostics, int& status);

// Opens the FILE or TAPE `name` for reading: "-" is standard input; a directory is said as
// the system says it.
[[nodiscard]] platform::Fault open_input(const std::string& name, platform::InputFile& input);

// Before the first byte of a stream: every FILE exists, is a regular file and can be read,
// so that a FILE missing sends nothing. Each refusal is said; false when there was one.
bool check_inputs(const std::vector<std::string>& files, Diagnostics& diagnostics);

// The stream as a sink, gathering what it is given into writes of kBufferSize bytes (a
// block at a time would be a system call per block); the rest goes out on close().
class StreamSink final : public cassette::ByteSink {
 public:
  explicit StreamSink(std::string name) : name_(std::move(name)) {}

  // Opens it (standard output is open already); a FIFO that no process reads is an error.
  // The run ends with `status` when it fails.
  [[nodiscard]] bool open(Diagnostics& diagnostics, int& status);
  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override;
  // Says why a write failed.
  void report_fault(Diagnostics& diagnostics) const;
  // Closes it; a fault the device gives on closing is said.
  [[nodiscard]] bool close(Diagnostics& diagnostics);
  // How it is named in messages.
  std::string shown_name() const;

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  [[nodiscard]] bool put(const std::uint8_t* data, std::size_t size);
  [[nodiscard]] bool flush();

  std::string name_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;  // bytes gathered in buffer_
  platform::DeviceOutput device_;
  platform::Fault fault_ = platform::Fault::none;
  std::string reason_;  // of the first refusal
};

}  // namespace morvelan::driver
