// The names the command line gives: the image of a FILE, the name in its header block,
// and the file that a tape's file is extracted to. Pure functions of their text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cassette/block_format.h"

namespace morvelan::driver {

// The image of FILE, beside it: the last extension of its own name replaced by ".k7" (or
// ".wav"), or the suffix appended when the name has none. "sub/HELLO.BAS" gives
// "sub/HELLO.k7", "my.game.bas" gives "my.game.k7".
std::string image_path(std::string_view file, bool wav = false);

// A header name before HeaderRecord upper-cases and cuts it.
struct HeaderName {
  std::string base;
  std::string extension;
};

// From the FILE's own name (its directories left out): the base before the first dot, the
// extension after it; "BAS" when there is none, so that LOAD"NAME" finds the program. The
// name is read as UTF-8 and made plain ASCII, since no machine finds a name holding a byte
// from 0x80 up: an accented letter loses its accent ("été" gives "ete"), any other
// character beyond ASCII, a byte that is no UTF-8 and a control byte become '_'.
HeaderName header_name_of_file(std::string_view file);

// From -n NAME[.EXT]: the extension is the FILE's own when NAME has none.
HeaderName header_name_from_option(std::string_view name, std::string_view file);

// The file that a tape's file is written to: the header's base name and extension with
// their trailing blanks removed ("HELLO.BAS"), every byte that could not be part of a plain
// portable file name replaced by '_', so that a tape never writes outside its directory
// nor to a device.
std::string extract_file_name(std::string_view base, std::string_view extension);
// The same from a tape file's header.
std::string extracted_name(const cassette::HeaderRecord& header);

// Where the word of a Windows device name ends in `name`, or npos when it opens no device.
// Windows takes the part before the first dot, its trailing blanks dropped and its case
// folded: "NUL.X", "con .b" and "CONOUT$" open a device, as do COM and LPT with a digit or
// the superscript one, two or three (in UTF-8) that Windows also reserves. Checked on every
// system: a tape's files extracted here are often copied there.
std::size_t device_word_end(std::string_view name);

}  // namespace morvelan::driver
