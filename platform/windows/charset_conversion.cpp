// The conversion through the code pages of Windows: to UTF-16, then to UTF-8.
#include "platform/charset_conversion.h"

#include <algorithm>
#include <vector>

#include "platform/windows/windows_api.h"

namespace morvelan::platform {
namespace {

UINT code_page_of(InputCharset charset) {
  switch (charset) {
    case InputCharset::latin1:
      return 28591;
    case InputCharset::cp1252:
      return 1252;
    case InputCharset::cp850:
      return 850;
    case InputCharset::cp437:
      return 437;
    case InputCharset::utf8:
    case InputCharset::raw:
      break;
  }
  return 0;
}

// The five bytes that Windows-1252 leaves undefined. Windows maps them to the C1 controls
// instead of refusing them; they are refused here as everywhere else.
bool undefined_in_1252(std::uint8_t byte) {
  return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

}  // namespace

struct CharsetToUtf8::System {
  UINT code_page = 0;
  std::vector<wchar_t> wide;
};

CharsetToUtf8::CharsetToUtf8(InputCharset charset) : system_(new System) {
  const UINT code_page = code_page_of(charset);
  CPINFO info;
  if (code_page != 0 && IsValidCodePage(code_page) && GetCPInfo(code_page, &info)) {
    system_->code_page = code_page;
  }
}

CharsetToUtf8::~CharsetToUtf8() = default;

bool CharsetToUtf8::ready() const {
  return system_->code_page != 0;
}

bool CharsetToUtf8::convert(const std::uint8_t* text, std::size_t size, std::uint8_t* out,
                            std::size_t& written) {
  written = 0;
  if (!ready()) {
    invalid_offset_ = offset_;
    return false;
  }
  std::size_t valid = size;
  if (system_->code_page == 1252) {
    for (std::size_t i = 0; i < size; ++i) {
      if (undefined_in_1252(text[i])) {
        valid = i;
        break;
      }
    }
  }
  // One byte is one UTF-16 unit in these code pages; a chunk is converted in pieces that
  // the API's int sizes hold.
  constexpr std::size_t kPiece = 1 << 20;
  if (system_->wide.size() < std::min(valid, kPiece)) system_->wide.resize(std::min(valid, kPiece));
  for (std::size_t at = 0; at < valid;) {
    const std::size_t piece = std::min(valid - at, kPiece);
    const int units = MultiByteToWideChar(
        system_->code_page, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(text + at),
        static_cast<int>(piece), system_->wide.data(), static_cast<int>(piece));
    if (units <= 0) {
      valid = at;  // not expected in these code pages; refuse the piece as a whole
      break;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, system_->wide.data(), units,
                                          reinterpret_cast<char*>(out + written),
                                          static_cast<int>(3 * piece), nullptr, nullptr);
    written += static_cast<std::size_t>(bytes > 0 ? bytes : 0);
    at += piece;
  }
  if (valid != size) {
    invalid_offset_ = offset_ + valid;
    offset_ += valid;
    return false;
  }
  offset_ += size;
  return true;
}

}  // namespace morvelan::platform

namespace morvelan::platform {

struct Utf8ToCharset::System {
  UINT code_page = 0;
  std::vector<wchar_t> wide;
};

Utf8ToCharset::Utf8ToCharset(InputCharset charset) : system_(new System) {
  const UINT code_page = code_page_of(charset);
  CPINFO info;
  if (code_page != 0 && IsValidCodePage(code_page) && GetCPInfo(code_page, &info)) {
    system_->code_page = code_page;
  }
}

Utf8ToCharset::~Utf8ToCharset() = default;

bool Utf8ToCharset::ready() const {
  return system_->code_page != 0;
}

std::size_t Utf8ToCharset::convert_whole(const std::uint8_t* text, std::size_t size,
                                         std::uint8_t* out) {
  if (!ready()) return 0;
  constexpr std::size_t kPiece = 1 << 20;
  std::size_t written = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t piece = std::min(size - at, kPiece);
    // Pieces end between characters.
    while (at + piece < size && piece > 1 && (text[at + piece] & 0xC0) == 0x80) --piece;
    if (system_->wide.size() < piece) system_->wide.resize(piece);
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(text + at),
                            static_cast<int>(piece), system_->wide.data(), static_cast<int>(piece));
    // None of these code pages has a character beyond U+FFFF: each pair of surrogates is
    // made one U+FFFD, so that it becomes one '?', not two.
    int kept = 0;
    for (int i = 0; i < units; ++i) {
      const wchar_t unit = system_->wide[static_cast<std::size_t>(i)];
      const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units &&
                        system_->wide[static_cast<std::size_t>(i) + 1] >= 0xDC00 &&
                        system_->wide[static_cast<std::size_t>(i) + 1] <= 0xDFFF;
      system_->wide[static_cast<std::size_t>(kept++)] = pair ? wchar_t(0xFFFD) : unit;
      if (pair) ++i;
    }
    BOOL used_default = FALSE;
    const int bytes = kept <= 0 ? 0
                                : WideCharToMultiByte(system_->code_page, WC_NO_BEST_FIT_CHARS,
                                                      system_->wide.data(), kept,
                                                      reinterpret_cast<char*>(out + written),
                                                      static_cast<int>(piece), "?", &used_default);
    if (bytes > 0 && used_default) {
      // The characters lacking became '?': count those beyond the text's own.
      std::uint64_t asked = 0, got = 0;
      for (std::size_t i = 0; i < piece; ++i) asked += text[at + i] == '?';
      for (int i = 0; i < bytes; ++i) got += out[written + static_cast<std::size_t>(i)] == '?';
      replaced_ += got - asked;
    }
    written += static_cast<std::size_t>(bytes > 0 ? bytes : 0);
    at += piece;
  }
  return written;
}

}  // namespace morvelan::platform
