// The parts of the file services that are the same on every system.
#include <cstring>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/open_files.h"
#include "platform/system_files.h"
#include "platform/temp_files.h"

namespace morvelan::platform {

InputFile::~InputFile() {
  close();
}

// With `left_` at 0, a read after closing reports the end of the file without using the handle.
void InputFile::close() {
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
  // The cast loses nothing, being reached only when `left_` is no larger than `capacity`. A file
  // of 300,000 bytes read by kReadSize is asked for 262,144 bytes and, if they all came, then for
  // 37,856.
  const std::size_t wanted = capacity < left_ ? capacity : static_cast<std::size_t>(left_);
  if (const Fault fault = system::read_file(handle_, buffer, wanted, got); fault != Fault::none) {
    return fault;
  }
  // Cut short while it was read: what was read is not the file that was opened.
  if (got == 0) return Fault::input_past_end_of_file;
  // The system may give fewer bytes than wanted; the next call asks for the rest.
  left_ -= got;
  return Fault::none;
}

Fault InputFile::rewind() {
  set_last_error_code(0);  // a fault below is this call's own
  if (const Fault fault = system::rewind_file(handle_); fault != Fault::none) return fault;
  // Restored only once the system has moved back, so a failed rewind leaves the count as it was.
  left_ = size_;
  return Fault::none;
}

Fault InputFile::length(std::uint64_t& size) const {
  size = size_;
  return Fault::none;
}

ImageFile::ImageFile() : buffer_(new std::uint8_t[kBufferSize]) {}

ImageFile::~ImageFile() {
  discard();
}

Fault ImageFile::create(const std::string& name, const InputFile& source, bool replace) {
  return create(name, source.attributes(), replace);
}

Fault ImageFile::create(const std::string& name, std::uint32_t source_attributes, bool replace) {
  return start(name, source_attributes, replace, false);
}

Fault ImageFile::create_free(const std::string& name, const InputFile& source, bool replace) {
  return start(name, source.attributes(), replace, true);
}

Fault ImageFile::start(const std::string& name, std::uint32_t source_attributes, bool replace,
                       bool name_free) {
  set_last_error_code(0);  // a fault below is this call's own
  // An image left unfinished by an earlier create is given up first, so that one ImageFile can
  // serve for several images in turn.
  discard();
  system::Path path;
  std::uint32_t attributes = 0;
  if (const Fault fault =
          name_free ? system::check_free_image_name(name, source_attributes, path, attributes)
                    : system::check_image_name(name, source_attributes, path, attributes);
      fault != Fault::none) {
    return fault;
  }
  // Failing to make a file without a name is no fault: a temporary file beside the final name
  // takes its place, and `unnamed_` tells commit which of the two it has to name.
  unnamed_ = temp_files::create_unnamed(path, handle_);
  if (!unnamed_) {
    if (const Fault fault = temp_files::create_beside(path, attributes, temp_slot_, handle_);
        fault != Fault::none) {
      return fault;
    }
  }
  final_name_ = name;
  final_attributes_ = attributes;
  used_ = 0;
  replace_ = replace;
  return Fault::none;
}

void ImageFile::also_made_from(const InputFile& source) {
  also_made_from(source.attributes());
}

// To be called between create, which sets these attributes afresh, and commit, which applies them.
void ImageFile::also_made_from(std::uint32_t source_attributes) {
  final_attributes_ = system::narrow_attributes(final_attributes_, source_attributes);
}

Fault ImageFile::commit() {
  set_last_error_code(0);  // a fault below is this call's own
  if (used_ != 0) {
    const std::size_t used = used_;
    used_ = 0;
    if (const Fault fault = system::write_file(handle_, buffer_.get(), used); fault != Fault::none)
      return fault;
  }
  if (const Fault fault = system::set_final_attributes(handle_, final_attributes_);
      fault != Fault::none) {
    return fault;
  }
  system::Path path;
  // A file without a name is published through its handle, which must still be open here; a
  // temporary file is closed before it is renamed.
  if (unnamed_) {
    if (!system::native_path(final_name_, path)) return Fault::bad_file_name;
    return temp_files::publish(handle_, path, replace_);
  }
  const std::intptr_t handle = handle_;
  // Forgotten before the close, so that discard does not close the same handle again when the
  // close fails.
  handle_ = -1;
  if (const Fault fault = system::close_file(handle); fault != Fault::none) return fault;
  if (!system::native_path(final_name_, path)) return Fault::bad_file_name;
  return replace_ ? temp_files::commit(temp_slot_, path) : temp_files::commit_new(temp_slot_, path);
}

// The handle is closed before the file is removed, since Windows may refuse to delete a file that
// is still open.
void ImageFile::discard() {
  used_ = 0;
  system::close_quietly(handle_);
  temp_files::discard(temp_slot_);
}

// A full buffer is written out only when more bytes arrive, so an image of exactly 262,144 bytes
// reaches the file wholly in commit. A disk fault can therefore show at a later write than the one
// that brought the bytes, or at commit.
Fault ImageFile::write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (used_ == kBufferSize) {
      used_ = 0;
      if (const Fault fault = system::write_file(handle_, buffer_.get(), kBufferSize);
          fault != Fault::none) {
        return fault;
      }
    }
    const std::size_t take = size < kBufferSize - used_ ? size : kBufferSize - used_;
    std::memcpy(buffer_.get() + used_, data, take);
    used_ += take;
    data += take;
    size -= take;
  }
  return Fault::none;
}

}  // namespace morvelan::platform
