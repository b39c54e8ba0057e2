#include "driver/convert_listed_file.h"

#include <cstdint>
#include <memory>

#include "cassette/image_packer.h"
#include "driver/failure.h"
#include "driver/file_names.h"
#include "driver/file_streams.h"
#include "driver/locations.h"
#include "platform/console.h"
#include "platform/files.h"

namespace morvelan::driver {
namespace {

[[noreturn]] void stop_not_found() {
  // In code page 437: "Fichier non trouvé".
  require(platform::write_text("Fichier non trouv\x82\r\n"), location::kReportNotFound);
  throw FileNotFoundStop();
}

// A packer step that the image refused ends the run at the block being written.
void require_written(cassette::PackResult result, const ImageSink& sink) {
  if (result) return;
  const Fault fault = sink.fault();
  fail(fault != Fault::none ? fault : Fault::path_file_access_error,
       location::write_block(result.block));
}

}  // namespace

void convert_listed_file(const std::string& listed_name) {
  const std::size_t dot = listed_name.find('.');
  if (dot == std::string::npos || dot + 1 == listed_name.size()) return;
  const std::string base_name = listed_name.substr(0, dot);
  const std::string extension = listed_name.substr(dot + 1);
  require(check_file_name(listed_name), location::kCheckName);

  // The existence test: a missing or empty input stops the run. It creates nothing and
  // deletes nothing.
  platform::InputFile input;
  const Fault opened = input.open_for_reading(listed_name);
  if (opened == Fault::file_not_found) stop_not_found();
  require(opened, location::kOpenInput);
  std::uint64_t size = 0;
  require(input.length(size), location::kInputLength);
  if (size == 0) stop_not_found();

  platform::ImageFile image;
  require(image.create(base_name + ".k7", input), location::kCreateImage);
  ImageSink sink(image);
  cassette::ImagePacker packer(sink, cassette::HeaderRecord::make(base_name, extension));
  require_written(packer.begin(), sink);
  // The input gives exactly the bytes it held when it was opened (one cut short meanwhile
  // fails the read); stopping at that length spares a small file the last read that would
  // find nothing.
  const std::unique_ptr<std::uint8_t[]> chunk(new std::uint8_t[platform::InputFile::kReadSize]);
  for (std::uint64_t left = size; left > 0;) {
    std::size_t got = 0;
    require(read_failure(input.read(chunk.get(), platform::InputFile::kReadSize, got)),
            location::kReadInput);
    if (got == 0) break;
    require_written(packer.add(chunk.get(), got), sink);
    left -= got < left ? got : left;
  }
  require_written(packer.finish(), sink);
  input.close();
  require(image.commit(), location::kCompleteImage);
}

}  // namespace morvelan::driver
