// Recordings of tapes given to the command line, as a black box: the program's own sound of
// a tape read back as that tape (--list, --extract, -o, a conversion, a cleaned copy), a
// recording with its sound lost inside a program, the channel of a stereo file, the WAV
// files that are refused, -v's line per block, and castool's sound of a tape.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "harness/harness.h"
#include "tests/support/test_fixtures.h"
#include "tests/wav/wav_decoder.h"

namespace morvelan::cassette {
// A family parameter shown by its name, not as its bytes (found by argument lookup).
static void PrintTo(Family family, std::ostream* out) {
  *out << family_name(family);
}
}  // namespace morvelan::cassette

namespace morvelan_test {
namespace {

using morvelan::cassette::Family;
namespace wav = morvelan::wav_test;

const char* model(Family family) {
  return family == Family::mo ? "mo5" : "to7";
}

Bytes listing(std::size_t size, int seed) {
  Bytes text;
  for (int line = 10; text.size() < size; line += 10)
    text += std::to_string(line) + " PRINT \"LINE " + std::to_string(line * 7 + seed) + "\"\n";
  return text;
}

RunOptions slow(std::vector<std::string> args) {
  RunOptions options = with_args(std::move(args));
  options.timeout = Millis(60000);
  return options;
}

// ---------------------------------------------------------------------------------------
// WAV files made here: the 16-bit mono samples of the program's own sound, changed, and
// written again in the layout a case needs.

std::vector<std::int16_t> samples_of(const Bytes& file) {
  std::vector<std::int16_t> samples((file.size() - 44) / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto lo = static_cast<unsigned char>(file[44 + 2 * i]);
    const auto hi = static_cast<unsigned char>(file[45 + 2 * i]);
    samples[i] = static_cast<std::int16_t>(lo | hi << 8);
  }
  return samples;
}

void put16(Bytes& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// A PCM WAV file of 16 bits: one channel, or two with `right` beside `left`.
Bytes wav_of(std::uint32_t rate, const std::vector<std::int16_t>& left,
             const std::vector<std::int16_t>* right = nullptr) {
  const std::uint32_t channels = right != nullptr ? 2 : 1;
  const auto data = static_cast<std::uint32_t>(left.size() * 2 * channels);
  Bytes out = "RIFF";
  put32(out, 36 + data);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * 2 * channels);
  put16(out, 2 * channels);
  put16(out, 16);
  out += "data";
  put32(out, data);
  for (std::size_t i = 0; i < left.size(); ++i) {
    put16(out, static_cast<std::uint16_t>(left[i]));
    if (right != nullptr) put16(out, static_cast<std::uint16_t>((*right)[i]));
  }
  return out;
}

// The sound played `speed` times as fast, or taken at another rate, by linear interpolation.
std::vector<std::int16_t> resampled(const std::vector<std::int16_t>& in, double step) {
  std::vector<std::int16_t> out;
  for (double at = 0; at + 1 < static_cast<double>(in.size()); at += step) {
    const auto k = static_cast<std::size_t>(at);
    const double f = at - static_cast<double>(k);
    out.push_back(static_cast<std::int16_t>(std::lround(in[k] * (1 - f) + in[k + 1] * f)));
  }
  return out;
}

wav::Decoded decoded(const Bytes& file, Family family) {
  std::string error;
  const wav::Wave wave = wav::parse_wav(std::vector<std::uint8_t>(file.begin(), file.end()), error);
  EXPECT_EQ(error, "");
  return wav::decode(wave, family);
}

// Seconds of "m:ss.cc".
double seconds_of(const std::string& place) {
  const std::size_t colon = place.find(':');
  return std::stoi(place.substr(0, colon)) * 60 + std::stod(place.substr(colon + 1));
}

// A directory with three listings, their tape (T.k7) and the program's own sound of it
// (T.wav).
struct ThreePrograms {
  Workdir dir;
  Bytes texts[3];
  const char* names[3] = {"UN.BAS", "DEUX.BAS", "TROIS.BAS"};
  Family family;

