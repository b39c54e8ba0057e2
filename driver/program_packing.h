// One FILE of the command line packed as one program (header block, data blocks, end block)
// into any sink: an image, a tape of several programs, standard output or sound. The text is
// read in the FILE's character set, written in the machine's, and its lines are checked on
// the way, in one pass of a few fixed buffers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "basic/basic.h"
#include "cassette/block_format.h"
#include "cassette/byte_stream.h"
#include "cassette/machine.h"
#include "driver/diagnostics.h"
#include "driver/file_streams.h"
#include "platform/charset_conversion.h"
#include "platform/files.h"

namespace morvelan::driver {

struct ProgramSettings {
  cassette::Model model = cassette::Model::mo5;
  platform::InputCharset charset = platform::InputCharset::utf8;
  bool check = true;          // the lines the machine's BASIC would reject are errors
  bool all_warnings = false;  // every warning shown (-v), none only counted
  // Says, as a note, how many Ctrl-Z marks after the last line end were taken as the end.
  bool note_end_marks = false;
  // --tokenize: the listing written as a program stored tokenized for this BASIC (the
  // header's mode made 00 00). Without it, each \xHH escape is a warning: it reaches the
  // machine as text.
  std::optional<basic::Basic> tokenize;
};

enum class PackOutcome {
  packed,
  input_failed,   // the FILE, its text or its lines: said through the Diagnostics
  output_failed,  // the sink refused bytes: the caller, who knows the sink, says why
};

struct PackCount {
  std::uint64_t bytes = 0;   // handed to the sink
  std::uint64_t blocks = 0;  // header and end blocks included
};

// Opens FILE for reading: a missing file, a directory, an unreadable or an empty file is
// an error for it (said through `diagnostics` unless it is nullptr).
[[nodiscard]] bool open_program(const std::string& file, platform::InputFile& input,
                                Diagnostics* diagnostics);

// Packs the text of `input` (opened by open_program from `file`) into `out`, framed for
// the settings' model. Warnings and errors name FILE (nullptr: silent). On input_failed
// the sink may hold part of a program: the caller discards it.
[[nodiscard]] PackOutcome pack_open_program(platform::InputFile& input, const std::string& file,
                                            const cassette::HeaderRecord& header,
                                            const ProgramSettings& settings,
                                            cassette::ByteSink& out, Diagnostics* diagnostics,
                                            PackCount* count = nullptr);

// open_program then pack_open_program. The same FILE may be packed any number of times
// (once silently to size a sound file, then into it): each pass gives the same bytes.
[[nodiscard]] PackOutcome pack_program(const std::string& file,
                                       const cassette::HeaderRecord& header,
                                       const ProgramSettings& settings, cassette::ByteSink& out,
                                       Diagnostics* diagnostics, PackCount* count = nullptr);

// The header record of FILE: from its own name, or from -n NAME[.EXT] when `name` is not
// empty; plain ASCII whatever the machine.
cassette::HeaderRecord program_header(const std::string& file, const std::string* name);

// A file that the command line writes (an image, a tape, a sound file): a temporary file
// beside its final name, renamed onto it by `commit`, removed if never committed. Each
// failure is said as "morvelan: NAME: reason".
class OutputFile {
 public:
  OutputFile() : sink_(file_) {}

  // The output made from `source` (its access follows who may read the input).
  [[nodiscard]] bool create(const std::string& name, const platform::InputFile& source,
                            Diagnostics& diagnostics);
  // Another input of the same output: its access is never wider than who may read this one.
  void also_made_from(const platform::InputFile& source) { file_.also_made_from(source); }
  cassette::ByteSink& sink() { return sink_; }
  // Says why the sink refused bytes.
  void report_sink_fault(Diagnostics& diagnostics) const;
  [[nodiscard]] bool commit(Diagnostics& diagnostics);
  const std::string& name() const { return name_; }

 private:
  platform::ImageFile file_;
  ImageSink sink_;
  std::string name_;
};

// The files of one run, so that no file it writes is one of its inputs or one it wrote
// already: the run's inputs are known from the start, before anything is written, the files
// written are added as they are committed. Names are compared as files (another link,
// another spelling is the same). An input that a run changes on purpose (a disk image that
// gets a file) is to be left out of `inputs` and checked on its own: that its identity is
// still the one it had when read, just before its new version takes its name.
class RunFiles {
 public:
  explicit RunFiles(const std::vector<std::string>& inputs);

  // Whether `name` reaches one of the run's inputs.
  bool is_input(const std::string& name) const;
  // The input, as the run names it, that `name` reaches, or nullptr.
  const std::string* input_reached(const std::string& name) const;
  // The FILE that the file `name` reaches was made from by this run, or nullptr.
  const std::string* made_from(const std::string& name) const;
  // `output` was committed, made from `from`.
  void written(const std::string& output, const std::string& from);

 private:
  std::map<platform::FileIdentity, std::string> inputs_;   // each input's first name
  std::map<platform::FileIdentity, std::string> written_;  // the FILE each was made from
};

}  // namespace morvelan::driver
