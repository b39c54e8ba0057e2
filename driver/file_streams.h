// The platform's files as the cassette library's byte streams. Each keeps the fault of the
// operation that failed, for the run to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "cassette/byte_stream.h"
#include "driver/diagnostics.h"
#include "platform/files.h"

namespace morvelan::driver {

// An image file as a sink.
class ImageSink final : public cassette::ByteSink {
 public:
  explicit ImageSink(platform::ImageFile& file) : file_(file) {}

  [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) override {
    return keep(file_.write(data, size));
  }

  // The fault of the operation that failed, Fault::none while none has.
  platform::Fault fault() const { return fault_; }
  // Why, in the system's own words as they were when it failed ("" while none has).
  const std::string& reason() const { return reason_; }

 private:
  bool keep(platform::Fault fault) {
    if (fault != platform::Fault::none) {
      fault_ = fault;
      if (reason_.empty()) reason_ = fault_reason(fault);
    }
    return fault == platform::Fault::none;
  }

  platform::ImageFile& file_;
  platform::Fault fault_ = platform::Fault::none;
  std::string reason_;
};

// An input file as a source.
class InputSource final : public cassette::ByteSource {
 public:
  explicit InputSource(platform::InputFile& file) : file_(file) {}

  [[nodiscard]] bool read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) override {
    got = 0;
    fault_ = file_.read(buffer, capacity, got);
    return fault_ == platform::Fault::none;
  }

  platform::Fault fault() const { return fault_; }

 private:
  platform::InputFile& file_;
  platform::Fault fault_ = platform::Fault::none;
};

}  // namespace morvelan::driver
