// castool (Debian's mame-tools), an independent reader of cassette images written by
// others: every image the program writes is passed through it when it is installed.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace morvelan_test {

// Runs castool on the image at `path` (its name ends in ".k7"), with the reader of the
// image's family (MO or TO, told by its first byte): castool must print no
// warning, one file name, the one in the image's header, whose base part is the image's
// own name cut to 8 characters and upper-cased, and the type its header says (a BASIC
// program, a data file or machine code). Succeeds with a note on
// stderr, printed once, when castool is not installed or the image is too large for it to
// read in reasonable time. A tape of several programs (`several`) must give one BASIC
// file of one of those kinds for each of its header blocks instead.
::testing::AssertionResult ReadableByCastool(const std::string& path, bool several = false);
// Whether castool was found (on PATH, in /usr/games or in /usr/bin).
bool castool_available();

}  // namespace morvelan_test
