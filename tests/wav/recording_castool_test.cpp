// castool's sound of a tape (an independent encoder, whose waveform and rates differ from
// ours) is read back by the library's decoder to the same blocks. Skipped, with a note,
// where castool is not installed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cassette/sound_decoder.h"
#include "cassette/test_recordings.h"
#include "cassette/test_streams.h"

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

class CastoolRecording : public ::testing::TestWithParam<Family> {};

TEST_P(CastoolRecording, ReadsAsTheTapeItWasMadeFrom) {
  const std::string tool = castool();
  if (tool.empty()) GTEST_SKIP() << "castool (mame-tools) is not installed";
  const Family family = GetParam();
  const test_recordings::Tape tape = test_recordings::three_programs(family);

  char dir[] = "/tmp/morvelan-castool.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string image = std::string(dir) + "/TAPE.k7";
  const std::string sound = std::string(dir) + "/TAPE.wav";
  {
    std::ofstream out(image, std::ios::binary);
    out.write(reinterpret_cast<const char*>(tape.image.data()),
              static_cast<std::streamsize>(tape.image.size()));
  }
  const std::string command = tool + (family == Family::mo ? " convert mo5 " : " convert to7 ") +
                              image + " " + sound + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(sound, std::ios::binary);
  const Bytes wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(image.c_str());
  std::remove(sound.c_str());
  ::rmdir(dir);
  ASSERT_EQ(status, 0) << command;
  ASSERT_FALSE(wav.empty());

  test_streams::VectorSource source(wav);
  test_streams::VectorSink written;
  Blocks told;
  const RecordingSummary summary = decode_recording(source, {}, written, &told);
  ASSERT_EQ(summary.wav, WavError::none) << wav_error_name(summary.wav);
  EXPECT_EQ(summary.family, family);
  EXPECT_EQ(told.losses, 0);
  ASSERT_EQ(told.blocks.size(), tape.blocks.size());
  for (std::size_t i = 0; i < told.blocks.size(); ++i) {
    EXPECT_TRUE(told.blocks[i].checksum_ok) << "block " << i;
  }
  EXPECT_EQ(written.bytes, tape.image);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, CastoolRecording, ::testing::Values(Family::mo, Family::to),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(family_name(info.param));
                         });

}  // namespace
}  // namespace morvelan::cassette
