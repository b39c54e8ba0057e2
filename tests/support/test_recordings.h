// Recordings for the tests of the WAV reader and the sound decoder: WAV files written from
// samples in any of the formats the reader takes, a tape of three programs, its sound from
// the project's own encoder, and the ways a real tape deck spoils that sound.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cassette/block_format.h"
#include "cassette/sound_decoder.h"
#include "cassette/wav_encoder.h"
#include "cassette/wav_file.h"
#include "tests/support/test_streams.h"

namespace morvelan::cassette::test_recordings {

using Bytes = std::vector<std::uint8_t>;

struct Sound {
  std::uint32_t rate = 44100;
  std::vector<float> left;
  std::vector<float> right;  // empty: mono
};

enum class SampleFormat { u8, s16, s24, s32, f32 };

struct WavLayout {
  SampleFormat sample = SampleFormat::s16;
  bool extensible = false;
  bool extra_chunk = false;  // a LIST chunk of odd size before the data
};

inline void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
inline void put_tag(Bytes& out, const char* tag) {
  out.insert(out.end(), tag, tag + 4);
}

inline int bits_of(SampleFormat f) {
  switch (f) {
    case SampleFormat::u8:
      return 8;
    case SampleFormat::s16:
      return 16;
    case SampleFormat::s24:
      return 24;
    default:
      return 32;
  }
}

// Full scale is 2^(bits-1), as the reader takes it; the top value one step under.
inline std::int32_t clamp_to(double v, double low, double high) {
  v = std::round(v);
  return static_cast<std::int32_t>(v < low ? low : v > high ? high : v);
}

inline void put_sample(Bytes& out, float s, SampleFormat f) {
  if (s > 1) s = 1;
  if (s < -1) s = -1;
  switch (f) {
    case SampleFormat::u8:
      out.push_back(static_cast<std::uint8_t>(128 + clamp_to(s * 128.0, -128, 127)));
      return;
    case SampleFormat::s16:
      put16(out, static_cast<std::uint16_t>(clamp_to(s * 32768.0, -32768, 32767)));
      return;
    case SampleFormat::s24: {
      const auto v =
          static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(s * 8388607)));
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      return;
    }
    case SampleFormat::s32:
      put32(out,
            static_cast<std::uint32_t>(clamp_to(s * 2147483648.0, -2147483647.0 - 1, 2147483647)));
      return;
    case SampleFormat::f32: {
      std::uint32_t v = 0;
      std::memcpy(&v, &s, 4);
      put32(out, v);
      return;
    }
  }
}

// A WAV file of the sound, its sizes right.
inline Bytes wav_file(const Sound& sound, const WavLayout& layout = {}) {
  const std::uint32_t channels = sound.right.empty() ? 1 : 2;
  const std::uint32_t bytes = static_cast<std::uint32_t>(bits_of(layout.sample) / 8);
  const std::uint32_t frame = channels * bytes;
  Bytes fmt;
  const std::uint16_t tag = layout.sample == SampleFormat::f32 ? 3 : 1;
  put16(fmt, layout.extensible ? 0xFFFE : tag);
  put16(fmt, channels);
  put32(fmt, sound.rate);
  put32(fmt, sound.rate * frame);
  put16(fmt, frame);
  put16(fmt, bytes * 8);
  if (layout.extensible) {
    put16(fmt, 22);
    put16(fmt, bytes * 8);
    put32(fmt, channels == 1 ? 4 : 3);
    put16(fmt, tag);
    const std::uint8_t guid_rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), guid_rest, guid_rest + 14);
  }
  Bytes data;
  data.reserve(sound.left.size() * frame);
  for (std::size_t i = 0; i < sound.left.size(); ++i) {
    put_sample(data, sound.left[i], layout.sample);
    if (channels == 2) put_sample(data, sound.right[i], layout.sample);
  }
  Bytes out;
  put_tag(out, "RIFF");
  put32(out, 0);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put32(out, static_cast<std::uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  if (layout.extra_chunk) {
    put_tag(out, "LIST");
    put32(out, 5);
    put_tag(out, "INFO");
    out.push_back('x');
    out.push_back(0);  // the pad byte of an odd chunk
  }
  put_tag(out, "data");
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2 != 0) out.push_back(0);
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

