// Cassette blocks as sound: a WAV file to play into a machine's cassette input.
//
// The file is RIFF WAVE, PCM, mono, 16 bits at 44,100 Hz (or 22,050 or 48,000), a square wave at
// three quarters of full scale: one second of silence, each framed block followed by a pause, one
// second of silence. The pause is what the ROM skips while it looks for the next block (0x01 leader
// bytes on MO, 1 bits on TO), long enough for BASIC to store the lines of the block before
// the next one begins, since a player does not stop as the cassette motor does.
//
//   MO: cells of 833 us, the level changing at the end of every cell and in the middle of
//       a cell holding a 1; bytes most significant bit first.
//   TO: a 0 is five periods at 4500 Hz, a 1 seven periods at 6300 Hz (1/900 s a bit); each
//       byte a 0 start bit, its bits least significant first, two 1 stop bits.
//
// The sound is written as it is made. The RIFF header holds the sizes and a sink cannot
// seek, so the size is computed first (WavSizer, fed the sizes of the same blocks, or
// wav_size) and handed to the encoder, which refuses to write anything but that size. Both
// take blocks from a BlockSplitter, so that whatever writes an image can size and write
// its sound: the same writer run twice, once into each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cassette/block_splitter.h"
#include "cassette/byte_stream.h"
#include "cassette/machine.h"

namespace morvelan::cassette {

// The sample rates that the sound may take, and the one taken unless another is asked for.
constexpr std::uint32_t kWavSampleRate = 44100;
constexpr std::uint32_t kWavSampleRates[] = {22050, 44100, 48000};
constexpr std::int16_t kWavAmplitude = 24576;  // three quarters of full scale
constexpr std::size_t kWavHeaderSize = 44;
// RIFF sizes are 32 bits.
constexpr std::uint64_t kMaxWavSize = 0xFFFFFFFFu;

constexpr double kDefaultGapSeconds = 1.0;
constexpr double kMinGapSeconds = 0.2;
constexpr double kMaxGapSeconds = 10.0;

// True for a pause from kMinGapSeconds to kMaxGapSeconds (NaN is not).
bool valid_gap(double seconds);
// True for one of kWavSampleRates.
bool valid_sample_rate(std::uint32_t rate);

// The size of the WAV file of `block_count` framed blocks totalling `block_bytes` bytes
// (the sound of a byte does not depend on its value). A gap out of range counts as the
// nearest limit, here and in the encoder alike; a rate not in kWavSampleRates counts as
// kWavSampleRate.
std::uint64_t wav_size(Family family, double gap_seconds, std::uint64_t block_bytes,
                       std::uint64_t block_count, std::uint32_t rate = kWavSampleRate);

// The size of the WAV file of the image made from `content_size` bytes of text: a header
// block, the content cut into the family's data blocks, an end block.
std::uint64_t wav_size_for_text(Family family, double gap_seconds, std::uint64_t content_size,
                                std::uint32_t rate = kWavSampleRate);

// How long a WAV file of `wav_size` bytes plays, in seconds (for a verbose report).
constexpr double wav_seconds(std::uint64_t wav_size, std::uint32_t rate = kWavSampleRate) {
  return wav_size < kWavHeaderSize || rate == 0
             ? 0.0
             : static_cast<double>(wav_size - kWavHeaderSize) / (2.0 * rate);
}

// Sizing pass: fed the sizes of the framed blocks that the encoder will be given.
class WavSizer final : public BlockConsumer {
 public:
  WavSizer(Family family, double gap_seconds, std::uint32_t rate = kWavSampleRate)
      : family_(family), gap_seconds_(gap_seconds), rate_(rate) {}
  void add_block(std::size_t framed_size) {
    block_bytes_ += framed_size;
    ++block_count_;
  }
  // Blocks counted elsewhere (a tape read through, its blocks sized as they will be framed).
  void add_blocks(std::uint64_t framed_bytes, std::uint64_t count) {
    block_bytes_ += framed_bytes;
    block_count_ += count;
  }
  [[nodiscard]] bool take_block(const std::uint8_t* /*block*/, std::size_t size) override {
    add_block(size);
    return true;
  }
  std::uint64_t block_count() const { return block_count_; }
  std::uint64_t size() const {
    return wav_size(family_, gap_seconds_, block_bytes_, block_count_, rate_);
  }

 private:
  Family family_;
  double gap_seconds_;
  std::uint32_t rate_;
  std::uint64_t block_bytes_ = 0;
  std::uint64_t block_count_ = 0;
};

enum class WavFault {
  none,
  sink_failed,    // the sink refused bytes (it keeps the reason)
  size_mismatch,  // the blocks do not make the size announced
  too_large,      // more sound than a WAV file can hold
};

class WavEncoder final : public BlockConsumer {
 public:
  // `total_size` is the size of the whole file, as WavSizer or wav_size computed it.
  WavEncoder(ByteSink& sink, Family family, double gap_seconds, std::uint64_t total_size,
             std::uint32_t rate = kWavSampleRate);

  // Renders one framed block (leader, sync, kind, length, payload, checksum) and the pause
  // after it. After a fault, nothing more is written and the fault is returned again.
  [[nodiscard]] WavFault add_block(const std::uint8_t* block, std::size_t size);
  [[nodiscard]] bool take_block(const std::uint8_t* block, std::size_t size) override {
    return add_block(block, size) == WavFault::none;
  }
  // The closing silence; a file that does not come to the announced size is a fault.
  [[nodiscard]] WavFault finish();

  std::uint64_t bytes_written() const { return written_; }
  // The first fault met, WavFault::none while there is none.
  WavFault fault() const { return fault_; }

 private:
  // Time on the signal, in the family's unit: half cells on MO, 1/63000 s on TO.
  std::uint64_t sample_at(std::uint64_t time) const;
  WavFault start();
  void put_level_until(std::uint64_t sample_end, std::int16_t level);
  void put_mo_byte(std::uint8_t byte);
  void put_to_bit(bool one);
  void put_to_byte(std::uint8_t byte);
  void put_silence(std::uint64_t samples);
  bool flush();

  ByteSink& sink_;
  Family family_;
  std::uint64_t gap_units_;
  std::uint64_t total_size_;
  std::uint32_t rate_;
  std::uint64_t units_to_samples_[2];  // samples = time * [0] / [1], rounded
  std::uint64_t written_ = 0;          // bytes handed to the sink or waiting in the buffer
  std::uint64_t samples_ = 0;          // samples put so far, the opening silence included
  std::uint64_t time_ = 0;             // the signal's time, in the family's unit
  std::int16_t level_ = kWavAmplitude;
  bool started_ = false;
  WavFault fault_ = WavFault::none;
  std::size_t used_ = 0;
  std::array<std::uint8_t, 16384> buffer_{};
};

}  // namespace morvelan::cassette
