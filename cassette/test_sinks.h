// Sinks for the tests of the cassette code: one that keeps every byte, one that refuses.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/files.h"

namespace morvelan::cassette::testing_sinks {

class VectorSink : public platform::ByteSink {
 public:
  platform::Fault write(const std::uint8_t* data, std::size_t size) override {
    bytes.insert(bytes.end(), data, data + size);
    return platform::Fault::none;
  }
  std::vector<std::uint8_t> bytes;
};

class FailingSink : public platform::ByteSink {
 public:
  platform::Fault write(const std::uint8_t*, std::size_t) override {
    return platform::Fault::disk_full;
  }
};

}  // namespace morvelan::cassette::testing_sinks
