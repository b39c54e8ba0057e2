// What a FILE or a TAPE of the command line is, and what an output name makes.
//
// A file's kind comes from its content where the content says: a RIFF WAVE header is a
// recording of a tape; cassette blocks are a tape; the machines' chunked form of machine
// code is machine code. Else from its extension: `.fd` (any case) is a disk image, anything
// else a listing. An output's kind comes from its name's extension alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace morvelan::driver {

enum class InputKind {
  listing,       // text: a BASIC listing or a data file's text
  tape,          // a cassette image (.k7), whatever its name
  recording,     // a WAV file: the sound of a tape
  disk,          // a disk image (.fd)
  machine_code,  // the chunked form of machine code (SAVEM's, an assembler's)
};

enum class OutputKind { tape, sound, disk };

// The bytes at a file's start that are enough to tell a recording or a tape.
constexpr std::size_t kKindHeadSize = 64;

// True when `head` (the first bytes of a file, at most kKindHeadSize) starts as a RIFF WAVE
// file.
bool looks_like_recording(const std::uint8_t* head, std::size_t size);
// True when `head` starts as a cassette image: leader bytes of either family (any number,
// none too), then a sync mark and a block kind.
bool looks_like_tape(const std::uint8_t* head, std::size_t size);
// True when the name ends in ".fd" (any case).
bool has_disk_extension(std::string_view name);

// The kind of the file `name`, read from its content (the whole file for machine code,
// which is at most a few tens of KiB; the head for the others). A file that cannot be
// read is a listing here: opening it as one gives the fault its own words. Standard input
// (`-`) is a listing.
InputKind input_kind(const std::string& name);
// The same for a file already open as `name`, which is then rewound to its start: looked
// into and read with one open.
InputKind input_kind(platform::InputFile& file, const std::string& name);

// The kind of output that the name `name` makes: ".wav" sound, ".fd" a disk, else a tape.
OutputKind output_kind(std::string_view name);

}  // namespace morvelan::driver
