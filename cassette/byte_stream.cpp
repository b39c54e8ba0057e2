#include "cassette/byte_stream.h"

namespace morvelan::cassette {

bool ByteSink::reserve(std::size_t size, std::uint8_t*& place) {
  if (size > staging_size_) {
    staging_.reset(new std::uint8_t[size]);
    staging_size_ = size;
  }
  place = staging_.get();
  return true;
}

bool ByteSink::advance(std::size_t used) {
  return write(staging_.get(), used);
}

}  // namespace morvelan::cassette
