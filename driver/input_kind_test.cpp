#include "driver/input_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelan::driver {
namespace {

struct HeadCase {
  const char* name;
  std::vector<std::uint8_t> head;
  bool recording;
  bool tape;
};

template <std::size_t N>
std::vector<std::uint8_t> bytes(const char (&text)[N]) {
  return {text, text + N - 1};
}

std::vector<std::uint8_t> leader(std::uint8_t byte, std::size_t count,
                                 std::vector<std::uint8_t> then) {
  std::vector<std::uint8_t> all(count, byte);
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

const HeadCase kHeads[] = {
    {"MoTape", leader(0x01, 16, {0x3C, 0x5A, 0x00, 0x10}), false, true},
    {"ToTape", leader(0xFF, 10, {0x01, 0x3C, 0x00, 0x14}), false, true},
    {"MoTapeWithoutLeader", {0x3C, 0x5A, 0x00, 0x10}, false, true},
    {"ToTapeOfOneLeaderByte", {0xFF, 0x01, 0x3C, 0x01, 0xFE}, false, true},
    {"MoTapeStartingWithAnEndBlock", leader(0x01, 3, {0x3C, 0x5A, 0xFF, 0x02}), false, true},
    {"SyncMarkThenNoBlockKind", leader(0x01, 16, {0x3C, 0x5A, 0x05}), false, false},
    {"LeaderCutShort", leader(0x01, 16, {0x3C}), false, false},
    {"Listing", bytes("10 PRINT \"HELLO\"\r\n"), false, false},
    {"TextStartingWithTheMoMark", bytes("<Z text"), false, false},
    {"Wave", bytes("RIFF\x24\x00\x00\x00WAVEfmt "), true, false},
    {"RiffOfAnotherKind", bytes("RIFF\x24\x00\x00\x00AVI LIST"), false, false},
    {"Empty", {}, false, false},
};

void PrintTo(const HeadCase& c, std::ostream* out) {
  *out << c.name;
}

class HeadKind : public testing::TestWithParam<HeadCase> {};

TEST_P(HeadKind, IsToldFromItsFirstBytes) {
  const HeadCase& c = GetParam();
  EXPECT_EQ(looks_like_recording(c.head.data(), c.head.size()), c.recording);
  EXPECT_EQ(looks_like_tape(c.head.data(), c.head.size()), c.tape);
}

INSTANTIATE_TEST_SUITE_P(Heads, HeadKind, testing::ValuesIn(kHeads),
                         [](const testing::TestParamInfo<HeadCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(OutputKind, ComesFromTheExtensionInAnyCase) {
  EXPECT_EQ(output_kind("GAME.k7"), OutputKind::tape);
  EXPECT_EQ(output_kind("GAME.K7"), OutputKind::tape);
  EXPECT_EQ(output_kind("GAME"), OutputKind::tape);
  EXPECT_EQ(output_kind("GAME.wav"), OutputKind::sound);
  EXPECT_EQ(output_kind("GAME.WaV"), OutputKind::sound);
  EXPECT_EQ(output_kind("GAME.fd"), OutputKind::disk);
  EXPECT_EQ(output_kind("GAME.FD"), OutputKind::disk);
  EXPECT_EQ(output_kind("fd"), OutputKind::tape);
  EXPECT_EQ(output_kind(".wav.k7"), OutputKind::tape);
}

}  // namespace
}  // namespace morvelan::driver
