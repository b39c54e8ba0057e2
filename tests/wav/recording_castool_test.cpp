// castool's sound of a tape (an independent encoder, whose waveform and rates differ from
// ours), clean and spoiled in each of the ways a deck spoils it, is read back by the
// library's decoder to the same blocks. Skipped, with a note,
// where castool is not installed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "cassette/sound_decoder.h"
#include "tests/support/test_fixtures.h"
#include "tests/support/test_recordings.h"
#include "tests/support/test_streams.h"

namespace morvelan::cassette {
namespace {

using test_recordings::Bytes;

std::string castool() {
  for (const char* path : {"/usr/games/castool", "/usr/bin/castool", "/usr/local/bin/castool"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return "";
}

struct Blocks : SoundVisitor {
  void on_block(const SoundBlock& block) override { blocks.push_back(block); }
  void on_loss(const SoundLoss& /*loss*/) override { ++losses; }
  std::vector<SoundBlock> blocks;
  int losses = 0;
};

// castool's WAV of a tape; empty when it could not make one.
Bytes castool_sound_of(const Bytes& image_bytes, Family family) {
  Bytes made;
  const std::string tool = castool();
  if (tool.empty()) return made;
  char dir[] = "/tmp/morvelan-castool.XXXXXX";
  if (::mkdtemp(dir) == nullptr) return made;
  const std::string image = std::string(dir) + "/TAPE.k7";
  const std::string sound = std::string(dir) + "/TAPE.wav";
  {
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image_bytes.data()),
              static_cast<std::streamsize>(image_bytes.size()));
  }
  const std::string command = tool + (family == Family::mo ? " convert mo5 " : " convert to7 ") +
                              image + " " + sound + " >/dev/null 2>&1";
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(sound, std::ios::binary);
    made.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(image.c_str());
  std::remove(sound.c_str());
  ::rmdir(dir);
  return made;
}

// castool's WAV of the tape of three programs, made once per family.
const Bytes& castool_wav(Family family) {
  static const Bytes mo =
      castool_sound_of(test_recordings::three_programs(Family::mo).image, Family::mo);
  static const Bytes to =
      castool_sound_of(test_recordings::three_programs(Family::to).image, Family::to);
  return family == Family::mo ? mo : to;
}

// What a TO7 wrote itself, made into sound by castool, reads back byte for byte: its
// leaders are the ten bytes this program writes too.
TEST(CastoolRecordingOfAMachine, ReadsByteForByte) {
  if (castool().empty()) GTEST_SKIP() << "castool (mame-tools) is not installed";
  const Bytes wav = castool_sound_of(test_fixtures::kTo7Save, Family::to);
  ASSERT_FALSE(wav.empty());
  test_streams::VectorSource source(wav);
  test_streams::VectorSink written;
  const RecordingSummary summary = decode_recording(source, {}, written);
  EXPECT_EQ(summary.family, Family::to);
  EXPECT_EQ(summary.bad_blocks, 0u);
  EXPECT_EQ(written.bytes, test_fixtures::kTo7Save);
}

struct SpoilCase {
  Family family;
  const test_recordings::Spoil* spoil;
};

// Shown by its name, not as its bytes.
void PrintTo(const SpoilCase& c, std::ostream* out) {
  *out << family_name(c.family) << "_" << c.spoil->name;
}

std::vector<SpoilCase> spoil_cases() {
  std::vector<SpoilCase> cases;
  for (const Family family : {Family::mo, Family::to}) {
    for (const test_recordings::Spoil& spoil : test_recordings::kSpoils) {
      cases.push_back({family, &spoil});
    }
  }
  return cases;
}

class CastoolRecording : public ::testing::TestWithParam<SpoilCase> {};

TEST_P(CastoolRecording, ReadsAsTheTapeItWasMadeFrom) {
  if (castool().empty()) GTEST_SKIP() << "castool (mame-tools) is not installed";
  const Family family = GetParam().family;
  const test_recordings::Spoil& spoil = *GetParam().spoil;
  const test_recordings::Tape tape = test_recordings::three_programs(family);
  const Bytes& made = castool_wav(family);
  ASSERT_FALSE(made.empty()) << "castool made no sound";
  const test_recordings::Sound clean = test_recordings::read_sound(made);
  ASSERT_FALSE(clean.left.empty());
  const Bytes wav = test_recordings::wav_file(spoil.apply(clean), spoil.layout);

  test_streams::VectorSource source(wav);
  test_streams::VectorSink written;
  Blocks told;
  const RecordingSummary summary = decode_recording(source, {}, written, &told);
  ASSERT_EQ(summary.wav, WavError::none) << wav_error_name(summary.wav);
  EXPECT_EQ(summary.family, family);
  EXPECT_EQ(summary.channel, spoil.channel);
  EXPECT_EQ(told.losses, 0);
  ASSERT_EQ(told.blocks.size(), tape.blocks.size());
  for (std::size_t i = 0; i < told.blocks.size(); ++i) {
    EXPECT_TRUE(told.blocks[i].checksum_ok) << "block " << i;
  }
  EXPECT_EQ(written.bytes, tape.image);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, CastoolRecording, ::testing::ValuesIn(spoil_cases()),
                         [](const ::testing::TestParamInfo<SpoilCase>& info) {
                           return std::string(family_name(info.param.family)) + "_" +
                                  info.param.spoil->name;
                         });

}  // namespace
}  // namespace morvelan::cassette