// The samples of a WAV file, read by the reader under test (16-bit files from the encoder).
inline Sound read_sound(const Bytes& file) {
  test_streams::VectorSource source(file);
  WavReader reader(source);
  Sound sound;
  if (reader.open() != WavError::none) return sound;
  sound.rate = reader.format().rate;
  std::vector<float> l(WavReader::kChunkFrames);
  std::vector<float> r(WavReader::kChunkFrames);
  for (;;) {
    const std::size_t got = reader.read_frames(l.data(), r.data(), l.size());
    if (got == 0) break;
    sound.left.insert(sound.left.end(), l.begin(), l.begin() + static_cast<long>(got));
  }
  return sound;
}

// One program: a header block, data blocks of pseudo-random bytes, an end block.
struct Tape {
  Family family = Family::mo;
  Bytes image;                // the framed blocks, one after another
  std::vector<Bytes> blocks;  // each framed block
};

inline Tape three_programs(Family family, std::uint32_t seed = 26) {
  Tape tape;
  tape.family = family;
  std::mt19937 random(seed);
  const char* names[] = {"UN", "DEUX", "TROIS"};
  const std::size_t sizes[] = {300, 560, 200};
  const std::size_t full = framing_of(family).data_payload;
  std::uint8_t out[kMaxBlockSize];
  auto add = [&](std::size_t n) {
    tape.blocks.emplace_back(out, out + n);
    tape.image.insert(tape.image.end(), out, out + n);
  };
  for (int p = 0; p < 3; ++p) {
    add(frame_header_block(HeaderRecord::make(names[p], "BAS"), out, family));
    Bytes content(sizes[p]);
    for (auto& b : content) b = static_cast<std::uint8_t>(random());
    for (std::size_t at = 0; at < content.size(); at += full) {
      const std::size_t n = std::min(full, content.size() - at);
      add(frame_block(BlockKind::data, content.data() + at, n, out, family));
    }
    add(frame_block(BlockKind::end, nullptr, 0, out, family));
  }
  return tape;
}

// The sound of a tape from the project's encoder (44,100 Hz, 16 bits, mono), as samples.
inline Sound encoder_sound(const Tape& tape, double gap = kMinGapSeconds) {
  WavSizer sizer(tape.family, gap);
  for (const Bytes& b : tape.blocks) sizer.add_block(b.size());
  test_streams::VectorSink sink;
  WavEncoder encoder(sink, tape.family, gap, sizer.size());
  for (const Bytes& b : tape.blocks) {
    if (encoder.add_block(b.data(), b.size()) != WavFault::none) return {};
  }
  if (encoder.finish() != WavFault::none) return {};
  return read_sound(sink.bytes);
}

// The sound played at a speed that varies: `speed(t)` at time t of the output (seconds),
// 1 true speed, read from the input by linear interpolation, at `rate` frames a second.
template <typename Speed>
Sound resample(const Sound& in, std::uint32_t rate, Speed speed) {
  Sound out;
  out.rate = rate;
  double position = 0;  // in input frames
  const double step = static_cast<double>(in.rate) / rate;
  for (std::uint64_t i = 0;; ++i) {
    const auto k = static_cast<std::size_t>(position);
    if (k + 1 >= in.left.size()) break;
    const double f = position - static_cast<double>(k);
    out.left.push_back(static_cast<float>(in.left[k] * (1 - f) + in.left[k + 1] * f));
    position += step * speed(static_cast<double>(i) / rate);
  }
  return out;
}

// A second-order Butterworth section, for the band of a deck.
struct Section {
  double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
  Section(double rate, double frequency, bool high) {
    const double w = 2 * 3.14159265358979323846 * frequency / rate;
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    b0 = (high ? (1 + cw) : (1 - cw)) / 2 / a0;
    b1 = (high ? -(1 + cw) : (1 - cw)) / a0;
    b2 = b0;
    a1 = -2 * cw / a0;
    a2 = (1 - alpha) / a0;
  }
  float run(float x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return static_cast<float>(y);
  }
};

inline double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float s : x) sum += static_cast<double>(s) * s;
  return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

inline constexpr double kPi = 3.14159265358979323846;

// The ways a recording is spoiled, each alone.
struct Spoil {
  const char* name;
  std::function<Sound(const Sound&)> apply;
  WavLayout layout;
  double speed = 1.0;  // the speed the blocks are read at
  SoundChannel channel = SoundChannel::left;
};

