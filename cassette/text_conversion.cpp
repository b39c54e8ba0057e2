#include "cassette/text_conversion.h"

#include <cstring>
#include <memory>

#include "cassette/locations.h"
#include "platform/console.h"
#include "platform/file_names.h"

namespace morvelan::cassette {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kEndOfText = 0x1A;
constexpr std::size_t kReadSize = 64 * 1024;

[[noreturn]] void stop_not_found() {
  platform::require(platform::write_text("Fichier non trouv\x82\r\n"), location::kReportNotFound);
  throw platform::FileNotFoundStop();
}

}  // namespace

ImagePacker::ImagePacker(platform::ByteSink& output, const HeaderRecord& header) : output_(output) {
  write_block(output_, BlockKind::header, header.bytes.data(), header.bytes.size());
}

void ImagePacker::add(const std::uint8_t* text, std::size_t size) {
  const std::uint8_t* const end = text + size;
  const std::uint8_t* at = text;
  while (at < end) {
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(at, kLf, end - at));
    const std::uint8_t* const stop = lf != nullptr ? lf : end;
    put(at, stop - at);
    if (stop > at) last_ = stop[-1];
    if (lf == nullptr) break;
    if (last_ != kCr) put_byte(kCr);
    last_ = kLf;
    at = lf + 1;
  }
}

void ImagePacker::finish() {
  if (last_ != -1 && last_ != kCr && last_ != kLf && last_ != kEndOfText) put_byte(kCr);
  if (filled_ != 0) write_block(output_, BlockKind::data, block_, filled_);
  filled_ = 0;
  write_block(output_, BlockKind::end, nullptr, 0);
}

void ImagePacker::put(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t room = kMaxPayload - filled_;
    const std::size_t take = size < room ? size : room;
    std::memcpy(block_ + filled_, bytes, take);
    filled_ += take;
    bytes += take;
    size -= take;
    if (filled_ == kMaxPayload) {
      write_block(output_, BlockKind::data, block_, filled_);
      filled_ = 0;
    }
  }
}

void ImagePacker::put_byte(std::uint8_t byte) {
  put(&byte, 1);
}

void convert_text_file(const std::string& listed_name) {
  const std::size_t dot = listed_name.find('.');
  if (dot == std::string::npos || dot + 1 == listed_name.size()) return;
  const std::string base_name = listed_name.substr(0, dot);
  const std::string extension = listed_name.substr(dot + 1);
  platform::require(platform::check_file_name(listed_name), location::kCheckName);

  // The existence test: a missing or empty input stops the run. It creates nothing and
  // deletes nothing.
  platform::InputFile input;
  const platform::Fault opened = input.open_for_byte_access(listed_name);
  if (opened == platform::Fault::file_not_found) stop_not_found();
  platform::require(opened, location::kOpenInput);
  std::uint64_t size = 0;
  platform::require(input.length(size), location::kInputLength);
  if (size == 0) stop_not_found();

  platform::ImageFile image;
  platform::require(image.create(base_name + ".k7"), location::kCreateImage);
  ImagePacker packer(image, HeaderRecord::make(base_name, extension));
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[kReadSize]);
  for (;;) {
    std::size_t got = 0;
    platform::require(input.read(chunk.get(), kReadSize, got), location::kReadInput);
    if (got == 0) break;
    packer.add(chunk.get(), got);
  }
  packer.finish();
  input.close();
  platform::require(image.commit(), location::kCompleteImage);
}

}  // namespace morvelan::cassette
