/*
 * Runs the sound decoder end to end on recordings made in memory. A tape of three programs is
 * turned into sound, spoiled or cut, wrapped as a WAV file and decoded, then compared with that
 * tape in two ways: the blocks told to an observer and the bytes written to the sink. Later tests
 * pull the same bytes through a RecordingTape instead. The clean sounds are built once and shared
 * as constants, so a test that damages one works on its own copy.
 */
#include "cassette/sound_decoder.h"

#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cassette/tape_reader.h"
#include "tests/support/test_recordings.h"
#include "tests/support/test_streams.h"

namespace morvelan::cassette {

// A family parameter shown by its name, not as its bytes (found by argument lookup).
static void PrintTo(Family family, std::ostream* out) {
  *out << family_name(family);
}

namespace {

using test_recordings::at_rate;
using test_recordings::Bytes;
using test_recordings::kSpoils;
using test_recordings::one_side;
using test_recordings::SampleFormat;
using test_recordings::Sound;
using test_recordings::Spoil;
using test_recordings::Tape;
using test_recordings::WavLayout;

// Everything the decoder tells.
struct Told : SoundVisitor {
  // Blocks and losses are kept as copies in the order told, so that a test can index them once
  // decoding has returned.
  void on_block(const SoundBlock& block) override { blocks.push_back(block); }
  void on_loss(const SoundLoss& loss) override { losses.push_back(loss); }
  std::vector<SoundBlock> blocks;
  std::vector<SoundLoss> losses;
};

// A block as it is framed: the leader of the family, then what was read.
Bytes framed(const SoundBlock& block) {
  const Framing& framing = framing_of(block.family);
  Bytes out(framing.leader_size, framing.leader_byte);
  out.push_back(framing.sync_mark[0]);
  out.push_back(framing.sync_mark[1]);
  out.push_back(block.kind);
  out.push_back(block.length);
  // The payload is cut at the count of bytes read, not at the length byte, which is kept as read;
  // the rest of the 255-byte array is no part of the block.
  out.insert(out.end(), block.payload.begin(), block.payload.begin() + block.size);
  out.push_back(block.checksum);
  return out;
}

// The three views of one decoding, kept together so that a test can check them against each other:
// the counts, what the observer was told and the bytes the sink took.
struct Decoding {
  RecordingSummary summary;
  Told told;
  Bytes tape;
};

Decoding decode(const Bytes& wav, const SoundOptions& options = {}) {
  Decoding d;
  test_streams::VectorSource source(wav, 5000);
  test_streams::VectorSink sink;
  d.summary = decode_recording(source, options, sink, &d.told);
  d.tape = sink.bytes;
  return d;
}

// Points at an entry of kSpoils rather than owning one, so the entry has to outlive the test run.
struct SpoilCase {
  Family family;
  const Spoil* spoil;
};

// Shown by its name, not as its bytes.
void PrintTo(const SpoilCase& c, std::ostream* out) {
  *out << family_name(c.family) << "_" << c.spoil->name;
}

std::vector<SpoilCase> spoil_cases() {
  std::vector<SpoilCase> cases;
  for (const Family family : {Family::mo, Family::to}) {
    // Taken by reference because the address is stored: a copy made for each turn of the loop
    // would leave every case with a dangling pointer.
    for (const Spoil& spoil : kSpoils) cases.push_back({family, &spoil});
  }
  return cases;
}

// Both families are encoded at the first call, whichever is asked for, and reused by every later
// test in the process. The result is a const reference; callers that change samples assign it to a
// Sound of their own first.
const Sound& clean_sound(Family family) {
  static const Sound mo =
      test_recordings::encoder_sound(test_recordings::three_programs(Family::mo));
  static const Sound to =
      test_recordings::encoder_sound(test_recordings::three_programs(Family::to));
  return family == Family::mo ? mo : to;
}

class SpoiledRecording : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(SpoiledRecording, DecodesToTheSameBlocksAllSound) {
  const Family family = GetParam().family;
  const Spoil& spoil = *GetParam().spoil;
  const Tape tape = test_recordings::three_programs(family);
  const Sound sound = spoil.apply(clean_sound(family));
  ASSERT_FALSE(sound.left.empty());
  const Decoding d = decode(test_recordings::wav_file(sound, spoil.layout));

