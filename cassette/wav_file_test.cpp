/*
 * Checks WavReader on files built in memory by the test_recordings helpers. read_all runs a whole
 * file through the reader and gathers what comes out. One table of cases compares those samples
 * with the sound that was written; the other patches or cuts a file and expects one particular
 * error. The patches rest on the layout of a plain 16-bit file, whose samples start at byte 44.
 * The last tests cover data sizes that disagree with the file, floats beyond full scale and a
 * failing source.
 */
#include "cassette/wav_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_recordings.h"
#include "tests/support/test_streams.h"

namespace morvelan::cassette {
namespace {

using test_recordings::Bytes;
using test_recordings::SampleFormat;
using test_recordings::Sound;
using test_recordings::WavLayout;

// A sound that goes through every level from -1 to 1, the right channel the opposite.
Sound ramp(bool stereo, std::uint32_t rate = 44100) {
  Sound s;
  s.rate = rate;
  const int n = 10001;
  for (int i = 0; i < n; ++i) {
    // Both ends are included: frame 0 gives -1, frame 5000 gives 0 and frame 10000 gives 1. The
    // factors below make that 0.99 at most on the left and an inverted 0.5 on the right, so
    // swapped channels cannot pass for each other.
    const float v = -1.0F + 2.0F * static_cast<float>(i) / (n - 1);
    s.left.push_back(v * 0.99F);
    if (stereo) s.right.push_back(-v * 0.5F);
  }
  return s;
}

struct Read {
  WavError error = WavError::none;
  WavFormat format;
  std::vector<float> left;
  std::vector<float> right;
  bool cut_short = false;
};

Read read_all(const Bytes& file, std::size_t step = 777) {
  test_streams::VectorSource source(file, step);
  WavReader reader(source);
  Read r;
  r.error = reader.open();
  r.format = reader.format();
  if (r.error != WavError::none) return r;
  std::vector<float> l(WavReader::kChunkFrames);
  std::vector<float> rr(WavReader::kChunkFrames);
  for (;;) {
    const std::size_t got = reader.read_frames(l.data(), rr.data(), 1000);
    // 0 stands for the end and for a failure alike, and cut_short_ is set by the call that returns
    // 0, so both are asked for after the loop.
    if (got == 0) break;
    EXPECT_LE(got, 1000u);
    r.left.insert(r.left.end(), l.begin(), l.begin() + static_cast<long>(got));
    r.right.insert(r.right.end(), rr.begin(), rr.begin() + static_cast<long>(got));
  }
  r.error = reader.error();
  r.cut_short = reader.cut_short();
  EXPECT_EQ(reader.frames_read(), r.left.size());
  return r;
}

struct FormatCase {
  const char* name;
  WavLayout layout;
  bool stereo;
  std::uint32_t rate;
  float tolerance;
};

// Shown by its name, not as its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.name;
}

// For 8 and 16 bits the tolerance is just over half a step: an 8-bit step is 1/128, half of it
// 1/256, and 1/250 is allowed. Floats must come back exactly. The rates include both limits,
// 11,025 and 192,000.
const FormatCase kFormats[] = {
    {"u8_mono", {SampleFormat::u8}, false, 22050, 1.0F / 250},
    {"s16_mono", {SampleFormat::s16}, false, 44100, 1.0F / 65000},
    {"s24_mono", {SampleFormat::s24}, false, 96000, 1e-6F},
    {"s32_mono", {SampleFormat::s32}, false, 192000, 1e-6F},
    {"float_mono", {SampleFormat::f32}, false, 48000, 0},
    {"u8_stereo", {SampleFormat::u8}, true, 11025, 1.0F / 250},
    {"s16_stereo", {SampleFormat::s16}, true, 44100, 1.0F / 65000},
    {"s24_stereo_extensible", {SampleFormat::s24, true}, true, 48000, 1e-6F},
    {"s16_mono_extensible", {SampleFormat::s16, true}, false, 44100, 1.0F / 65000},
    {"float_stereo_extensible", {SampleFormat::f32, true}, true, 44100, 0},
    {"s16_after_an_odd_chunk", {SampleFormat::s16, false, true}, false, 44100, 1.0F / 65000},
    {"u8_stereo_after_an_odd_chunk", {SampleFormat::u8, false, true}, true, 44100, 1.0F / 250},
};

class WavFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WavFormats, ReadAsTheirSamples) {
  const FormatCase& c = GetParam();
  const Sound sound = ramp(c.stereo, c.rate);
  const Read r = read_all(test_recordings::wav_file(sound, c.layout));
  ASSERT_EQ(r.error, WavError::none) << wav_error_name(r.error);
  EXPECT_FALSE(r.cut_short);
  EXPECT_EQ(r.format.rate, c.rate);
  EXPECT_EQ(r.format.channels, c.stereo ? 2 : 1);
  EXPECT_EQ(r.format.bits, test_recordings::bits_of(c.layout.sample));
  EXPECT_EQ(r.format.extensible, c.layout.extensible);
  EXPECT_EQ(r.format.kind,
            c.layout.sample == SampleFormat::f32 ? WavSampleKind::ieee_float : WavSampleKind::pcm);
  // The loop indexes both sounds by the same frame number, so their lengths have to agree first.
  ASSERT_EQ(r.left.size(), sound.left.size());
  for (std::size_t i = 0; i < sound.left.size(); ++i) {
    ASSERT_NEAR(r.left[i], sound.left[i], c.tolerance) << "frame " << i;
    ASSERT_NEAR(r.right[i], c.stereo ? sound.right[i] : sound.left[i], c.tolerance)
        << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(All, WavFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           // GoogleTest takes only letters, digits and underscores here and wants
                           // each name unique, so the names in the table must keep to that.
                           return std::string(info.param.name);
                         });

// Offsets in a plain 16-bit file: the format chunk's fields at 20 + ...
constexpr std::size_t kTag = 20;
// These are parse_format's offsets 2, 4, 12 and 14 from the chunk's body at 20. The data size
// follows the RIFF header, the format chunk and the "data" tag: 12 + 24 + 4 = 40.
constexpr std::size_t kChannels = 22;
constexpr std::size_t kRate = 24;
constexpr std::size_t kFrameBytes = 32;
constexpr std::size_t kBits = 34;
constexpr std::size_t kDataSize = 40;

// The low byte goes first, as the reader's u16 expects: 8000, or 0x1F40, is written by set32 as 40
// 1F 00 00.
void set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  set16(b, at, v & 0xFFFF);
  set16(b, at + 2, v >> 16);
}

