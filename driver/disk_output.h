// Writing disk images (".fd"): -o DISK.fd FILE..., --add=DISK.fd FILE..., --delete=DISK.fd
// NAME....
//
// Each FILE is packed as the tape files it makes into memory (a disk holds at most 640 KiB:
// more does not fit), then each file of that tape is put on the face in its disk form, in
// the order given. The image is written whole or not at all: a FILE that fails, two files
// of one name, a file that does not fit or a full directory leave no image. --add and
// --delete read the image, change it in memory and write the new version beside it, renamed
// onto it under the user's turn once the image is seen unchanged since it was read.
#pragma once

#include "driver/diagnostics.h"
#include "driver/options.h"

namespace morvelan::driver {

// -o DISK.fd FILE...: a new image of one face for -m's DOS.
int write_disk(const Options& options, Diagnostics& diagnostics);
// --add=DISK.fd FILE...: the files put on face --face of an image.
int add_to_disk(const Options& options, Diagnostics& diagnostics);
// --delete=DISK.fd NAME...: the files deleted from face --face as KILL does.
int delete_from_disk(const Options& options, Diagnostics& diagnostics);

}  // namespace morvelan::driver
