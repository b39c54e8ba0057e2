// Reading WAV files: a RIFF WAVE header, then its samples a chunk at a time.
//
// PCM of 8 (unsigned), 16, 24 or 32 bits and IEEE float of 32 bits, in the plain format
// chunk or in WAVE_FORMAT_EXTENSIBLE, one or two channels, 11,025 to 192,000 frames a
// second. Chunks other than the format and the data are skipped, wherever they stand. A
// data chunk that claims more bytes than the file has is read as far as the file goes and
// said so (a recording program that stopped before it wrote its sizes); a size of 0 or
// 0xFFFFFFFF is read the same way, as a stream's. The source is read front to back into a
// fixed buffer, whatever the file's length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cassette/byte_stream.h"

namespace morvelan::cassette {

constexpr std::uint32_t kWavMinRate = 11025;
constexpr std::uint32_t kWavMaxRate = 192000;

enum class WavError {
  none,
  read_failed,         // the source failed (it keeps the reason)
  not_riff,            // no "RIFF....WAVE" at the start
  header_cut_short,    // the file ends inside its header, before the data chunk
  no_format,           // a data chunk before any format chunk
  format_cut_short,    // a format chunk too short for what it says
  unsupported_format,  // a format tag other than PCM, IEEE float or extensible of those
  unsupported_bits,    // a sample size other than 8, 16, 24, 32 (PCM) or 32 (float)
  no_channels,         // 0 channels
  too_many_channels,   // more than two
  zero_rate,           // 0 frames a second
  rate_out_of_range,   // below kWavMinRate or above kWavMaxRate
  odd_sizes,           // a frame size that is not channels times the sample size
  no_data,             // the file ends with no data chunk
};

// A short English name of an error, saying what the file is ("a WAV file whose header is
// cut short", ...).
const char* wav_error_name(WavError error);

enum class WavSampleKind { pcm, ieee_float };

struct WavFormat {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;         // a sample's bits (8, 16, 24, 32)
  std::uint16_t frame_bytes = 0;  // bytes of one frame, every channel's sample
  WavSampleKind kind = WavSampleKind::pcm;
  bool extensible = false;
  std::uint64_t data_offset = 0;  // of the data chunk's first byte in the file
  std::uint64_t data_size = 0;    // as the chunk says; 0 when it says nothing usable
};

class WavReader {
 public:
  // Frames converted per read_frames call at most.
  static constexpr std::size_t kChunkFrames = 4096;

  explicit WavReader(ByteSource& source) : source_(source) {}
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Reads the header up to the first byte of the data. Called once, first.
  WavError open();
  const WavFormat& format() const { return format_; }

  // The next frames, at most `capacity` (and kChunkFrames), as samples from -1 to 1: the
  // first channel into `left`, the second into `right` (the first again for one channel).
  // 0 at the end of the data or after an error (error() tells which).
  std::size_t read_frames(float* left, float* right, std::size_t capacity);

  WavError error() const { return error_; }
  // Frames read so far.
  std::uint64_t frames_read() const { return frames_; }
  // True once the end was reached before the data chunk's announced end: the file is
  // shorter than it says. A last frame cut short counts as well.
  bool cut_short() const { return cut_short_; }

 private:
  bool fill(std::size_t need);
  bool skip(std::uint64_t count);
  WavError parse_format(std::uint32_t size);

  ByteSource& source_;
  WavFormat format_;
  WavError error_ = WavError::none;
  std::uint64_t remaining_ = 0;  // data bytes still expected
  bool bounded_ = false;         // the data chunk's size is to be believed
  bool ended_ = false;           // the source has no more bytes
  bool cut_short_ = false;
  std::uint64_t frames_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<std::uint8_t, 32768> buffer_{};
};

}  // namespace morvelan::cassette