  ASSERT_EQ(d.summary.wav, WavError::none);
  EXPECT_EQ(d.summary.family, family);
  EXPECT_EQ(d.summary.channel, spoil.channel);
  // The message reads losses[0], which is there whenever it is needed: GoogleTest evaluates the
  // streamed text only when the expectation fails, that is when the list is not empty.
  EXPECT_TRUE(d.told.losses.empty())
      << d.told.losses.size() << " lost, the first at "
      << sound_place(sound_seconds(d.told.losses[0].block.end, sound.rate));
  // Has to stop the test on a mismatch, since the loop below indexes both lists with the same
  // counter.
  ASSERT_EQ(d.told.blocks.size(), tape.blocks.size());
  for (std::size_t i = 0; i < tape.blocks.size(); ++i) {
    EXPECT_TRUE(d.told.blocks[i].checksum_ok) << "block " << i;
    EXPECT_EQ(framed(d.told.blocks[i]), tape.blocks[i]) << "block " << i;
    // The tolerance is absolute: a recording spoiled to a speed of 1.05 passes from 1.038 to
    // 1.062.
    EXPECT_NEAR(d.told.blocks[i].speed, spoil.speed, 0.012) << "block " << i;
    if (i > 0) {
      // A start is the sync mark and an end is the checksum, so the leader between two blocks
      // keeps them strictly apart.
      EXPECT_GT(d.told.blocks[i].start, d.told.blocks[i - 1].end);
    }
  }
  // The tape written is the tape recorded, byte for byte.
  EXPECT_EQ(d.tape, tape.image);
  EXPECT_EQ(d.summary.blocks, tape.blocks.size());
  EXPECT_EQ(d.summary.bad_blocks, 0u);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, SpoiledRecording, ::testing::ValuesIn(spoil_cases()),
                         [](const ::testing::TestParamInfo<SpoilCase>& info) {
                           // GoogleTest wants parameter names that are unique and made of letters,
                           // digits and underscores, so family and spoil names have to keep to
                           // that.
                           return std::string(family_name(info.param.family)) + "_" +
                                  info.param.spoil->name;
                         });

// Where each block of the clean recording starts, in seconds.
class Dropout : public ::testing::TestWithParam<Family> {};

TEST_P(Dropout, InsideTheSecondProgramLosesOnlyItsBlock) {
  const Family family = GetParam();
  const Tape tape = test_recordings::three_programs(family);
  Sound sound = clean_sound(family);
  // The undamaged sound is decoded first to learn at which frames the block to be hit starts and
  // ends.
  const Decoding clean = decode(test_recordings::wav_file(sound));
  ASSERT_EQ(clean.told.blocks.size(), tape.blocks.size());
  // Block 5 is the second program's first data block (blocks 0 to 3 are the first
  // program's: header, two data blocks, end).
  const SoundBlock& hit = clean.told.blocks[5];
  // Silences 0.3 s centred on the middle of the block. At 44,100 Hz the silence starts 6,615
  // frames before the middle and lasts 13,230 frames.
  const std::uint64_t from = (hit.start + hit.end) / 2 - sound.rate * 3 / 20;
  for (std::uint64_t i = from; i < from + sound.rate * 3 / 10; ++i) sound.left[i] = 0;

  const Decoding d = decode(test_recordings::wav_file(sound));
  ASSERT_EQ(d.told.losses.size() + d.summary.bad_blocks, 1u);
  std::uint64_t lost_at = 0;
  if (!d.told.losses.empty()) {
    const SoundLoss& loss = d.told.losses[0];
    // The sync mark lies before the silence, so its frame is the one found in the clean decoding.
    EXPECT_EQ(loss.block.start, hit.start);
    lost_at = loss.block.end;
    // Two bytes mean the kind and the length byte were read. With fewer, nothing would be written
    // for this block and the tape checks at the end would find no damaged block.
    EXPECT_GE(loss.bytes_read, 2u);
    EXPECT_EQ(loss.block.kind, 0x01);
  }
  // Lost where the last whole byte before the dropout ends.
  EXPECT_GE(lost_at + sound.rate / 50, from);
  // With the check above, the loss may be placed from 20 ms before the silence starts to 100 ms
  // after it: at 44,100 Hz, 882 frames before to 4,410 after.
  EXPECT_LE(lost_at, from + sound.rate / 10);
  // Every other block sound and as written.
  std::size_t next = 0;
  for (const SoundBlock& b : d.told.blocks) {
    // The lost block is not among the blocks told, so the tape index jumps from 4 to 6 while the
    // list of blocks goes on without a gap.
    if (next == 5) ++next;
    ASSERT_LT(next, tape.blocks.size());
    EXPECT_TRUE(b.checksum_ok);
    EXPECT_EQ(framed(b), tape.blocks[next]) << "block " << next;
    ++next;
  }
  // Catches blocks missing at the end, which the loop alone would not notice.
  EXPECT_EQ(next, tape.blocks.size());

  // The tape written reads as the first and third programs whole, the second damaged.
  const test_streams::TapeRecord record = test_streams::read_back(d.tape);
  ASSERT_EQ(record.files.size(), 3u);
  EXPECT_TRUE(record.files[0].end.sound);
  EXPECT_FALSE(record.files[1].end.sound);
  EXPECT_TRUE(record.files[2].end.sound);
  // The lost block was written with zeros for its missing bytes and a checksum that does not
  // match, so the tape reader sees one bad checksum and keeps its place for the third program.
  ASSERT_EQ(record.faults.size(), 1u);
  EXPECT_EQ(record.faults[0].kind, TapeFaultKind::bad_checksum);
  // Data blocks are numbered from 1 within their program, so the tape's block 5 is number 1 here.
  EXPECT_EQ(record.faults[0].data_block, 1u);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, Dropout, ::testing::Values(Family::mo, Family::to),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(family_name(info.param));
                         });

TEST(SoundDecoder, ForcedFamilyAndChannel) {
  const Sound sound = clean_sound(Family::to);
  const Bytes wav = test_recordings::wav_file(one_side(sound, false));
  // Forced to the silent channel or the other family, nothing is read.
  for (const SoundOptions options : {SoundOptions{Family::to, SoundChannel::left},
                                     SoundOptions{Family::mo, SoundChannel::right}}) {
    // Each pair of options is wrong in one respect only: the right family on the silent channel,
    // then the right channel with the other family.
    const Decoding d = decode(wav, options);
    EXPECT_TRUE(d.told.blocks.empty());
    EXPECT_FALSE(d.summary.family.has_value());
    EXPECT_TRUE(d.tape.empty());
  }
  const Decoding d = decode(wav, SoundOptions{Family::to, SoundChannel::right});
  EXPECT_EQ(d.told.blocks.size(), test_recordings::three_programs(Family::to).blocks.size());
  EXPECT_EQ(d.summary.channel, SoundChannel::right);
}

TEST(SoundDecoder, TheToneOfToNeedsARateOverTwiceItsFrequency) {
  // 11,025 Hz is under kMinToRate, 12,600, which is twice the 6,300 Hz tone.
  Sound sound = at_rate(clean_sound(Family::mo), 11025);
  const Bytes wav = test_recordings::wav_file(sound);
  const Decoding forced = decode(wav, SoundOptions{Family::to, SoundChannel::automatic});
  EXPECT_EQ(forced.summary.sound, SoundError::rate_too_low_for_to);
  EXPECT_TRUE(forced.told.blocks.empty());
  // MO is read at that rate.
  const Decoding mo = decode(wav);
  // The low rate is an error only when TO is forced; left to find the family, the decoder still
  // reads MO.
  EXPECT_EQ(mo.summary.sound, SoundError::none);
  EXPECT_EQ(mo.summary.family, Family::mo);
  EXPECT_EQ(mo.tape, test_recordings::three_programs(Family::mo).image);
}

TEST(SoundDecoder, ARecordingEndingInsideABlockSaysSo) {
  Sound sound = clean_sound(Family::mo);
  const Decoding clean = decode(test_recordings::wav_file(sound));
  ASSERT_EQ(clean.told.blocks.size(), 12u);
  const SoundBlock& last_data = clean.told.blocks[10];
  // Ends the recording halfway through block 10, leaving blocks 0 to 9 whole, hence the ten blocks
  // expected below.
  sound.left.resize((last_data.start + last_data.end) / 2);
  const Decoding d = decode(test_recordings::wav_file(sound));
  EXPECT_EQ(d.told.blocks.size(), 10u);
  ASSERT_EQ(d.told.losses.size(), 1u);
  // The kind tells the end of the recording from sound that fades inside a block while the
  // recording goes on.
  EXPECT_EQ(d.told.losses[0].kind, SoundLossKind::cut_short);
  EXPECT_EQ(d.told.losses[0].block.start, last_data.start);
}

TEST(SoundDecoder, SilenceAndNoiseGiveNothing) {
  Sound sound;
  sound.rate = 44100;
  sound.left.assign(44100 * 3, 0.0F);
  std::mt19937 random(3);
  std::normal_distribution<float> gauss(0.0F, 0.2F);
  // The first second stays silent and the other two become noise, which crosses zero constantly
  // but must not pass for a block. The seed is fixed so that a run can be repeated.
  for (std::size_t i = 44100; i < sound.left.size(); ++i) sound.left[i] = gauss(random);
  const Decoding d = decode(test_recordings::wav_file(sound));
  EXPECT_TRUE(d.told.blocks.empty());
  EXPECT_TRUE(d.tape.empty());
  EXPECT_FALSE(d.summary.family.has_value());
}

TEST(SoundPlace, MinutesSecondsHundredths) {
  EXPECT_EQ(sound_place(0), "0:00.00");
  EXPECT_EQ(sound_place(102.379), "1:42.37");
  // Rounding would give 60:00.00 here. The next check shows that minutes run past 59 instead of
  // turning into hours.
  EXPECT_EQ(sound_place(3599.999), "59:59.99");
  EXPECT_EQ(sound_place(3600), "60:00.00");
  EXPECT_EQ(sound_seconds(44100 * 3 / 2, 44100), 1.5);
}

// A 44,100 Hz 16-bit stereo recording, both channels carrying the sound, read at many times
// the speed it plays (the figure is printed; the check is loose, for slow builds).
TEST(SoundDecoder, ReadsFarFasterThanItPlays) {
  const Sound& one = clean_sound(Family::to);
  Sound sound;
  sound.rate = one.rate;
  // Appends whole copies until there are at least 120 s, so no block is cut at a seam.
  while (sound.left.size() < 120u * one.rate) {
    sound.left.insert(sound.left.end(), one.left.begin(), one.left.end());
  }
  sound.right = sound.left;
  const Bytes wav = test_recordings::wav_file(sound);
  // The clock starts after the WAV bytes are built, so only decoding and the storing of its
  // results are timed.
  const auto began = std::chrono::steady_clock::now();
  const Decoding d = decode(wav);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double plays = static_cast<double>(sound.left.size()) / sound.rate;
  std::printf("[ speed ] %.0f s of 44.1 kHz 16-bit stereo read in %.3f s: %.0f times faster\n",
              plays, took, plays / took);
  EXPECT_GT(d.summary.blocks, 0u);
  EXPECT_EQ(d.summary.bad_blocks, 0u);
  // For 120 s of sound this allows just under 6 s of decoding.
  EXPECT_GT(plays / took, 20.0);
}

}  // namespace
}  // namespace morvelan::cassette

