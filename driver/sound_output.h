// The command line's sound: a WAV file to play into a machine's cassette input, beside each
// FILE (--wav) or of every FILE on one tape (-o TAPE.wav).
//
// Each FILE, of any kind, becomes the sound of the tape files it makes (see pack_file): a
// listing, machine code, a data file, every file of a tape. A sound file is sized first (a pass
// that only counts) and then written as it is made, through a temporary file and a rename as images
// are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/diagnostics.h"
#include "driver/options.h"
#include "driver/program_packing.h"

namespace morvelan::driver {

// Whether the name ends in ".wav", in any case.
bool is_sound_name(std::string_view name);

// --wav: NAME.wav beside each FILE; the run goes on after a FILE that fails. The sound's
// family is -m's, else that of the FILE when it is a tape, else MO.
int convert_each_to_sound(const Options& options, Diagnostics& diagnostics);

// -o TAPE when it is sound (--wav, or TAPE named NAME.wav): every FILE in the order given,
// whole or not at all. With --wav, TAPE must be named NAME.wav, or be "-" (standard output).
int write_sound_tape(const Options& options, Diagnostics& diagnostics);

// "3 min 54 s", how long a WAV file of that size plays at `rate` samples a second.
std::string sound_length_text(std::uint64_t wav_size, std::uint32_t rate);

}  // namespace morvelan::driver