inline Sound scaled(Sound s, float gain, float offset = 0) {
  for (float& x : s.left) x = x * gain + offset;
  return s;
}

inline Sound with_noise(Sound s) {
  std::mt19937 random(7);
  std::normal_distribution<float> gauss(0.0F, static_cast<float>(rms(s.left) / 10));
  for (float& x : s.left) x += gauss(random);
  return s;
}

inline Sound with_hum(Sound s) {
  const double amplitude = 0.25 * rms(s.left);
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    s.left[i] +=
        static_cast<float>(amplitude * std::sin(2 * kPi * 50 * static_cast<double>(i) / s.rate));
  }
  return s;
}

inline Sound deck_band(Sound s) {
  Section high(s.rate, 150, true);
  Section low(s.rate, 9000, false);
  for (float& x : s.left) x = low.run(high.run(x));
  return s;
}

inline Sound at_speed(const Sound& s, double speed) {
  return resample(s, s.rate, [speed](double) { return speed; });
}

inline Sound at_rate(const Sound& s, std::uint32_t rate) {
  return resample(s, rate, [](double) { return 1.0; });
}

inline Sound one_side(Sound s, bool left) {
  std::vector<float> silent(s.left.size(), 0.0F);
  if (left) {
    s.right = silent;
  } else {
    s.right = s.left;
    s.left = silent;
  }
  return s;
}

inline const Spoil kSpoils[] = {
    {"clean", [](const Sound& s) { return s; }, {}},
    {"five_percent_fast", [](const Sound& s) { return at_speed(s, 1.05); }, {}, 1.05},
    {"five_percent_slow", [](const Sound& s) { return at_speed(s, 0.95); }, {}, 0.95},
    // Beyond what a deck in order does.
    {"ten_percent_fast", [](const Sound& s) { return at_speed(s, 1.10); }, {}, 1.10},
    {"ten_percent_slow", [](const Sound& s) { return at_speed(s, 0.90); }, {}, 0.90},
    {"wow_and_flutter",
     [](const Sound& s) {
       return resample(s, s.rate, [](double t) {
         return 1 + 0.01 * std::sin(2 * kPi * 1.1 * t) + 0.003 * std::sin(2 * kPi * 9.7 * t);
       });
     },
     {}},
    {"level_30_db_under", [](const Sound& s) { return scaled(s, 0.0316F); }, {}},
    {"polarity_inverted", [](const Sound& s) { return scaled(s, -1); }, {}},
    {"dc_offset_a_third", [](const Sound& s) { return scaled(s, 1, 1.0F / 3); }, {}},
    // A sound card's offset under a weak signal: only taking the DC away finds its crossings.
    {"dc_offset_a_third_with_the_level_30_db_under",
     [](const Sound& s) { return scaled(s, 0.0316F, 1.0F / 3); },
     {}},
    {"deck_band_150_to_9000_hz", deck_band, {}},
    {"hiss_20_db_under", with_noise, {}},
    {"mains_hum_50_hz", with_hum, {}},
    {"clipped_at_8_times_full_scale", [](const Sound& s) { return scaled(s, 8); }, {}},
    // A worn deck: slow, wavering, its band, hum, hiss and a low level, all at once.
    {"worn_deck_all_at_once",
     [](const Sound& s) {
       Sound worn = resample(s, 48000, [](double t) {
         return 0.97 + 0.01 * std::sin(2 * kPi * 0.9 * t) + 0.003 * std::sin(2 * kPi * 10.3 * t);
       });
       worn = with_noise(with_hum(deck_band(scaled(worn, -0.1F, 0.05F))));
       return worn;
     },
     {SampleFormat::s16},
     0.97},
    {"u8_at_22050_hz", [](const Sound& s) { return at_rate(s, 22050); }, {SampleFormat::u8}},
    {"s16_at_48000_hz", [](const Sound& s) { return at_rate(s, 48000); }, {}},
    {"s24_at_96000_hz", [](const Sound& s) { return at_rate(s, 96000); }, {SampleFormat::s24}},
    {"float", [](const Sound& s) { return s; }, {SampleFormat::f32}},
    {"stereo_left_only", [](const Sound& s) { return one_side(s, true); }, {}},
    {"stereo_right_only",
     [](const Sound& s) { return one_side(s, false); },
     {},
     1.0,
     SoundChannel::right},
};

}  // namespace morvelan::cassette::test_recordings
