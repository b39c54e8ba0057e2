// The conversion through the C library's iconv.
#include "platform/charset_conversion.h"

#include <iconv.h>

namespace morvelan::platform {
namespace {

const char* iconv_name(InputCharset charset) {
  switch (charset) {
    case InputCharset::latin1:
      return "ISO-8859-1";
    case InputCharset::cp1252:
      return "CP1252";
    case InputCharset::cp850:
      return "CP850";
    case InputCharset::cp437:
      return "CP437";
    case InputCharset::utf8:
    case InputCharset::raw:
      break;
  }
  return nullptr;
}

// An iconv descriptor, closed with its holder. iconv_open says it failed with (iconv_t)-1.
struct IconvHandle {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the failure value iconv defines
  iconv_t descriptor = reinterpret_cast<iconv_t>(-1);
  IconvHandle() = default;
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  ~IconvHandle() {
    if (open()) iconv_close(descriptor);
  }
  bool open() const {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the failure value iconv defines
    return descriptor != reinterpret_cast<iconv_t>(-1);
  }
};

}  // namespace

struct CharsetToUtf8::System : IconvHandle {};

CharsetToUtf8::CharsetToUtf8(InputCharset charset) : system_(new System) {
  if (const char* name = iconv_name(charset)) system_->descriptor = iconv_open("UTF-8", name);
}

CharsetToUtf8::~CharsetToUtf8() = default;

bool CharsetToUtf8::ready() const {
  return system_->open();
}

bool CharsetToUtf8::convert(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                            std::size_t& written) {
  written = 0;
  if (!ready()) {
    invalid_offset_ = offset_;
    return false;
  }
  // iconv takes a non-const input pointer but never writes through it.
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  std::size_t in_left = size;
  char* to = reinterpret_cast<char*>(out);
  std::size_t out_left = max_output(size);
  const std::size_t result = iconv(system_->descriptor, &in, &in_left, &to, &out_left);
  written = max_output(size) - out_left;
  const std::size_t taken = size - in_left;
  // The one failure of a single-byte character set: a byte it does not define.
  if (result == static_cast<std::size_t>(-1) && in_left != 0) {
    invalid_offset_ = offset_ + taken;
    offset_ += taken;
    return false;
  }
  offset_ += size;
  return true;
}

}  // namespace morvelan::platform

namespace morvelan::platform {

struct Utf8ToCharset::System : IconvHandle {};

Utf8ToCharset::Utf8ToCharset(InputCharset charset) : system_(new System) {
  if (const char* name = iconv_name(charset)) system_->descriptor = iconv_open(name, "UTF-8");
}

Utf8ToCharset::~Utf8ToCharset() = default;

bool Utf8ToCharset::ready() const {
  return system_->open();
}

std::size_t Utf8ToCharset::convert_whole(const std::uint8_t* text, std::size_t size,
                                         std::uint8_t* out) {
  if (!ready()) return 0;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  std::size_t in_left = size;
  char* to = reinterpret_cast<char*>(out);
  std::size_t out_left = max_output(size);
  while (in_left != 0) {
    if (iconv(system_->descriptor, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1)) {
      break;
    }
    // A character that the character set lacks: '?' instead, and on past it.
    const auto lead = static_cast<std::uint8_t>(*in);
    std::size_t skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (skip > in_left) skip = in_left;
    in += skip;
    in_left -= skip;
    *to++ = '?';
    --out_left;
    ++replaced_;
  }
  return static_cast<std::size_t>(to - reinterpret_cast<char*>(out));
}

}  // namespace morvelan::platform
