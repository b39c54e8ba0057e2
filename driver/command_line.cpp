#include "driver/command_line.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "driver/diagnostics.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "driver/version.h"

namespace morvelan::driver {

namespace {

// Writes the whole text to standard output; a failure (a full disk, a closed pipe) is said
// on standard error.
int print(const std::string& text, Diagnostics& diagnostics) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return kExitSuccess;
  const int error = errno != 0 ? errno : EIO;
  diagnostics.error(format_message(_("write error: %s"), {system_error_text(error)}));
  return diagnostics.exit_status();
}

// The runs below wait for the cassette library's packer, reader and sound: until then each
// says so and fails.

// One image beside each FILE (image_path, header_name_of_file or header_name_from_option),
// each its own temporary file and rename; Diagnostics names each FILE that fails and the
// run goes on.
int convert_each(const Options& /*options*/, Diagnostics& diagnostics) {
  diagnostics.error(_("converting is not built yet"));
  return diagnostics.exit_status();
}

// Every FILE on one tape (options.output, "-" for standard output), written whole or not
// at all.
int write_tape(const Options& /*options*/, Diagnostics& diagnostics) {
  diagnostics.error(_("writing a tape (-o) is not built yet"));
  return diagnostics.exit_status();
}

// One line per file of each TAPE, then its faults; status 1 when a tape has one.
int list_tapes(const Options& /*options*/, Diagnostics& diagnostics) {
  diagnostics.error(_("reading a tape (--list) is not built yet"));
  return diagnostics.exit_status();
}

// Each file of each TAPE into options.directory, named by extract_file_name.
int extract_tapes(const Options& /*options*/, Diagnostics& diagnostics) {
  diagnostics.error(_("extracting a tape (--extract) is not built yet"));
  return diagnostics.exit_status();
}

}  // namespace

int run_command_line(int argc, char** argv) {
  init_messages();
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) return usage_error(parsed.error);
  const Options& options = parsed.options;
  Diagnostics diagnostics(options.quiet);
  switch (options.mode) {
    case Mode::help:
      return print(usage_text(), diagnostics);
    case Mode::version:
      return print(std::string("morvelan ") + MORVELAN_VERSION + "\n", diagnostics);
    case Mode::convert:
      return convert_each(options, diagnostics);
    case Mode::tape:
      return write_tape(options, diagnostics);
    case Mode::list:
      return list_tapes(options, diagnostics);
    case Mode::extract:
      return extract_tapes(options, diagnostics);
  }
  return kExitFailure;
}

}  // namespace morvelan::driver