namespace morvelan::cassette {
namespace {

TEST(DecodeRecording, ABrokenFileWritesNothingAndSaysWhatItIs) {
  test_recordings::Bytes wav = test_recordings::wav_file(clean_sound(Family::mo));
  // A WAV file opens with a 12-byte RIFF header and an 8-byte chunk header, so 30 bytes end 10
  // bytes into the format chunk.
  wav.resize(30);
  const Decoding d = decode(wav);
  EXPECT_EQ(d.summary.wav, WavError::format_cut_short);
  EXPECT_TRUE(d.tape.empty());
  EXPECT_TRUE(d.told.blocks.empty());
}

TEST(DecodeRecording, ASinkThatRefusesStopsTheWriting) {
  const test_recordings::Bytes wav = test_recordings::wav_file(clean_sound(Family::mo));
  test_streams::VectorSource source(wav);
  test_streams::FullSink sink(100);
  const RecordingSummary summary = decode_recording(source, {}, sink);
  EXPECT_FALSE(summary.sink_ok);
  // All 12 blocks would be counted if decoding ran on after the refusal.
  EXPECT_LT(summary.blocks, 12u);
}

TEST(DecodeRecording, AFileCutShortIsSaid) {
  test_recordings::Bytes wav = test_recordings::wav_file(clean_sound(Family::mo));
  // The header still announces the full data size, which is how the shortage can be noticed.
  wav.resize(wav.size() - 20001);
  const Decoding d = decode(wav);
  EXPECT_EQ(d.summary.wav, WavError::none);
  EXPECT_TRUE(d.summary.cut_short);
  // The last second is silence: every block is still there.
  EXPECT_EQ(d.tape, test_recordings::three_programs(Family::mo).image);
}

}  // namespace
}  // namespace morvelan::cassette

