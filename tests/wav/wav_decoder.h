// A reader of cassette sound for the tests: WAV samples to level changes, to bits, to bytes,
// to blocks, for either family, written apart from the encoder so that it can judge it.
//
// It reads as the machines do, by the time between level changes, so it does not care about
// the amplitude or the sample rate, and takes timing a little off. A stretch of sound that
// cannot be read inside a block is reported as a fault, as is a bad checksum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cassette/machine.h"

namespace morvelan::wav_test {

struct Wave {
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

// Reads a RIFF WAVE file of 16-bit mono PCM whose sizes agree with its length. Empty `error`
// on success.
Wave parse_wav(const std::vector<std::uint8_t>& file, std::string& error);

struct DecodedBlock {
  std::uint8_t kind = 0;
  std::uint8_t length = 0;  // the length byte as it was read
  std::vector<std::uint8_t> payload;
  std::uint8_t checksum = 0;
  bool checksum_ok = false;
  // Leader bytes read just before the sync (on MO the pause's 0x01 bytes count too).
  std::size_t leader_bytes = 0;
  double sync_start = 0;  // seconds from the start of the file to the start of the sync
  double end = 0;         // seconds to the end of the checksum byte
};

struct Decoded {
  std::vector<DecodedBlock> blocks;
  std::vector<std::string> faults;  // a lost sync, a bad checksum, a tape ending in a block
  double first_change = 0;          // seconds to the first level change
  double last_change = 0;           // seconds to the last
  double duration = 0;
};

Decoded decode(const Wave& wave, cassette::Family family);

}  // namespace morvelan::wav_test
