#include "driver/messages.h"

#include <clocale>
#include <cstdlib>

#if MORVELAN_NLS
#include <libintl.h>
#endif

namespace morvelan::driver {

namespace {
constexpr char kDomain[] = "morvelan";
}

void init_messages() {
#if MORVELAN_NLS
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  const char* dir = std::getenv("MORVELAN_LOCALEDIR");
  if (dir == nullptr || *dir == '\0') dir = MORVELAN_LOCALEDIR;
  bindtextdomain(kDomain, dir);
  textdomain(kDomain);
#endif
}

const char* translate(const char* text) {
#if MORVELAN_NLS
  return dgettext(kDomain, text);
#else
  return text;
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
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace morvelan::driver
