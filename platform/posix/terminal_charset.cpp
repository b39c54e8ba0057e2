/*
 * Finds the character set that the environment's locale calls for and writes code page 437 bytes
 * in it. locale_codeset asks the C library first, then reads the set out of the locale's name, and
 * ends with ASCII. append_cp437_in takes such a name: UTF-8 has its own conversion, another set
 * goes through iconv, and bytes that iconv refuses get an ASCII fallback.
 */
#include "platform/posix/terminal_charset.h"

#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdint>

#include "text/cp437.h"

namespace morvelan::platform::posix {
namespace {

constexpr char kAscii[] = "ANSI_X3.4-1968";

// The locale name that the C library would take for the character type.
const char* ctype_locale_name() {
  // The first variable that is set and not empty wins, so an empty LC_ALL lets LC_CTYPE or LANG
  // decide.
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void append_fallback(std::string_view cp437, std::string& out) {
  for (const char c : cp437)
    out.push_back(text::cp437_ascii_fallback(static_cast<unsigned char>(c)));
}

}  // namespace

std::string locale_codeset() {
  if (const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
    // Copied into a string before freelocale, which may release the text that nl_langinfo_l points
    // to.
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    if (!codeset.empty()) return codeset;
  }
  // "language_TERRITORY.SET@modifier"
  if (const char* name = ctype_locale_name()) {
    const std::string_view text(name);
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
      // In "fr_FR.ISO-8859-15@euro" the dot is at 5 and the '@' at 17, so 17 - 5 - 1 = 11
      // characters are taken. With no '@' the count is huge and substr stops at the end of the
      // name.
      const std::string_view set = text.substr(dot + 1, text.find('@', dot) - dot - 1);
      if (!set.empty()) return std::string(set);
    }
  }
  return kAscii;
}

bool is_utf8(std::string_view codeset) {
  return same_ignoring_case(codeset, "UTF-8") || same_ignoring_case(codeset, "UTF8");
}

void append_cp437_in(std::string_view codeset, std::string_view cp437, std::string& out) {
  if (is_utf8(codeset)) {
    text::append_cp437_as_utf8(cp437, out);
    return;
  }
  const iconv_t converter = iconv_open(std::string(codeset).c_str(), "CP437");
  // iconv_open fails with (iconv_t) -1.
  if (reinterpret_cast<std::intptr_t>(converter) == -1) {
    append_fallback(cp437, out);
    return;
  }
  char* in = const_cast<char*>(cp437.data());  // iconv's parameter is not const, its use is
  std::size_t in_left = cp437.size();
  char buffer[256];
  while (in_left > 0) {
    char* at = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = iconv(converter, &in, &in_left, &at, &room);
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    // E2BIG only means that the buffer is full: iconv has moved `in` past what it converted, and
    // the next round goes on from there with an empty buffer.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A character the set lacks (or one iconv cannot convert): its fallback, then on.
      append_fallback(std::string_view(in, 1), out);
      // A character of code page 437 is one byte, so a step of one reaches the next character and
      // the loop ends even if iconv refuses them all.
      ++in;
      --in_left;
    }
  }
  iconv_close(converter);
}

}  // namespace morvelan::platform::posix
