// The command line's options, read with the system's getopt_long into a plain structure
// that the run then follows. Reading them runs nothing, so every rule is tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "basic/basic.h"
#include "cassette/machine.h"
#include "cassette/sound_decoder.h"
#include "platform/charset_conversion.h"

namespace morvelan::driver {

// What the run does with its operands.
enum class Mode {
  convert,  // one image beside each FILE
  tape,     // -o: every FILE on one tape
  list,     // --list: what each TAPE holds
  extract,  // --extract: the files of each TAPE, back as files
  // Disk images: begin
  add,     // --add=DISK: FILEs put on a disk image
  remove,  // --delete=DISK: files deleted from a disk image
  // Disk images: end
  help,     // --help
  version,  // --version
};

// The character set that the FILEs are written in (raw: every byte kept as it is).
using platform::InputCharset;

constexpr double kMinGap = 0.2;
constexpr double kMaxGap = 10.0;

struct Options {
  Mode mode = Mode::convert;
  std::string output;               // -o TAPE; "-" is standard output
  std::optional<std::string> name;  // -n NAME[.EXT]
  std::string directory;            // -C DIR; "" is the current directory
  bool verbose = false;
  bool quiet = false;
  bool force = false;
  bool crlf = false;  // --crlf, --lf; the system's own line end when neither is given
  bool no_check = false;
  bool wav = false;
  bool dry_run = false;  // every FILE read and checked, nothing written
  cassette::Model model = cassette::Model::mo5;
  bool model_given = false;  // -m was given, not the default taken
  InputCharset charset = InputCharset::utf8;
  double gap_seconds = 1.0;
  // Disk images: begin
  std::optional<std::string> label;  // --label: a new disk image's label
  std::string disk;                  // --add=DISK, --delete=DISK
  unsigned face = 0;                 // --face: the face --add and --delete change
  // Disk images: end
  // Tokenized BASIC: --tokenize writes each listing as the machine's tokenized save, for
  // the BASIC of -m and --basic; with --list and --extract, -m or --basic name the BASIC
  // that tokenized programs are read as. --raw: --extract writes a file's payload exactly
  // as stored.
  bool tokenize = false;
  std::optional<basic::Version> basic_version;
  std::uint32_t sample_rate = 44100;  // --rate, samples a second of the sound
  // --channel: the channel of a stereo recording that is read (automatic: the one that
  // decodes).
  cassette::SoundChannel channel = cassette::SoundChannel::automatic;
  // What the FILEs are and which files of a tape are taken (machine code, data files,
  // --only).
  bool binary = false;                // every FILE is machine code (--binary, or --load)
  std::optional<std::uint16_t> load;  // a bare binary's load address
  std::optional<std::uint16_t> exec;  // its start, the load address when not given
  bool data = false;                  // every FILE is a data file
  bool raw = false;                   // --data: bytes as they stand; --extract: payloads
  std::string only;                   // --only's NAME[,NAME], as given; "" takes every file
  std::vector<std::string> operands;  // the FILEs or TAPEs, in the order given; "-" is
                                      // standard input
};

struct ParsedOptions {
  Options options;
  // Empty when the options are sound; else the one line that says why not (translated),
  // to be shown with the hint to --help.
  std::string error;
};

// The -n NAME[.EXT] that names `file`'s header, or nullptr: with one FILE, that one; with
// several, standard input ("-") only, since each other FILE has a name of its own.
const std::string* header_name_option(const Options& options, const std::string& file);

// Reads argv[1..argc-1]. getopt_long permutes argv; the strings themselves are unchanged.
ParsedOptions parse_options(int argc, char** argv);

// The text of --help (translated).
std::string usage_text();

}  // namespace morvelan::driver
