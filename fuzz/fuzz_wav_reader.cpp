// The WAV reader over any bytes, handed out in reads of varying sizes, and the sound
// decoder over what it reads: neither crashes nor reads out of bounds, the reader gives
// the same header and samples whatever the reads' sizes, every sample lies from -1 to 1,
// and what the decoder tells holds together (blocks within the sound, in order, payloads
// within the block's size).
//
// The first input byte chooses the read sizes; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cassette/sound_decoder.h"
#include "cassette/wav_file.h"
#include "tests/support/test_streams.h"

namespace {

namespace cassette = morvelan::cassette;
using Bytes = std::vector<std::uint8_t>;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_wav_reader: %s\n", what);
  std::abort();
}

struct Told final : cassette::SoundVisitor {
  void on_block(const cassette::SoundBlock& block) override { take(block); }
  void on_loss(const cassette::SoundLoss& loss) override {
    check(loss.bytes_read <= loss.block.size + 3, "more bytes read than a block holds");
    take(loss.block);
  }
  void take(const cassette::SoundBlock& block) {
    check(block.size <= block.payload.size(), "a payload longer than a block's");
    check(block.start <= block.end, "a block that ends before it starts");
    check(block.start + 1 >= last_start, "blocks out of order");
    last_start = block.start;
    ++count;
  }
  std::uint64_t last_start = 0;
  std::uint64_t count = 0;
};

struct Read {
  cassette::WavError open = cassette::WavError::none;
  cassette::WavError end = cassette::WavError::none;
  std::vector<float> samples;
  std::uint64_t blocks = 0;
  bool cut_short = false;
};

Read read(const Bytes& file, std::size_t step) {
  cassette::test_streams::VectorSource source(file, step);
  cassette::WavReader reader(source);
  Read r;
  r.open = reader.open();
  if (r.open != cassette::WavError::none) return r;
  const cassette::WavFormat& format = reader.format();
  check(format.channels == 1 || format.channels == 2, "a channel count not refused");
  check(format.rate >= cassette::kWavMinRate && format.rate <= cassette::kWavMaxRate,
        "a rate not refused");
  check(format.data_offset <= file.size(), "data beyond the file");
  Told told;
  cassette::SoundDecoder decoder(format.rate, {}, told);
  float left[cassette::WavReader::kChunkFrames];
  float right[cassette::WavReader::kChunkFrames];
  for (;;) {
    const std::size_t got = reader.read_frames(left, right, cassette::WavReader::kChunkFrames);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) {
      check(left[i] >= -1.0F && left[i] <= 1.0F, "a left sample out of range");
      check(right[i] >= -1.0F && right[i] <= 1.0F, "a right sample out of range");
      r.samples.push_back(left[i]);
      r.samples.push_back(right[i]);
    }
    decoder.push(left, right, got);
  }
  decoder.finish();
  check(reader.frames_read() * 2 == r.samples.size(), "a frame count other than the frames");
  check(reader.frames_read() * format.frame_bytes <= file.size(), "more frames than bytes");
  r.end = reader.error();
  r.cut_short = reader.cut_short();
  r.blocks = told.count;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // A copy of exactly the file, so that reading past it is caught.
  const Bytes file(data + 1, data + size);
  const std::size_t step = 1 + data[0] % 64;
  const Read whole = read(file, SIZE_MAX);
  const Read pieces = read(file, step);
  check(whole.open == pieces.open && whole.end == pieces.end, "errors differ with the reads");
  check(whole.samples == pieces.samples, "samples differ with reads of another size");
  check(whole.cut_short == pieces.cut_short, "cut short differs with the reads");
  check(whole.blocks == pieces.blocks, "blocks differ with the reads");
  return 0;
}
