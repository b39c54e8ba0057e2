#include "cassette/text_conversion.h"

#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::size_t convert_line_ends(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                              int& last) {
  const std::uint8_t* at = text;
  const std::uint8_t* const end = text + size;
  std::uint8_t* to = out;
#if defined(__SSE2__)
  // Sixteen bytes at a time. A window without a LF is copied whole; in one with LFs the
  // runs between them are copied with whole-vector stores, each overwriting the tail of
  // the last, so stores reach up to 32 bytes past the output (kLineEndSlack). Loads stay
  // within the text: a window is taken only while 32 bytes remain.
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  while (end - at >= 32) {
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, lf)));
    if (lfs == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), window);
      to += 16;
    } else {
      const std::uint8_t* run = at;
      do {
        const std::uint8_t* const line_feed = at + __builtin_ctz(lfs);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(run)));
        to += line_feed - run;
        const int before = line_feed > text ? line_feed[-1] : last;
        if (before != kCr) *to++ = kCr;
        run = line_feed + 1;
        lfs &= lfs - 1;
      } while (lfs != 0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(run)));
      to += at + 16 - run;
    }
    at += 16;
  }
#endif
  int before = at > text ? at[-1] : last;
  for (; at < end; ++at) {
    const std::uint8_t byte = *at;
    if (byte != kLf) {
      *to++ = byte;
    } else if (before != kCr) {
      *to++ = kCr;
    }
    before = byte;
  }
  if (size != 0) last = end[-1];
  return static_cast<std::size_t>(to - out);
}

ImagePacker::ImagePacker(platform::ByteSink& output, const HeaderRecord& header)
    : output_(output), content_(new std::uint8_t[kContentCapacity + kLineEndSlack]) {
  write_block(output_, BlockKind::header, header.bytes.data(), header.bytes.size());
}

void ImagePacker::add(const std::uint8_t* text, std::size_t size) {
  while (size > 0) {
    // Each byte of text gives at most one byte of content.
    const std::size_t room = kContentCapacity - filled_;
    const std::size_t take = size < room ? size : room;
    filled_ += convert_line_ends(text, take, content_.get() + filled_, last_);
    text += take;
    size -= take;
    if (filled_ >= kMaxPayload) write_full_blocks();
  }
}

void ImagePacker::write_full_blocks() {
  const std::size_t blocks = filled_ / kMaxPayload;
  std::uint8_t* place = nullptr;
  platform::require(output_.reserve(blocks * kMaxBlockSize, place),
                    location::write_block(BlockKind::data));
  const std::uint8_t* payload = content_.get();
  std::uint8_t* to = place;
  for (std::size_t i = 0; i < blocks; ++i) {
    to += frame_block(BlockKind::data, payload, kMaxPayload, to);
    payload += kMaxPayload;
  }
  platform::require(output_.advance(static_cast<std::size_t>(to - place)),
                    location::write_block(BlockKind::data));
  filled_ -= blocks * kMaxPayload;
  std::memmove(content_.get(), payload, filled_);
}

void ImagePacker::finish() {
  if (last_ != -1 && last_ != kCr && last_ != kLf && last_ != kEndOfText) {
    content_[filled_++] = kCr;
    if (filled_ == kMaxPayload) write_full_blocks();
  }
  if (filled_ != 0) write_block(output_, BlockKind::data, content_.get(), filled_);
  filled_ = 0;
  write_block(output_, BlockKind::end, nullptr, 0);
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
