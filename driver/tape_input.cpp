/*
 * Opens a file by name, finds out its kind and wraps it in the TapeInput that reads that kind.
 * Control runs from open_tape_input to tape_input_of, and ownership of the open file passes along
 * with it into the object returned. ImageTape serves the bytes of a plain file unchanged.
 */
#include "driver/tape_input.h"

#include <utility>

#include "driver/disk_input.h"
#include "driver/file_streams.h"
#include "driver/messages.h"
#include "driver/recording_input.h"
#include "driver/stream_output.h"

namespace morvelan::driver {

std::string TapeInput::place(std::uint64_t offset) const {
  return format_message(_("offset %s"), {std::to_string(offset)});
}

namespace {

// A cassette image, read as it stands.
class ImageTape final : public TapeInput {
 public:
  explicit ImageTape(std::unique_ptr<platform::InputFile> file)
      : file_(std::move(file)), source_(*file_) {
    // When the length cannot be had, whatever the call left in size_ is replaced by UINT64_MAX,
    // the value that stands for an unknown length.
    if (file_->length(size_) != platform::Fault::none) size_ = UINT64_MAX;
  }

  cassette::ByteSource& bytes() override { return source_; }
  std::uint64_t known_size() const override { return size_; }
  void report_read_fault(const std::string& name, Diagnostics& diagnostics) const override {
    diagnostics.file_fault(name, source_.fault());
  }
  const platform::InputFile& file() const override { return *file_; }

 private:
  // Must stay declared before source_: members are built in this order, and source_ is made from
  // *file_.
  std::unique_ptr<platform::InputFile> file_;
  InputSource source_;
  std::uint64_t size_ = UINT64_MAX;
};

}  // namespace

std::unique_ptr<TapeInput> tape_input_of(std::unique_ptr<platform::InputFile> file, InputKind kind,
                                         const std::string& name, const Options& options,
                                         Diagnostics& diagnostics) {
  // Recordings and disk images come in here, each behind TapeInput; any other file is read
  // as a cassette image, whose reader says what is wrong with it.
  if (kind == InputKind::disk) return open_disk_input(std::move(file), name, options, diagnostics);
  if (kind == InputKind::recording)
    return std::make_unique<RecordingInput>(std::move(file), name, options, diagnostics);
  return std::make_unique<ImageTape>(std::move(file));
}

std::unique_ptr<TapeInput> open_tape_input(const std::string& name, const Options& options,
                                           Diagnostics& diagnostics) {
  auto file = std::make_unique<platform::InputFile>();
  if (const platform::Fault fault = open_input(name, *file); fault != platform::Fault::none) {
    diagnostics.file_fault(name, fault);
    return nullptr;
  }
  // The kind is taken while `file` still owns the open file; the next call moves it away.
  const InputKind kind = input_kind(*file, name);
  return tape_input_of(std::move(file), kind, name, options, diagnostics);
}

}  // namespace morvelan::driver