struct BrokenCase {
  const char* name;
  std::function<void(Bytes&)> spoil;
  WavError error;
};

// Shown by its name, not as its bytes.
void PrintTo(const BrokenCase& c, std::ostream* out) {
  *out << c.name;
}

// Where a cut falls decides the error: 30 bytes leave 10 of the format chunk's 16, 40 leave half
// of the data chunk's 8-byte header, and 36 end exactly after the format chunk. Some patches also
// depend on the order of checks in parse_format: three channels no longer match the frame size of
// 2, but the channel count is tested first.
const BrokenCase kBroken[] = {
    {"empty", [](Bytes& b) { b.clear(); }, WavError::not_riff},
    {"not_riff", [](Bytes& b) { b[0] = 'X'; }, WavError::not_riff},
    {"not_wave", [](Bytes& b) { b[8] = 'A'; }, WavError::not_riff},
    {"header_cut_in_the_format", [](Bytes& b) { b.resize(30); }, WavError::format_cut_short},
    {"header_cut_before_the_data", [](Bytes& b) { b.resize(40); }, WavError::header_cut_short},
    {"only_the_riff_header", [](Bytes& b) { b.resize(12); }, WavError::header_cut_short},
    {"rate_0", [](Bytes& b) { set32(b, kRate, 0); }, WavError::zero_rate},
    {"rate_8000", [](Bytes& b) { set32(b, kRate, 8000); }, WavError::rate_out_of_range},
    {"rate_384000", [](Bytes& b) { set32(b, kRate, 384000); }, WavError::rate_out_of_range},
    {"no_channels", [](Bytes& b) { set16(b, kChannels, 0); }, WavError::no_channels},
    {"three_channels", [](Bytes& b) { set16(b, kChannels, 3); }, WavError::too_many_channels},
    {"odd_frame_size", [](Bytes& b) { set16(b, kFrameBytes, 3); }, WavError::odd_sizes},
    {"adpcm", [](Bytes& b) { set16(b, kTag, 2); }, WavError::unsupported_format},
    {"twelve_bits", [](Bytes& b) { set16(b, kBits, 12); }, WavError::unsupported_bits},
    {"float_of_64_bits",
     [](Bytes& b) {
       set16(b, kTag, 3);
       set16(b, kBits, 64);
     },
     WavError::unsupported_bits},
    {"format_chunk_of_14_bytes", [](Bytes& b) { set32(b, 16, 14); }, WavError::format_cut_short},
    {"data_before_format", [](Bytes& b) { std::copy_n("data", 4, b.begin() + 12); },
     WavError::no_format},
    {"no_data_chunk", [](Bytes& b) { b.resize(36); }, WavError::no_data},
};