namespace morvelan::cassette {
namespace {

// The tape reader reads a recording as the tape it holds, in reads of any size.
TEST(RecordingTape, IsTheTapeForTheTapeReader) {
  for (const Family family : {Family::mo, Family::to}) {
    const test_recordings::Bytes wav = test_recordings::wav_file(clean_sound(family));
    test_streams::VectorSource source(wav, 999);
    Told told;
    RecordingTape tape(source, {}, &told);
    test_streams::TapeRecord record;
    // read_tape does the pulling: its reads make the RecordingTape decode more sound, which also
    // tells the observer. The tape's summary is therefore checked only after this call.
    record.summary = read_tape(tape, record);
    EXPECT_TRUE(record.summary.read_ok);
    EXPECT_EQ(record.summary.size, test_recordings::three_programs(family).image.size());
    ASSERT_EQ(record.files.size(), 3u);
    EXPECT_EQ(record.files[1].start.header.name(), "DEUX    ");
    // 560 bytes are more than two payloads of 255 can hold, so this also checks that content is
    // joined across at least three blocks.
    EXPECT_EQ(record.files[1].content.size(), 560u);
    for (const auto& file : record.files) EXPECT_TRUE(file.end.sound);
    EXPECT_TRUE(record.faults.empty());
    EXPECT_EQ(told.blocks.size(), 12u);
    EXPECT_EQ(tape.summary().family, family);
    EXPECT_EQ(tape.summary().blocks, 12u);
  }
}

TEST(RecordingTape, ABrokenFileFailsTheRead) {
  test_recordings::Bytes wav = test_recordings::wav_file(clean_sound(Family::mo));
  wav[22] = 0;  // no channels
  test_streams::VectorSource source(wav);
  RecordingTape tape(source, {});
  std::uint8_t buffer[16];
  // Starts at 1 so that the check for 0 below proves the failed read set it.
  std::size_t got = 1;
  // The bad format comes out as a failed read, not from the constructor; the summary then gives
  // the reason.
  EXPECT_FALSE(tape.read(buffer, sizeof buffer, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(tape.summary().wav, WavError::no_channels);
}

}  // namespace
}  // namespace morvelan::cassette
