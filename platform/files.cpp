// The parts of the file services that are the same on every system.
#include <memory>
#include <new>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/open_files.h"
#include "platform/system_files.h"
#include "platform/temp_files.h"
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

void InputFile::close() {
  (void)release_window();
  give_back_buffer();
  mapped_ = false;
  unmappable_ = false;
  system::close_quietly(handle_);
  open_files::leave(open_slot_);
  size_ = 0;
  left_ = 0;
  attributes_ = 0;
}

Fault InputFile::read(std::uint8_t* buffer, std::size_t capacity, std::size_t& got) {
  set_last_error_code(0);  // a fault below is this call's own
  got = 0;
  if (left_ == 0) return Fault::none;
  const std::size_t wanted = capacity < left_ ? capacity : static_cast<std::size_t>(left_);
  if (const Fault fault = system::read_file(handle_, buffer, wanted, got); fault != Fault::none) {
    return fault;
  }
  // Cut short while it was read: what was read is not the file that was opened.
  if (got == 0) return Fault::input_past_end_of_file;
  left_ -= got;
  return Fault::none;
}

namespace {

// On a page boundary: the system copies a read several times slower into a buffer that
// starts elsewhere within a page (measured on x86-64 Linux).
constexpr std::size_t kPage = 4096;

}  // namespace

void InputFile::PageFree::operator()(std::uint8_t* buffer) const {
  ::operator delete[](buffer, std::align_val_t(kPage));
}

namespace {

// The read buffer of lend between two files, so that a run of many files allocates it once.
std::unique_ptr<std::uint8_t[], InputFile::PageFree> spare_read_buffer;

}  // namespace

void InputFile::give_back_buffer() {
  if (lent_ && !spare_read_buffer) spare_read_buffer = std::move(lent_);
  lent_.reset();
}

Fault InputFile::release_window() {
  const bool mapped = window_ != nullptr && window_ != lent_.get();
  const bool whole = !mapped || system::unmap_window(window_, window_size_);
  window_ = nullptr;
  window_size_ = 0;
  // Cut short while it was mapped: what was lent is not the file that was opened.
  return whole ? Fault::none : Fault::input_past_end_of_file;
}

Fault InputFile::lend(const std::uint8_t*& data, std::size_t& size) {
  set_last_error_code(0);  // a fault below is this call's own
  data = nullptr;
  size = 0;
  if (const Fault fault = release_window(); fault != Fault::none) {
    left_ = 0;
    return fault;
  }
  if (left_ == 0) return Fault::none;
  if (!unmappable_ && size_ >= kMapFrom) {
    // Windows one after the other from the file's start, each on a page boundary.
    const std::uint64_t from = size_ - left_;
    const std::size_t length = left_ < kLendSize ? static_cast<std::size_t>(left_) : kLendSize;
    const std::uint8_t* view = nullptr;
    switch (system::map_window(handle_, from, length, view)) {
      case system::Mapping::mapped:
        mapped_ = true;
        window_ = view;
        window_size_ = length;
        data = view;
        size = length;
        left_ -= length;
        return Fault::none;
      case system::Mapping::cut_short:
        left_ = 0;
        return Fault::input_past_end_of_file;
      case system::Mapping::unavailable:
        // Read from here on; a file mapped until now would be read from the wrong place.
        if (mapped_) return Fault::path_file_access_error;
        unmappable_ = true;
        break;
    }
  }
  if (!lent_) lent_ = std::move(spare_read_buffer);
  if (!lent_) {
    lent_.reset(static_cast<std::uint8_t*>(::operator new[](kReadSize, std::align_val_t(kPage))));
  }
  window_ = lent_.get();
  if (const Fault fault = read(lent_.get(), kReadSize, size); fault != Fault::none) return fault;
  data = lent_.get();
  return Fault::none;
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

Fault ImageFile::create(const std::string& name, const InputFile& source, bool replace) {
  set_last_error_code(0);  // a fault below is this call's own
  discard();
  system::Path path;
  std::uint32_t attributes = 0;
  if (const Fault fault = system::check_image_name(name, source.attributes(), path, attributes);
      fault != Fault::none) {
    return fault;
  }
  if (const Fault fault = temp_files::create_beside(path, attributes, temp_slot_, handle_);
      fault != Fault::none) {
    return fault;
  }
  final_name_ = name;
  final_attributes_ = attributes;
  replace_ = replace;
  writer_->start(handle_);
  return Fault::none;
}

void ImageFile::also_made_from(const InputFile& source) {
  final_attributes_ = system::narrow_attributes(final_attributes_, source.attributes());
}

Fault ImageFile::commit() {
  set_last_error_code(0);  // a fault below is this call's own
  if (const Fault fault = writer_->drain(); fault != Fault::none) return fault;
  if (const Fault fault = system::set_final_attributes(handle_, final_attributes_);
      fault != Fault::none) {
    return fault;
  }
  const std::intptr_t handle = handle_;
  handle_ = -1;
  if (const Fault fault = system::close_file(handle); fault != Fault::none) return fault;
  system::Path path;
  if (!system::native_path(final_name_, path)) return Fault::bad_file_name;
  return replace_ ? temp_files::commit(temp_slot_, path) : temp_files::commit_new(temp_slot_, path);
}

void ImageFile::discard() {
  writer_->halt();
  system::close_quietly(handle_);
  temp_files::discard(temp_slot_);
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