  explicit ThreePrograms(Family f) : family(f) {
    for (const char* tape : {"T.k7", "R.k7", "sub/REC.k7"}) dir.expect_tape(tape);
    const std::size_t sizes[3] = {300, 700, 200};
    for (int i = 0; i < 3; ++i) {
      texts[i] = listing(sizes[i], i);
      dir.write(names[i], texts[i]);
    }
    for (const char* out : {"T.k7", "T.wav"}) {
      const PipeRun run =
          run_piped(dir, "", slow({"-m", model(family), "-o", out, names[0], names[1], names[2]}));
      EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    }
  }
};

const char kHeader[] =
    "FAMILY NAME     EXT TYPE    MODE             SIZE  BLOCKS STATE  ADDRESS         FILE\n";

class RecordingRoundTrip : public ::testing::TestWithParam<Family> {};

// program -> --wav -> each way of reading it: the same tape, byte for byte.
TEST_P(RecordingRoundTrip, ReadsAsTheTapeItRecords) {
  ThreePrograms t(GetParam());
  Workdir& dir = t.dir;
  const PipeRun listed = run_piped(dir, "", slow({"--list", "T.wav"}));
  EXPECT_EQ(listed.status, ExitStatus::code(0)) << listed.err;
  EXPECT_EQ(listed.err, "");
  const PipeRun listed_k7 = run_piped(dir, "", slow({"--list", "T.k7"}));
  EXPECT_EQ(listed.out, listed_k7.out);
  // Each file: its family, NAME, EXT, basic, text, SIZE right-aligned in 11, BLOCKS, no
  // address.
  Bytes expected = kHeader;
  const char* rows[3] = {"UN       BAS", "DEUX     BAS", "TROIS    BAS"};
  const int blocks[3] = {4, 5, 3};
  for (int i = 0; i < 3; ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "%s     %s basic   text      %11zu %7d sound  %-15s %s\n",
                  GetParam() == Family::mo ? "MO" : "TO", rows[i], t.texts[i].size(), blocks[i],
                  "-", t.names[i]);
    expected += line;
  }
  EXPECT_EQ(listed.out, printed_lines(expected));

