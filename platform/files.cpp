// The parts of the file services that are the same on every system.
#include <memory>

#include "platform/files.h"
#include "platform/system_files.h"
#include "platform/write_behind.h"

namespace morvelan::platform {
namespace {

static_assert(ImageFile::kMaxReserve == WriteBehind::kBufferSize,
              "a reserve must fit in one buffer");

// The buffers outlive each image, so that a run of many small images allocates them once.
std::unique_ptr<WriteBehind> spare_writer;

}  // namespace

InputFile::~InputFile() {
  close();
}

Fault InputFile::open_for_byte_access(const std::string& name) {
  return open_with(name, true);
}

Fault InputFile::open_for_reading(const std::string& name) {
  return open_with(name, false);
}

Fault InputFile::length(std::uint64_t& size) const {
  size = size_;
  return Fault::none;
}

ImageFile::ImageFile()
    : writer_(spare_writer ? std::move(spare_writer)
                           : std::make_unique<WriteBehind>(system::image_writer())) {}

ImageFile::~ImageFile() {
  discard();
  if (!spare_writer) spare_writer = std::move(writer_);
}

Fault ImageFile::reserve(std::size_t size, std::uint8_t*& place) {
  return writer_->reserve(size, place);
}

Fault ImageFile::advance(std::size_t used) {
  writer_->advance(used);
  return Fault::none;
}

Fault ImageFile::write(const std::uint8_t* data, std::size_t size) {
  return writer_->write(data, size);
}

}  // namespace morvelan::platform
