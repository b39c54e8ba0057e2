#include "driver/messages.h"

#include <clocale>
#include <cstdlib>
#include <string>

#if MORVELAN_NLS
#include <libintl.h>

#include "platform/program_path.h"
#endif

namespace morvelan::driver {

namespace {
constexpr char kDomain[] = "morvelan";
}

namespace {

// Set by init_messages: the catalogue is opened by the first text translated, so that a run
// that says nothing does not pay for the locale and the catalogue.
bool messages_wanted = false;

void open_catalogue() {
#if MORVELAN_NLS
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  // $MORVELAN_LOCALEDIR, else beside the program as installed (share/locale next to bin/),
  // else the directory fixed at build time.
  std::string dir;
  if (const char* set = std::getenv("MORVELAN_LOCALEDIR"); set != nullptr && *set != '\0') {
    dir = set;
  } else {
    dir = platform::directory_beside_program(MORVELAN_LOCALEDIR_FROM_PROGRAM);
  }
  if (dir.empty()) dir = MORVELAN_LOCALEDIR;
  bindtextdomain(kDomain, dir.c_str());
  textdomain(kDomain);
#endif
}

}  // namespace

void init_messages() {
  messages_wanted = true;
}

void prepare_messages() {
  if (messages_wanted) {
    static const bool opened = (open_catalogue(), true);
    (void)opened;
  }
}

const char* translate(const char* text) {
  prepare_messages();
#if MORVELAN_NLS
  return dgettext(kDomain, text);
#else
  return text;
#endif
}

const char* translate_plural(const char* singular, const char* plural, unsigned long n) {
  prepare_messages();
#if MORVELAN_NLS
  return dngettext(kDomain, singular, plural, n);
#else
  return n == 1 ? singular : plural;
#endif
}

std::string format_message(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (pattern[i + 1] == 's') {
        // A "%s" with no argument left is removed from the output, and arguments beyond the last
        // "%s" are ignored.
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    // A '%' before any other character, or at the very end, is copied as it stands: "5% of %s"
    // with "tape" gives "5% of tape".
    out += pattern[i];
  }
  return out;
}

}  // namespace morvelan::driver