  // -o T.k7, and a conversion beside it.
  PipeRun run = run_piped(dir, "", slow({"-o", "R.k7", "T.wav"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(dir.read("R.k7"), dir.read("T.k7")));
  dir.make_dir("sub");
  dir.write("sub/REC.wav", dir.read("T.wav"));
  run = run_piped(dir, "", slow({"sub/REC.wav"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_TRUE(SameBytes(dir.read("sub/REC.k7"), dir.read("T.k7")));

  // A cleaned copy: the same sound as the program makes of the listings.
  run = run_piped(dir, "", slow({"-o", "CLEAN.wav", "T.wav"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_TRUE(SameBytes(dir.read("CLEAN.wav"), dir.read("T.wav")));

  // --extract: each listing as it was.
  dir.make_dir("out");
  run = run_piped(dir, "", slow({"--extract", "-C", "out", "T.wav"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dir.read(std::string("out/") + t.names[i]), extracted_lines(t.texts[i]));
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, RecordingRoundTrip,
                         ::testing::Values(Family::mo, Family::to),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(info.param == Family::mo ? "MO" : "TO");
                         });

// ---------------------------------------------------------------------------------------
// A dropout of 0.3 s in the middle of the second program's second data block.

class RecordingDropout : public ::testing::TestWithParam<Family> {};

// A dropout of 0.3 s inside the bytes of the second program's second data block, or over
// its leader and sync mark, of which the sound then shows nothing but a longer pause.
TEST_P(RecordingDropout, TheOtherFilesAreWholeAndTheLossIsSaidWithItsPlace) {
  const Family family = GetParam();
  for (const bool over_sync : {false, true}) {
    SCOPED_TRACE(over_sync ? "over its sync mark" : "inside its bytes");
    ThreePrograms t(family);
    Workdir& dir = t.dir;
    const Bytes clean = dir.read("T.wav");
    const wav::Decoded blocks = decoded(clean, family);
    // UN: header, 2 data, end; DEUX: header, then its data blocks.
    ASSERT_GE(blocks.blocks.size(), 7u);
    const wav::DecodedBlock& hit = blocks.blocks[6];
    const double from = over_sync ? hit.sync_start - 0.15 : (hit.sync_start + hit.end) / 2 - 0.15;
    std::vector<std::int16_t> samples = samples_of(clean);
    const std::uint32_t rate = 44100;
    for (auto i = static_cast<std::size_t>(from * rate); i < (from + 0.3) * rate; ++i)
      samples[i] = 0;
    dir.write("D.wav", wav_of(rate, samples));

    dir.make_dir("out");
    const PipeRun run = run_piped(dir, "", slow({"--extract", "-C", "out", "D.wav"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(dir.entries_of("out"), (std::vector<std::string>{"TROIS.BAS", "UN.BAS"}));
    EXPECT_EQ(dir.read("out/UN.BAS"), extracted_lines(t.texts[0]));
    EXPECT_EQ(dir.read("out/TROIS.BAS"), extracted_lines(t.texts[2]));
    const std::string what = "sound lost in data block 2 of DEUX\\.BAS";
    const std::regex said(
        printed_lines("morvelan: D\\.wav: ([0-9]+:[0-9][0-9]\\.[0-9][0-9]): " + what +
                      "\n"
                      "morvelan: out/DEUX\\.BAS: not extracted: the tape's blocks of this "
                      "file are broken\n"));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(run.err, match, said)) << run.err;
    // Where the sound stopped making bits (the dropout's start, within a byte or two), or
    // where the pause with the block lost in it starts.
    EXPECT_NEAR(seconds_of(match[1]), over_sync ? blocks.blocks[5].end : from, 0.03) << match[1];
    const std::string said_here = "morvelan: D.wav: " + std::string(match[1]) + ": " +
                                  std::regex_replace(what, std::regex("\\\\"), "") + "\n";

    // --list: the second file broken, the place the same.
    const PipeRun listed = run_piped(dir, "", slow({"--list", "D.wav"}));
    EXPECT_EQ(listed.status, ExitStatus::code(1));
    EXPECT_NE(listed.out.find(" DEUX     BAS basic   text "), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(printed_lines(" broken -               DEUX.BAS\n")),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(listed.err, printed_lines(said_here));

    // -o: the tape as read, written all the same, with status 1 and why.
    const PipeRun copied = run_piped(dir, "", slow({"-o", "R.k7", "D.wav"}));
    EXPECT_EQ(copied.status, ExitStatus::code(1));
    EXPECT_EQ(copied.err,
              printed_lines(said_here +
                            "morvelan: D.wav: its tape is written with its blocks as they "
                            "were read, damaged ones too: they are the best copy there is\n"));
    const Bytes tape = dir.read("R.k7"), whole = dir.read("T.k7");
    // The damaged block as read, the one of which nothing was read an empty block: each
    // with a bad checksum.
    const std::size_t lost_bytes = over_sync ? (family == Family::mo ? 254 : 255) : 0;
    ASSERT_EQ(tape.size(), whole.size() - lost_bytes);
    EXPECT_NE(tape, whole);
    const PipeRun relisted = run_piped(dir, "", slow({"--list", "R.k7"}));
    EXPECT_EQ(relisted.out, listed.out);
    EXPECT_EQ(relisted.err.substr(relisted.err.find(": bad checksum")),
              printed_lines(": bad checksum in data block 2 of DEUX.BAS\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, RecordingDropout, ::testing::Values(Family::mo, Family::to),
                         [](const ::testing::TestParamInfo<Family>& info) {
                           return std::string(info.param == Family::mo ? "MO" : "TO");
                         });

// ---------------------------------------------------------------------------------------

TEST(RecordingChannel, TheChannelThatDecodesOrTheOneAsked) {
  ThreePrograms t(Family::to);
  Workdir& dir = t.dir;
  const std::vector<std::int16_t> sound = samples_of(dir.read("T.wav"));
  const std::vector<std::int16_t> silent(sound.size(), 0);
  dir.write("S.wav", wav_of(44100, silent, &sound));
  const PipeRun listed_k7 = run_piped(dir, "", slow({"--list", "T.k7"}));
  for (const char* option : {"--channel=right", "--channel=RIGHT", ""}) {
    SCOPED_TRACE(option);
    std::vector<std::string> args{"-v", "--list", "S.wav"};
    if (*option != '\0') args.insert(args.begin(), option);
    const PipeRun run = run_piped(dir, "", slow(args));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(run.out, listed_k7.out);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              printed_lines("morvelan: S.wav: a tape for the TO machines, read from the right "
                            "channel\n"));
  }
  const PipeRun left = run_piped(dir, "", slow({"--channel=left", "--list", "S.wav"}));
  EXPECT_EQ(left.status, ExitStatus::code(1));
  EXPECT_EQ(left.out, printed_lines(kHeader));
  EXPECT_EQ(left.err, printed_lines("morvelan: S.wav: no file on the tape\n"));
  const PipeRun wrong = run_piped(dir, "", slow({"--channel=middle", "S.wav"}));
  EXPECT_EQ(wrong.status, ExitStatus::code(2));
  EXPECT_EQ(wrong.err.substr(0, wrong.err.find('\n') + 1),
            printed_lines("morvelan: unknown channel 'middle' (left or right)\n"));
}

TEST(RecordingRefused, AFileThatCannotBeReadSaysWhatItIs) {
  Workdir dir;
  dir.write("A.BAS", listing(100, 0));
  ASSERT_EQ(run_piped(dir, "", slow({"-o", "A.wav", "A.BAS"})).status, ExitStatus::code(0));
  const Bytes good = dir.read("A.wav");
  Bytes zero_rate = good;
  for (int i = 24; i < 28; ++i) zero_rate[static_cast<std::size_t>(i)] = 0;
  // A TO tape at 11,025 Hz cannot hold its tone of 6300 Hz.
  dir.write("TO.BAS", listing(100, 0));
  ASSERT_EQ(run_piped(dir, "", slow({"-m", "to7", "--wav", "TO.BAS"})).status, ExitStatus::code(0));
  const Bytes low = wav_of(11025, resampled(samples_of(dir.read("TO.wav")), 44100.0 / 11025));
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> options;
    const char* said;
  };
  const Case cases[] = {
      {"a header cut short", good.substr(0, 16), {}, "a WAV file whose header is cut short"},
      {"a rate of 0", zero_rate, {}, "a WAV file of a sample rate of 0"},
      {"TO at 11,025 Hz",
       low,
       {"-m", "to7"},
       "a recording at 11025 Hz cannot hold the TO machines' tone of 6300 Hz (12600 Hz at "
       "least)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("R.wav", c.file);
    for (const char* run_kind : {"--list", "--extract", "-o", ""}) {
      SCOPED_TRACE(run_kind);
      std::vector<std::string> args = c.options;
      if (std::string(run_kind) == "-o") {
        args.insert(args.end(), {"-o", "T.k7"});
      } else if (*run_kind != '\0') {
        args.emplace_back(run_kind);
      }
      args.emplace_back("R.wav");
      const PipeRun run = run_piped(dir, "", slow(args));
      EXPECT_EQ(run.status, ExitStatus::code(1));
      const Bytes expected = printed_lines(std::string("morvelan: R.wav: ") + c.said + "\n");
      EXPECT_EQ(run.err.substr(0, expected.size()), expected) << run.err;
      EXPECT_FALSE(dir.exists("T.k7"));
      EXPECT_FALSE(dir.exists("R.k7"));
    }
  }
}

// -v: the family, then each block where it starts and the speed it was read at.
TEST(RecordingVerbose, SaysEachBlockItsPlaceAndSpeed) {
  for (const double speed : {1.0, 1.05}) {
    SCOPED_TRACE(speed);
    Workdir dir;
    dir.write("A.BAS", listing(300, 0));
    ASSERT_EQ(run_piped(dir, "", slow({"-o", "A.wav", "A.BAS"})).status, ExitStatus::code(0));
    const Bytes file = wav_of(44100, resampled(samples_of(dir.read("A.wav")), speed));
    dir.write("F.wav", file);
    const wav::Decoded blocks = decoded(file, Family::mo);
    ASSERT_EQ(blocks.blocks.size(), 4u);
    const PipeRun run = run_piped(dir, "", slow({"-v", "--list", "F.wav"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    const std::regex line(
        "morvelan: F\\.wav: ([0-9]:[0-9][0-9]\\.[0-9][0-9]): (header|data|end) block, speed "
        "([0-9]+\\.[0-9]) %");
    std::vector<std::string> lines;
    const Bytes line_end = printed_lines("\n");
    for (std::size_t at = 0; at < run.err.size();) {
      const std::size_t end = run.err.find(line_end, at);
      lines.push_back(run.err.substr(at, end - at));
      at = end + line_end.size();
    }
    ASSERT_EQ(lines.size(), 5u) << run.err;
    EXPECT_EQ(lines[0], "morvelan: F.wav: a tape for the MO machines");
    const char* kinds[] = {"header", "data", "data", "end"};
    for (std::size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(lines[i + 1]);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines[i + 1], m, line));
      EXPECT_NEAR(seconds_of(m[1]), blocks.blocks[i].sync_start, 0.02);
      EXPECT_EQ(m[2], kinds[i]);
      EXPECT_NEAR(std::stod(m[3]), speed * 100, 0.5);
    }
  }
}

// castool's sound of the TO7's own save and of an MO tape reads back as the same tape.
TEST(RecordingCastool, ItsSoundOfATapeReadsAsThatTape) {
  if (!castool_available()) GTEST_SKIP() << "castool (mame-tools) is not installed";
  for (const Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(model(family));
    Workdir dir;
    dir.expect_tape("IMAGE.k7");
    dir.expect_tape("R.k7");
    if (family == Family::to) {
      const auto& save = morvelan::cassette::test_fixtures::kTo7Save;
      dir.write("IMAGE.k7", Bytes(save.begin(), save.end()));
    } else {
      dir.write("A.BAS", listing(900, 0));
      ASSERT_EQ(run_piped(dir, "", slow({"-o", "IMAGE.k7", "A.BAS"})).status, ExitStatus::code(0));
    }
    const std::string command = std::string("cd '") + dir.path() + "' && castool convert " +
                                model(family) + " IMAGE.k7 castool.wav >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const PipeRun theirs = run_piped(dir, "", slow({"--list", "castool.wav"}));
    const PipeRun image = run_piped(dir, "", slow({"--list", "IMAGE.k7"}));
    EXPECT_EQ(theirs.status, ExitStatus::code(0)) << theirs.err;
    EXPECT_EQ(theirs.err, "");
    EXPECT_EQ(theirs.out, image.out);
    // Read into an image and back: as the program frames the image's blocks.
    const PipeRun copied = run_piped(dir, "", slow({"-o", "R.k7", "castool.wav"}));
    EXPECT_EQ(copied.status, ExitStatus::code(0)) << copied.err;
    EXPECT_EQ(run_piped(dir, "", slow({"--list", "R.k7"})).out, image.out);
  }
}

}  // namespace
}  // namespace morvelan_test
