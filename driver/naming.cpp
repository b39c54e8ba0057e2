#include "driver/naming.h"

#include <array>

#include "platform/files.h"

namespace morvelan::driver {

namespace {

// Where the FILE's own name starts.
std::size_t own_name_start(std::string_view file) {
  for (std::size_t i = file.size(); i > 0; --i) {
    if (platform::ends_directory(file[i - 1])) return i;
  }
  return 0;
}

std::string_view trim_trailing_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Bytes that no file system may get from a tape: separators, what Windows refuses,
// control bytes and everything beyond ASCII.
bool is_unsafe(unsigned char c) {
  switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c < 0x20 || c > 0x7E;
  }
}

void make_safe(std::string& part) {
  for (char& c : part) {
    if (is_unsafe(static_cast<unsigned char>(c))) c = '_';
  }
  for (std::size_t i = 0; i + 1 < part.size(); ++i) {
    if (part[i] == '.' && part[i + 1] == '.') {
      part[i] = '_';
      part[i + 1] = '_';
      ++i;
    }
  }
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// A name that opens a device becomes '_' just after the device's word ("NUL_X", "CON_.B"),
// or gets one at its end ("CON_").
void avoid_device_name(std::string& name) {
  const std::size_t end = device_word_end(name);
  if (end == std::string::npos) return;
  if (end < name.size()) {
    name[end] = '_';
  } else {
    name += '_';
  }
}

// The plain letters of U+00C0 to U+00FF ("" where there is none).
constexpr const char* kPlainLatin1[64] = {
    "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I",  "I",
    "D", "N", "O", "O", "O", "O", "O",  "",  "O", "U", "U", "U", "U", "Y", "TH", "SS",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",
};

// The plain form of one character beyond ASCII, or "" when it has none.
const char* plain_form(char32_t c) {
  if (c >= 0xC0 && c <= 0xFF) return kPlainLatin1[c - 0xC0];
  if (c == 0x152) return "OE";
  if (c == 0x153) return "oe";
  if (c == 0x178) return "Y";
  return "";
}

// Decodes one UTF-8 character at `at`; a byte that starts none is taken alone as 0xFFFD.
char32_t next_character(std::string_view text, std::size_t& at) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5) length = 0;
  char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  if (length == 0 || at + length > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

// No machine finds a name holding a byte from 0x80 up: accented letters lose their accent,
// other characters and control bytes become '_'.
std::string plain_name(std::string_view text) {
  std::string name;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      name += byte < 0x20 || byte == 0x7F ? '_' : static_cast<char>(byte);
      ++at;
      continue;
    }
    const char* plain = plain_form(next_character(text, at));
    name += *plain != '\0' ? plain : "_";
  }
  return name;
}

}  // namespace

std::size_t device_word_end(std::string_view name) {
  static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  static constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2",
                                                                    "\xC2\xB3"};
  // Every device's word starts with one of these letters.
  if (name.empty() || std::string_view("CPANL").find(upper(name[0])) == std::string_view::npos)
    return std::string_view::npos;
  std::size_t end = name.find('.');
  if (end == std::string_view::npos) end = name.size();
  while (end > 0 && name[end - 1] == ' ') --end;
  std::string word;
  for (std::size_t i = 0; i < end; ++i) word += upper(name[i]);
  bool device = false;
  for (std::string_view plain : kPlain) device = device || word == plain;
  if (word.size() >= 4 && (word.compare(0, 3, "COM") == 0 || word.compare(0, 3, "LPT") == 0)) {
    const std::string_view number = std::string_view(word).substr(3);
    device = device || (number.size() == 1 && number[0] >= '0' && number[0] <= '9');
    for (std::string_view superscript : kSuperscripts) device = device || number == superscript;
  }
  return device ? end : std::string_view::npos;
}

std::string image_path(std::string_view file, bool wav) {
  const std::size_t start = own_name_start(file);
  std::size_t end = file.size();
  const std::size_t dot = file.rfind('.');
  // A dot that starts the own name (".profile") begins no extension.
  if (dot != std::string_view::npos && dot > start) end = dot;
  std::string path(file.substr(0, end));
  path += wav ? ".wav" : ".k7";
  return path;
}

HeaderName header_name_of_file(std::string_view file) {
  const std::string_view own = file.substr(own_name_start(file));
  const std::size_t dot = own.find('.');
  if (dot == std::string_view::npos || dot + 1 == own.size())
    return {plain_name(own.substr(0, dot)), "BAS"};
  return {plain_name(own.substr(0, dot)), plain_name(own.substr(dot + 1))};
}

HeaderName header_name_from_option(std::string_view name, std::string_view file) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {plain_name(name), header_name_of_file(file).extension};
  return {plain_name(name.substr(0, dot)), plain_name(name.substr(dot + 1))};
}

std::string extract_file_name(std::string_view base, std::string_view extension) {
  std::string name(trim_trailing_blanks(base));
  std::string ext(trim_trailing_blanks(extension));
  make_safe(name);
  make_safe(ext);
  if (name.empty()) name = "_";
  // A leading dot hides the file, a leading '-' makes it an option, a leading blank is
  // invisible; a trailing dot or blank is dropped by Windows.
  if (name.front() == '.' || name.front() == '-' || name.front() == ' ') name.front() = '_';
  avoid_device_name(name);
  if (ext.empty()) {
    if (name.back() == '.' || name.back() == ' ') name.back() = '_';
    return name;
  }
  if (ext.back() == '.' || ext.back() == ' ') ext.back() = '_';
  if (ext.front() == '.') ext.front() = '_';  // no ".." between the parts
  if (name.back() == '.') name.back() = '_';
  return name + "." + ext;
}

std::string extracted_name(const cassette::HeaderRecord& header) {
  return extract_file_name(header.name(), header.extension());
}

}  // namespace morvelan::driver
