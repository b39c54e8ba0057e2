#include "driver/command_line.h"

#include <cstdio>
#include <string>

#include "driver/diagnostics.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "driver/version.h"

namespace morvelan::driver {

namespace {

void put(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The steps that the cassette library does not offer yet say so and fail.
int not_built_yet(const char* reason) {
  Diagnostics diagnostics(false);
  diagnostics.error(reason);
  return diagnostics.exit_status();
}

}  // namespace

int run_command_line(int argc, char** argv) {
  init_messages();
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) return usage_error(parsed.error);
  const Options& options = parsed.options;
  switch (options.mode) {
    case Mode::help:
      put(stdout, usage_text());
      return std::ferror(stdout) ? kExitFailure : kExitSuccess;
    case Mode::version:
      put(stdout, std::string("morvelan ") + MORVELAN_VERSION + "\n");
      return std::ferror(stdout) ? kExitFailure : kExitSuccess;
    case Mode::convert:
      // Each FILE: naming.h gives its image and header name, Diagnostics its errors.
      return not_built_yet(_("converting is not built yet"));
    case Mode::tape:
      return not_built_yet(_("writing a tape (-o) is not built yet"));
    case Mode::list:
      return not_built_yet(_("reading a tape (--list) is not built yet"));
    case Mode::extract:
      return not_built_yet(_("extracting a tape (--extract) is not built yet"));
  }
  return kExitFailure;
}

}  // namespace morvelan::driver
