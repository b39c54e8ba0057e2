// --extract: the files of a tape back as files.
//
// An ASCII-mode file becomes text: the machine's character sequences become UTF-8 (or the
// --charset), CR, LF and CR LF each become one LF (CR LF with --crlf), the one CR that the
// machines put before the text is dropped, and a text whose last line has no line end gets
// one. Any other mode is written as the raw bytes of its data: machine code so stays in
// its chunked form, the file SAVEM writes to a disk, whose addresses -v says. With --raw,
// every file is its bytes as stored, text too; with --only, only the files named are
// written. Each file goes through a temporary file, renamed onto its name only once the
// file is whole and every block of it sound.
#pragma once

#include "driver/diagnostics.h"
#include "driver/options.h"

namespace morvelan::driver {

// --extract: each file of each TAPE into options.directory.
int extract_tapes(const Options& options, Diagnostics& diagnostics);

}  // namespace morvelan::driver