class BrokenWav : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenWav, IsRefusedForWhatItIs) {
  Bytes file = test_recordings::wav_file(ramp(false));
  GetParam().spoil(file);
  const Read r = read_all(file);
  EXPECT_EQ(r.error, GetParam().error) << wav_error_name(r.error);
  EXPECT_TRUE(r.left.empty());
  EXPECT_STRNE(wav_error_name(r.error), wav_error_name(WavError::none));
}

INSTANTIATE_TEST_SUITE_P(All, BrokenWav, ::testing::ValuesIn(kBroken),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(WavReader, ADataChunkLongerThanTheFileIsReadAsFarAsItGoes) {
  const Sound sound = ramp(true);
  Bytes file = test_recordings::wav_file(sound);
  // 1000 frames and half of one.
  file.resize(44 + 4 * 1000 + 2);
  // The header still announces 10001 * 4 = 40004 bytes, of which 4002 are there. After 1000 frames
  // the 2 bytes left do not make a frame, which sets cut_short.
  const Read r = read_all(file);
  EXPECT_EQ(r.error, WavError::none);
  EXPECT_TRUE(r.cut_short);
  ASSERT_EQ(r.left.size(), 1000u);
  EXPECT_NEAR(r.left[999], sound.left[999], 1e-4);
}

TEST(WavReader, AStreamsDataSizeIsReadToTheEnd) {
  for (const std::uint32_t size : {0u, 0xFFFFFFFFu}) {
    Bytes file = test_recordings::wav_file(ramp(false));
    // Both values leave bounded_ false, so the source's end is the sound's end, and one that falls
    // between frames is not a cut.
    set32(file, kDataSize, size);
    const Read r = read_all(file);
    EXPECT_EQ(r.error, WavError::none);
    EXPECT_FALSE(r.cut_short);
    EXPECT_EQ(r.left.size(), 10001u);
  }
}

TEST(WavReader, ADataChunkShorterThanTheFileStopsAtItsEnd) {
  Bytes file = test_recordings::wav_file(ramp(false));
  // 200 bytes make 100 mono frames of 2 bytes; the samples beyond them stay unread.
  set32(file, kDataSize, 200);
  const Read r = read_all(file, 1);
  EXPECT_EQ(r.error, WavError::none);
  EXPECT_EQ(r.left.size(), 100u);
}

TEST(WavReader, FloatOutOfRangeStandsAtFullScale) {
  Sound s;
  s.left = {2.0F, -3.0F, NAN, INFINITY, -INFINITY, 0.5F};
  Bytes file = test_recordings::wav_file(s, {SampleFormat::f32});
  // The writer clamps: put the values in by hand.
  for (std::size_t i = 0; i < s.left.size(); ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, &s.left[i], 4);
    set32(file, 44 + 4 * i, v);
  }
  const Read r = read_all(file);
  ASSERT_EQ(r.left.size(), 6u);
  // NaN fails every comparison, so it takes the negative branch and gives -1. With no NaN left in
  // the result, plain equality can be used.
  EXPECT_EQ(r.left, (std::vector<float>{1.0F, -1.0F, -1.0F, 1.0F, -1.0F, 0.5F}));
}

class FailingSource : public ByteSource {
 public:
  bool read(std::uint8_t*, std::size_t, std::size_t& got) override {
    // Returning false is what marks a failure; true with 0 bytes would be the end of the file, and
    // open would answer not_riff.
    got = 0;
    return false;
  }
};

TEST(WavReader, AFailedReadIsSaid) {
  FailingSource source;
  WavReader reader(source);
  EXPECT_EQ(reader.open(), WavError::read_failed);
  float l[4];
  float r[4];
  // The arrays can stay uninitialised, since after an error read_frames returns before it touches
  // them.
  EXPECT_EQ(reader.read_frames(l, r, 4), 0u);
}

}  // namespace
}  // namespace morvelan::cassette
