// A disk image (".fd") read as a tape: its files, both faces, framed as tape files.
//
// The image is read whole (at most two faces, 655,360 bytes) and listed by the disk
// library; its faults are said at once, each with the face, the file, the track and the
// sector, and the files are then given as the bytes of a tape: for each file a header block,
// its tape-form content in data blocks and an end block, framed for -m's family (MO when
// -m is not given). --list, --extract and the tape FILEs of -o read it as any tape.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cassette/block_format.h"
#include "disk/disk_layout.h"
#include "disk/disk_reader.h"
#include "driver/diagnostics.h"
#include "driver/options.h"
#include "driver/tape_input.h"
#include "platform/files.h"

namespace morvelan::driver {

// The DOS that -m names: the MO6's for mo5 and mo6, the TO8's for the TO models.
disk::Dos dos_of(const Options& options);

// Reads the whole image from `file` into `image`; an image that is no whole number of faces
// (or more than two) is an error naming `name`, said through `diagnostics`.
[[nodiscard]] bool read_disk_image(platform::InputFile& file, const std::string& name,
                                   std::vector<std::uint8_t>& image, Diagnostics& diagnostics);

// The header record (name, extension, kind, mode) of a directory entry.
cassette::HeaderRecord entry_header(const disk::DiskEntry& entry);

// A fault of the disk reader in words: "face F, NAME.EXT, track T, sector S: what".
std::string disk_fault_text(const disk::DiskFault& fault, const disk::ImageListing& listing);

// The image in `file` as a tape, or nothing (said, naming `name`) when it is no disk image.
std::unique_ptr<TapeInput> open_disk_input(std::unique_ptr<platform::InputFile> file,
                                           const std::string& name, const Options& options,
                                           Diagnostics& diagnostics);

}  // namespace morvelan::driver
