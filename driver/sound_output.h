// The command line's sound: a WAV file to play into a machine's cassette input, beside each
// FILE (--wav) or of every FILE on one tape (-o TAPE.wav).
//
// A text FILE becomes the sound of its image; a FILE whose name ends in ".k7" is a tape,
// rendered as it stands: the blocks that the tape reader finds on it, framed again for the
// tape's own family. A sound file is sized first (a pass that only counts) and then written
// as it is made, through a temporary file and a rename as images are.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cassette/byte_stream.h"
#include "driver/diagnostics.h"
#include "driver/options.h"

namespace morvelan::driver {

// Whether the name ends in ".wav", or in ".k7", in any case.
bool is_sound_name(std::string_view name);
bool is_tape_name(std::string_view name);

// Whether -o writes sound: a TAPE named NAME.wav, or standard output with --wav.
bool tape_is_sound(const Options& options);

// How packing one text FILE into a sink went.
enum class PackOutcome {
  done,
  failed,   // the FILE could not be packed; said when `report` was true
  refused,  // the sink refused bytes (the sound's own fault, which the caller says)
};

// Packs the text FILE as one program (its header, data and end blocks) for `family` into
// `sink`. It is called twice for each FILE: with `report` true to size the sound, saying
// what is wrong with the FILE and its warnings, then with `report` false to write it.
using TextPacker = std::function<PackOutcome(const std::string& file, cassette::Family family,
                                             cassette::ByteSink& sink, bool report)>;

// --wav: NAME.wav beside each FILE; the run goes on after a FILE that fails.
int convert_each_to_sound(const Options& options, Diagnostics& diagnostics, const TextPacker& pack);

// -o TAPE when it is sound: every FILE in the order given, whole or not at all.
int write_sound_tape(const Options& options, Diagnostics& diagnostics, const TextPacker& pack);

// "3 min 54 s", how long a WAV file of that size plays.
std::string sound_length_text(std::uint64_t wav_size);

}  // namespace morvelan::driver
