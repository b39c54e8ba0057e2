#include "cassette/byte_stream.h"

#include <new>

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

namespace {

// On a page boundary: the system copies a read several times slower into a buffer that
// starts elsewhere within a page (measured on x86-64 Linux).
constexpr std::size_t kPage = 4096;

}  // namespace

void ByteSource::PageFree::operator()(std::uint8_t* buffer) const {
  ::operator delete[](buffer, std::align_val_t(kPage));
}

bool ByteSource::lend(const std::uint8_t*& data, std::size_t& size) {
  if (!lent_) {
    lent_.reset(static_cast<std::uint8_t*>(::operator new[](kLendSize, std::align_val_t(kPage))));
  }
  data = lent_.get();
  size = 0;
  return read(lent_.get(), kLendSize, size);
}

}  // namespace morvelan::cassette
