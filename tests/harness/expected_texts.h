// What the program prints, written out here so that the tests compare exact bytes.
#pragma once

#include <string>
#include <vector>

#include "harness/bytes.h"

namespace morvelan_test {

// cp437: through a pipe or into a file; utf8: on a terminal whose locale is UTF-8; ascii: on
// a terminal in the C locale (accents dropped).
enum class Charset { cp437, utf8, ascii };

// The credit lines and the question with its "? ".
// What the command line prints as `lines` (LF line ends): the Windows program's C library
// ends its text lines with CR LF.
Bytes printed_lines(const Bytes& lines);
// A text file as --extract writes it without --crlf or --lf, given with LF line ends: CR LF
// for the Windows program, as the text files of that system end their lines.
Bytes extracted_lines(const Bytes& lines);

Bytes transcript_start(Charset charset = Charset::cp437);
Bytes prompt(Charset charset = Charset::cp437);  // question + "? "
extern const char kRedo[];                       // "\r\nRedo from start\r\n"
Bytes not_found(Charset charset = Charset::cp437);
// "\r\n" + message + " in module MORVELAN at address " + where + "\r\n"
Bytes failure_report(const std::string& message, const std::string& where);
extern const char kHitAnyKey[];  // "\r\nHit any key to return to system"

// The names joined as dir.tmp holds them (each followed by CR LF).
Bytes listing_bytes(const std::vector<std::string>& names);

}  // namespace morvelan_test
