// The command line's sound, as a black box: the WAV files that the program writes are read
// back by the tests' own decoder, block by block, every checksum and pause checked, and
// compared with the sound that castool makes of the same images where it is installed.
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "tests/wav/wav_decoder.h"

namespace morvelan_test {
namespace {

using morvelan::cassette::Family;
namespace wav = morvelan::wav_test;

const char* label(Family family) {
  return family == Family::mo ? "MO" : "TO";
}

// ---------------------------------------------------------------------------------------
// The blocks a sound must decode to, framed here by hand.

struct Block {
  // 0x00 opens a program with its header record, 0x01 carries its data, and 0xFF closes it with an
  // empty payload.
  unsigned kind;
  Bytes payload;
};
using Blocks = std::vector<Block>;

// Lays out leader, sync, kind, length, payload and checksum in that order. For kind 0x01 and a
// single payload byte 0x41, MO stores length 3 and checksum 0xBF, so that payload and checksum add
// up to 0 modulo 256. TO stores length 1 and checksum 0x43, the sum of kind, length and payload.
Bytes framed(Family family, const Block& block) {
  unsigned sum = 0;
  for (char c : block.payload) sum += static_cast<unsigned char>(c);
  Bytes out;
  if (family == Family::mo) {
    out.assign(16, '\x01');
    out += "\x3C\x5A";
    out += static_cast<char>(block.kind);
    // The stored length is two more than the payload's, so a full block of 254 bytes comes to 256
    // and is stored as 0.
    out += static_cast<char>((block.payload.size() + 2) & 0xFF);
    out += block.payload;
    // The mask turns 256 into 0 when the payload's sum is a multiple of 256, as it is for the
    // empty payload of an end block.
    out += static_cast<char>((256 - sum % 256) & 0xFF);
  } else {
    out.assign(10, '\xFF');
    out += "\x01\x3C";
    out += static_cast<char>(block.kind);
    out += static_cast<char>(block.payload.size() & 0xFF);
    out += block.payload;
    out += static_cast<char>((block.kind + block.payload.size() + sum) & 0xFF);
  }
  return out;
}

// The frames stand end to end with nothing between them. Pauses belong to the sound alone, and
// expect_sound checks them there.
Bytes image_of(Family family, const Blocks& blocks) {
  Bytes image;
  for (const Block& b : blocks) image += framed(family, b);
  return image;
}

// The blocks of the image of a text, as the program makes it for that family.
Blocks program_blocks(Family family, const std::string& base, const std::string& ext,
                      const Bytes& text) {
  Bytes header = k7_header_record(base, ext);
  // The six zero bytes bring the TO header to 20 bytes, the 0x14 that the tape in machine_save has
  // in its first length byte.
  if (family == Family::to) header.append(6, '\0');
  Blocks blocks{{0x00, header}};
  const Bytes content = k7_content(text);
  // These are the largest payloads that the one-byte length can tell: 254 + 2 wraps to 0 on MO,
  // and 255 fits as it is on TO. The loop below makes no data block for empty content, and content
  // of exactly two full payloads gives two blocks, not a third empty one.
  const std::size_t full = family == Family::mo ? 254 : 255;
  for (std::size_t at = 0; at < content.size(); at += full)
    blocks.push_back({0x01, content.substr(at, full)});
  blocks.push_back({0xFF, ""});
  return blocks;
}

Blocks joined(std::vector<Blocks> programs) {
  Blocks all;
  for (Blocks& p : programs) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A listing of about `size` bytes.
Bytes listing(std::size_t size, int seed = 0) {
  // Whole lines are added until the size is reached, so the text can run over it: listing(40) has
  // 39 bytes after two lines, takes a third and returns 59. The seed shifts the printed numbers,
  // which gives the programs of one test different texts.
  Bytes text;
  for (int line = 10; text.size() < size; line += 10)
    text += std::to_string(line) + " PRINT \"LINE " + std::to_string(line * 7 + seed) + "\"\n";
  return text;
}

// ---------------------------------------------------------------------------------------
// Reading a sound back.

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // Least significant byte first: 10 00 02 00 reads as 0x00020010. Going through unsigned char
  // keeps a byte of 0x80 or more from spreading its sign over the higher bytes. The caller must
  // make sure that at + 3 lies inside the file.
  const auto byte = [&b](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(b[i])}; };
  return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

wav::Decoded decode(const Bytes& file, Family family) {
  std::string error;
  const wav::Wave wave = wav::parse_wav(std::vector<std::uint8_t>(file.begin(), file.end()), error);
  // A parse error is recorded but does not end the function, so the caller still gets a result to
  // compare.
  EXPECT_EQ(error, "");
  return wav::decode(wave, family);
}

// The sound holds exactly `blocks`, each followed by the pause of `gap` seconds, and its
// RIFF header announces its own size.
void expect_sound(const Bytes& file, Family family, const Blocks& blocks, double gap = 1.0) {
  // The checks below read fixed places of a 44-byte header, and substr would throw on a file that
  // ends before offset 36. A failed ASSERT leaves only this function: the calling test goes on
  // with its next statement.
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  // The RIFF size leaves out the first 8 bytes and the data size all 44 of the header, so a file
  // of 1044 bytes must say 1036 here and 1000 at offset 40.
  EXPECT_EQ(u32_at(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(u32_at(file, 40), file.size() - 44);
  const wav::Decoded decoded = decode(file, family);
  EXPECT_EQ(decoded.faults, std::vector<std::string>{});
  // A wrong count ends the check here, because the loop uses one index for both lists and the last
  // check takes the back of the decoded one.
  ASSERT_EQ(decoded.blocks.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    const wav::DecodedBlock& got = decoded.blocks[i];
    EXPECT_EQ(got.kind, blocks[i].kind);
    EXPECT_EQ(Bytes(got.payload.begin(), got.payload.end()), blocks[i].payload);
    EXPECT_TRUE(got.checksum_ok);
    // checksum_ok is the decoder's own verdict. Comparing with the byte framed by hand as well
    // catches a checksum rule that the program and the decoder might both have wrong.
    EXPECT_EQ(got.checksum, static_cast<std::uint8_t>(framed(family, blocks[i]).back()));
  }
  // The pause after each block, then the next block's own leader: on MO whole 0x01 bytes
  // of 6.664 ms, on TO whole 1 bits of 1/900 s, never shorter than asked.
  const double byte_time = family == Family::mo ? 8 * 833e-6 : 11.0 / 900;
  const double step = family == Family::mo ? 8 * 833e-6 : 1.0 / 900;
  // Rounds the gap up to whole steps. On MO one second is 150.06 steps, so 151 are expected, or
  // 1.006264 s; on TO it is 900 steps exactly. Taking off 1e-9 keeps a quotient that
  // floating-point rounding puts a hair above 900 from becoming 901.
  const double pause = std::ceil(gap / step - 1e-9) * step;
  const double leader = family == Family::mo ? 16 : 10;
  for (std::size_t i = 1; i < decoded.blocks.size(); ++i) {
    SCOPED_TRACE("pause before block " + std::to_string(i));
    // The sync comes after the leader, so the distance from the end of the block before is pause
    // plus leader. With a gap of 1 s on MO that is 1.006264 + 16 x 0.006664, about 1.1129 s.
    EXPECT_NEAR(decoded.blocks[i].sync_start - decoded.blocks[i - 1].end,
                pause + leader * byte_time, 0.0005);
  }
  // A second without any change opens the sound, and another second follows the pause after the
  // last block.
  EXPECT_NEAR(decoded.first_change, 1.0, 0.001);
  EXPECT_NEAR(decoded.duration - decoded.blocks.back().end, pause + 1.0, 0.002);
}

// A command-line run given the time a sound of many blocks takes.
RunOptions slow_args(std::vector<std::string> args) {
  RunOptions options = with_args(std::move(args));
  options.timeout = Millis(30000);
  return options;
}

// ---------------------------------------------------------------------------------------

TEST(SoundCommand, EachFileGivesItsSoundBesideIt) {
  // The options choose a machine, and the family is the framing that this must lead to. The rows
  // use the long and short spellings of the option, and the first has none, which must give MO.
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Family family;
    std::size_t size;
  };
  const Case cases[] = {
      {"MO5 by default, one data block", {}, Family::mo, 40},
      {"TO7, one data block", {"-m", "to7"}, Family::to, 40},
      {"MO6, many blocks", {"--machine=mo6"}, Family::mo, 3000},
      {"TO8, many blocks", {"-mto8"}, Family::to, 3000},
      {"an empty last block never made", {"-m", "mo"}, Family::mo, 254 * 2 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    const Bytes text = listing(c.size);
    dir.make_dir("sub");
    dir.write("sub/HELLO.BAS", text);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--wav", "sub/HELLO.BAS"});
    const PipeRun run = run_piped(dir, "", slow_args(args));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    // The sound takes the FILE's name with the extension replaced, and lands in the FILE's
    // directory rather than in the current one. The exact list also shows that nothing else was
    // left there.
    EXPECT_EQ(dir.entries_of("sub"), (std::vector<std::string>{"HELLO.BAS", "HELLO.wav"}));
    expect_sound(dir.read("sub/HELLO.wav"), c.family,
                 program_blocks(c.family, "HELLO", "BAS", text));
  }
}

TEST(SoundCommand, SeveralProgramsOnOneSoundTape) {
  for (Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(label(family));
    Workdir dir;
    const Bytes first = listing(300, 1), second = listing(10, 2), third = listing(1200, 3);
    dir.write("FIRST.BAS", first);
    dir.write("second", second);
    dir.write("THIRD.TXT", third);
    // No --wav is given here: the ending of the -o name, in small or capital letters, is enough to
    // ask for sound.
    for (const char* tape : {"T.wav", "LOUD.WAV"}) {
      SCOPED_TRACE(tape);
      const PipeRun run = run_piped(dir, "",
                                    slow_args({"-m", family == Family::mo ? "mo5" : "to9", "-o",
                                               tape, "FIRST.BAS", "second", "THIRD.TXT"}));
      EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
      EXPECT_EQ(run.err, "");
      // The names on the tape come from the file names. The file `second`, in small letters and
      // without an extension, is expected as SECOND with BAS, while THIRD keeps its TXT.
      expect_sound(dir.read(tape), family,
                   joined({program_blocks(family, "FIRST", "BAS", first),
                           program_blocks(family, "SECOND", "BAS", second),
                           program_blocks(family, "THIRD", "TXT", third)}));
    }
    EXPECT_EQ(dir.entries(),
              (std::vector<std::string>{"FIRST.BAS", "LOUD.WAV", "T.wav", "THIRD.TXT", "second"}));
  }
}

TEST(SoundCommand, StandardOutputCarriesTheSound) {
  Workdir dir;
  const Bytes text = listing(600);
  dir.write("HELLO.BAS", text);
  // The name `-` has no ending that could ask for sound, so --wav does. The directory must still
  // hold nothing but the FILE afterwards.
  const PipeRun run = run_piped(dir, "", slow_args({"--wav", "-m", "to", "-o", "-", "HELLO.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  expect_sound(run.out, Family::to, program_blocks(Family::to, "HELLO", "BAS", text));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"HELLO.BAS"});
}

TEST(SoundCommand, GapIsThePauseAfterEachBlock) {
  for (Family family : {Family::mo, Family::to}) {
    // 0.2 and 10 must be accepted, while 0.19 and 10.5 are refused below. On MO a gap of 0.2 s
    // takes 31 leader bytes, 0.206584 s, since 30 would last only 0.19992 s.
    for (const char* gap : {"0.2", "0.5", "10"}) {
      SCOPED_TRACE(std::string(label(family)) + " --gap=" + gap);
      Workdir dir;
      const Bytes text = listing(300);
      dir.write("G.BAS", text);
      const PipeRun run = run_piped(dir, "",
                                    slow_args({"--wav", std::string("--gap=") + gap, "-m",
                                               family == Family::mo ? "mo5" : "to7", "G.BAS"}));
      EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
      expect_sound(dir.read("G.wav"), family, program_blocks(family, "G", "BAS", text),
                   std::atof(gap));
    }
  }
  // Out of bounds, a usage error, and nothing written.
  for (const char* gap : {"--gap=0.19", "--gap=10.5", "--gap=0", "--gap=-1", "--gap=x"}) {
    SCOPED_TRACE(gap);
    Workdir dir;
    dir.write("G.BAS", listing(20));
    const PipeRun run = run_piped(dir, "", slow_args({"--wav", gap, "G.BAS"}));
    // Status 2 stands for a wrong command line, as against the 1 of a FILE that fails.
    EXPECT_EQ(run.status, ExitStatus::code(2));
    EXPECT_NE(run.err.find("invalid gap"), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"G.BAS"});
  }
}

// --rate: the samples a second of the sound, in its header; the same blocks and pauses at
// each, and the length said with -v follows the rate.
TEST(SoundCommand, RateIsTheSoundsSamplesASecond) {
  for (Family family : {Family::mo, Family::to}) {
    std::size_t size_at_44100 = 0;
    for (const unsigned rate : {44100u, 22050u, 48000u}) {
      SCOPED_TRACE(std::string(label(family)) + " --rate=" + std::to_string(rate));
      Workdir dir;
      const Bytes text = listing(600);
      dir.write("R.BAS", text);
      const PipeRun run =
          run_piped(dir, "",
                    slow_args({"-v", "--wav", "--rate=" + std::to_string(rate), "-m",
                               family == Family::mo ? "mo5" : "to7", "R.BAS"}));
      EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
      const Bytes file = dir.read("R.wav");
      ASSERT_GE(file.size(), 44u);
      EXPECT_EQ(u32_at(file, 24), rate);
      EXPECT_EQ(u32_at(file, 28), 2 * rate);
      expect_sound(file, family, program_blocks(family, "R", "BAS", text));
      const double seconds = static_cast<double>(file.size() - 44) / (2.0 * rate);
      if (rate == 44100) size_at_44100 = file.size();
      // The same sound: as long at any rate, to a sample or two.
      EXPECT_NEAR(seconds, static_cast<double>(size_at_44100 - 44) / (2 * 44100.0), 0.0001);
      char length[32];
      const long whole = std::lround(seconds);
      std::snprintf(length, sizeof length, "%ld min %02ld s", whole / 60, whole % 60);
      EXPECT_NE(run.err.find(std::string(length) + " of sound"), std::string::npos) << run.err;
    }
  }
  // Any other value is a usage error, and nothing is written.
  for (const char* rate : {"--rate=11025", "--rate=44", "--rate=", "--rate=x", "--rate=-44100"}) {
    SCOPED_TRACE(rate);
    Workdir dir;
    dir.write("R.BAS", listing(20));
    const PipeRun run = run_piped(dir, "", slow_args({"--wav", rate, "R.BAS"}));
    EXPECT_EQ(run.status, ExitStatus::code(2));
    EXPECT_NE(run.err.find("invalid rate"), std::string::npos) << run.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"R.BAS"});
  }
}

TEST(SoundCommand, VerboseSaysHowLongTheSoundPlays) {
  Workdir dir;
  const Bytes text = listing(2000);
  dir.write("HELLO.BAS", text);
  const PipeRun run = run_piped(dir, "", slow_args({"-v", "--wav", "HELLO.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  const Bytes file = dir.read("HELLO.wav");
  // The expected length is worked out from the file itself: 2 bytes a sample, 44100 samples a
  // second. 8,820,000 bytes of samples would be 100 s, shown as "1 min 40 s", and 65 s would be
  // shown as "1 min 05 s".
  const auto seconds =
      static_cast<long>(std::lround(static_cast<double>(file.size() - 44) / (2 * 44100.0)));
  char length[32];
  std::snprintf(length, sizeof length, "%ld min %02ld s", seconds / 60, seconds % 60);
  // The count in the message takes in the header and end blocks, as program_blocks does.
  const std::size_t blocks = program_blocks(Family::mo, "HELLO", "BAS", text).size();
  EXPECT_EQ(run.err, printed_lines("morvelan: HELLO.BAS -> HELLO.wav (mo5, " +
                                   std::to_string(blocks) + " blocks, " + length + " of sound)\n"));
}

// The sound is sized in one pass and written in another, and what the checks of a listing
// say comes once.
TEST(SoundCommand, WhatTheChecksOfAListingSayComesOnce) {
  Workdir dir;
  // One text is refused by the checks, the other only warned about. The euro sign stands right
  // after the ten characters of `10 PRINT "`, hence column 11 in the warning.
  dir.write("BAD.BAS", "PRINT 1\n");
  dir.write("WARN.BAS", "10 PRINT \"\xE2\x82\xAC\"\n");
  const Bytes bad = "morvelan: BAD.BAS:1: line without a line number\n";
  const Bytes warning =
      "morvelan: WARN.BAS:1:11: warning: '\xE2\x82\xAC' (U+20AC) is not shown by the mo5, "
      "written as 'EUR'\n";
  RunOptions options = slow_args({"--wav", "BAD.BAS", "WARN.BAS"});
  options.lang = "C.UTF-8";
  PipeRun run = run_piped(dir, "", options);
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines(bad + warning));
  // Without -o each FILE stands by itself: BAD.BAS turns the status to 1, yet WARN.wav is written.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"BAD.BAS", "WARN.BAS", "WARN.wav"}));
  Bytes expected_text = "10 PRINT \"EUR\"\n";
  expect_sound(dir.read("WARN.wav"), Family::mo,
               program_blocks(Family::mo, "WARN", "BAS", expected_text));

  // With one tape for both, the same failure holds back the whole tape. The FILEs are named in the
  // other order, so the warning now comes before the error.
  options.args = {"-o", "T.wav", "WARN.BAS", "BAD.BAS"};
  run = run_piped(dir, "", options);
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err,
            printed_lines(warning + bad + "morvelan: T.wav: not written, since a FILE failed\n"));
  EXPECT_FALSE(dir.exists("T.wav"));
}

// A WAV file holds at most 4 GiB: with pauses of a second, the sound of about 4.3 MB of text
// on MO, 2.9 MB on TO. More is refused before anything is written.
TEST(SoundCommand, MoreSoundThanAWavFileHoldsIsRefused) {
  Workdir dir;
  // The text is one line without a line number, hence --no-check below. On MO it fills 17,717 data
  // blocks, each lasting 275 byte times (254 of payload, 21 of frame) and a pause of 1.006264 s,
  // about 2.839 s. At 88,200 bytes a second that makes about 4.44 billion bytes, more than the
  // 4,294,967,296 of 4 GiB.
  dir.write("LONG.BAS", Bytes(4'500'000, 'A'));
  dir.write("T.wav", "earlier");
  for (const char* model : {"mo5", "to7"}) {
    SCOPED_TRACE(model);
    // LONG.wav does not exist before the run and must not appear, while T.wav exists and must keep
    // its content.
    for (const char* out : {"LONG.wav", "T.wav"}) {
      const PipeRun run = run_piped(
          dir, "", slow_args({"--wav", "--no-check", "-m", model, "-o", out, "LONG.BAS"}));
      EXPECT_EQ(run.status, ExitStatus::code(1));
      // With 0 as its start, rfind can match only at the very beginning, so this checks a prefix
      // and leaves open what follows the bracket.
      EXPECT_EQ(run.err.rfind(std::string("morvelan: ") + out + ": too long for a WAV file (", 0),
                0u)
          << run.err;
      EXPECT_EQ(dir.entries(), (std::vector<std::string>{"LONG.BAS", "T.wav"}));
      EXPECT_EQ(dir.read("T.wav"), "earlier");
    }
  }
}

// ---------------------------------------------------------------------------------------
// Tapes given as FILEs, rendered as they stand.

// A TO7's own save of a four-line program: one CR before the text.
Bytes machine_save() {
  const char* hex =
      "ff ff ff ff ff ff ff ff ff ff 01 3c 00 14 43 54 52 4c 20 20 20 20 42 41 53 00 ff ff 00 00 "
      "00 00 00 00 9d ff ff ff ff ff ff ff ff ff ff 01 3c 01 49 0d 31 30 20 52 45 4d 20 50 52 45 "
      "4d 49 45 52 20 50 52 4f 47 52 41 4d 4d 45 0d 32 30 20 43 4c 53 0d 33 30 20 50 52 49 4e 54 "
      "20 22 42 4f 4e 4a 4f 55 52 20 44 45 20 4d 4f 52 56 45 4c 41 4e 20 21 22 0d 34 30 20 45 4e "
      "44 0d ae ff ff ff ff ff ff ff ff ff ff 01 3c ff 00 ff";
  Bytes out;
  // Here p stands on the first digit of a pair. The ++p at the end of the body passes to the
  // second digit, and the loop's own ++p goes beyond it.
  for (const char* p = hex; *p != '\0'; ++p) {
    if (*p == ' ') continue;
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    ++p;
  }
  EXPECT_EQ(out.size(), 138u);
  return out;
}

TEST(SoundCommand, ATapeIsRenderedAsItStands) {
  const Bytes ctrl_text = machine_save().substr(49, 0x49);
  Bytes ctrl_header = k7_header_record("CTRL", "BAS");
  ctrl_header.append(6, '\0');
  const Blocks ctrl{{0x00, ctrl_header}, {0x01, ctrl_text}, {0xFF, ""}};
  const Blocks mo_two = joined({program_blocks(Family::mo, "ONE", "BAS", listing(600, 1)),
                                program_blocks(Family::mo, "TWO", "BAS", listing(30, 2))});
  // Fillers between blocks are not the sound's: each block gets its family's own leader.
  Bytes padded = image_of(Family::mo, mo_two);
  padded.insert(0, 40, '\x01');
  padded.insert(padded.size() - 21, 5, '\x01');
  // A text program changes family freely: the same blocks framed for the MO machines.
  const Blocks ctrl_mo{{0x00, k7_header_record("CTRL", "BAS")}, ctrl[1], ctrl[2]};

  struct Case {
    const char* what;
    Bytes tape;
    std::vector<std::string> options;
    Family family;
    Blocks blocks;
  };
  const Case cases[] = {
      {"a TO7's own save, the family from its framing", machine_save(), {}, Family::to, ctrl},
      {"a TO save with -m to8", machine_save(), {"-m", "to8"}, Family::to, ctrl},
      {"a TO save with -m mo5", machine_save(), {"-m", "mo5"}, Family::mo, ctrl_mo},
      {"a MO tape of two programs", image_of(Family::mo, mo_two), {}, Family::mo, mo_two},
      {"a MO tape with fillers, -m mo6", padded, {"-m", "mo6"}, Family::mo, mo_two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("SAVED.K7", c.tape);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--wav", "SAVED.K7"});
    const PipeRun run = run_piped(dir, "", slow_args(args));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(run.err, "");
    expect_sound(dir.read("SAVED.wav"), c.family, c.blocks);
    EXPECT_EQ(dir.read("SAVED.K7"), c.tape);
  }
}

TEST(SoundCommand, TapesAndTextsOnOneSoundTape) {
  Workdir dir;
  const Bytes text = listing(500);
  dir.write("A.BAS", text);
  dir.write("CTRL.k7", machine_save());
  // Without -m, the tape's family is the sound's, the text's too.
  const PipeRun run = run_piped(dir, "", slow_args({"-o", "ALL.wav", "CTRL.k7", "A.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  Bytes ctrl_header = k7_header_record("CTRL", "BAS");
  ctrl_header.append(6, '\0');
  const Bytes ctrl_text = machine_save().substr(49, 0x49);
  // A.BAS alone would become MO sound by default. Here it must be framed for TO, with the longer
  // header and payloads of up to 255 bytes.
  expect_sound(dir.read("ALL.wav"), Family::to,
               joined({{{0x00, ctrl_header}, {0x01, ctrl_text}, {0xFF, ""}},
                       program_blocks(Family::to, "A", "BAS", text)}));
}

// A TO tape of one machine-code file, as SAVEM writes it: 16 bytes at A000.
Bytes to_machine_code_tape() {
  Bytes header = k7_header_record("M", "BIN");
  header[11] = 0x02;
  header[12] = 0x00;
  header[13] = 0x00;
  header.append(6, '\0');
  Bytes code("\x00\x00\x10\xA0\x00", 5);
  code += Bytes(16, '\x12');
  code += Bytes("\xFF\x00\x00\xA0\x00", 5);
  return image_of(Family::to, {{0x00, header}, {0x01, code}, {0xFF, ""}});
}

TEST(SoundCommand, ATapeThatCannotBeRenderedIsAnErrorForItsFile) {
  Bytes damaged = image_of(Family::mo, program_blocks(Family::mo, "BAD", "BAS", listing(400)));
  damaged[100] = static_cast<char>(damaged[100] ^ 0x40);
  const Bytes cut =
      image_of(Family::mo, program_blocks(Family::mo, "CUT", "BAS", listing(400))).substr(0, 300);
  struct Case {
    const char* what;
    Bytes tape;
    std::vector<std::string> options;
    const char* message;
  };
  const Case cases[] = {
      {"-m contradicts a TO tape's machine code",
       to_machine_code_tape(),
       {"-m", "mo5"},
       "morvelan: T.k7: file 1 (M.BIN): machine code for the TO machines, and the tape is for "
       "the MO machines\n"},
      {"a bad checksum",
       damaged,
       {},
       "morvelan: T.k7: file 1 (BAD.BAS): data block 1: bad checksum\n"},
      {"a tape cut short",
       cut,
       {},
       "morvelan: T.k7: file 1 (CUT.BAS): block cut short: the tape ends inside it\n"},
      // What a FILE is comes from its content: with no block, it is no tape but a text.
      {"no block at all", Bytes(50, '\x01'), {}, "morvelan: T.k7:1: line without a line number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("T.k7", c.tape);
    dir.write("OK.BAS", "10 END\n");
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--wav", "T.k7", "OK.BAS"});
    const PipeRun run = run_piped(dir, "", slow_args(args));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines(c.message));
    // The run goes on with the next FILE.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"OK.BAS", "OK.wav", "T.k7"}));
  }
}

TEST(SoundCommand, ASoundTapeIsWrittenWholeOrNotAtAll) {
  Workdir dir;
  dir.write("A.BAS", listing(100));
  dir.write("TO.k7", to_machine_code_tape());
  dir.write("T.wav", "earlier");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"a missing FILE", {"-o", "T.wav", "A.BAS", "MISSING.BAS"}, 1, "morvelan: MISSING.BAS: "},
      {"a tape of the other family",
       {"-o", "T.wav", "-m", "mo5", "A.BAS", "TO.k7"},
       1,
       "morvelan: TO.k7: file 1 (M.BIN): machine code for the TO machines, and the tape is for "
       "the MO machines\n"},
      {"--wav with a TAPE not named .wav",
       {"--wav", "-o", "T.k7", "A.BAS"},
       2,
       "morvelan: option --wav writes sound, and the TAPE 'T.k7' is not named NAME.wav\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PipeRun run = run_piped(dir, "", slow_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(c.status));
    EXPECT_EQ(run.err.rfind(printed_lines(c.message), 0), 0u) << run.err;
    EXPECT_EQ(dir.read("T.wav"), "earlier");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"A.BAS", "T.wav", "TO.k7"}));
  }
}

// ---------------------------------------------------------------------------------------
// castool's encoder, where it is installed: its sound of the same image decodes to the
// same blocks as the program's.

TEST(SoundCommand, CastoolsSoundOfTheSameImageDecodesToTheSameBlocks) {
  if (!castool_available()) GTEST_SKIP() << "castool (mame-tools) is not installed";
  for (Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(label(family));
    Workdir dir;
    const Bytes text = listing(1500);
    const Blocks blocks = program_blocks(family, "SAME", "BAS", text);
    dir.write("SAME.BAS", text);
    // castool gets the image framed by hand here, not one made by the program, so the two encoders
    // reach the same blocks by separate ways.
    dir.write("IMAGE.k7", image_of(family, blocks));
    const std::string command = std::string("cd '") + dir.path() + "' && castool convert " +
                                (family == Family::mo ? "mo5" : "to7") +
                                " IMAGE.k7 castool.wav >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const PipeRun run = run_piped(
        dir, "", slow_args({"--wav", "-m", family == Family::mo ? "mo5" : "to7", "SAME.BAS"}));
    ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
    const wav::Decoded theirs = decode(dir.read("castool.wav"), family);
    const wav::Decoded ours = decode(dir.read("SAME.wav"), family);
    EXPECT_EQ(theirs.faults, std::vector<std::string>{});
    ASSERT_EQ(theirs.blocks.size(), ours.blocks.size());
    // Only kind, payload and checksum are compared, because the two encoders need not agree on
    // pauses or sample values.
    for (std::size_t i = 0; i < ours.blocks.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i));
      EXPECT_EQ(theirs.blocks[i].kind, ours.blocks[i].kind);
      EXPECT_EQ(theirs.blocks[i].payload, ours.blocks[i].payload);
      EXPECT_EQ(theirs.blocks[i].checksum, ours.blocks[i].checksum);
    }
    // The image rendered as it stands is the same sound as its text's.
    const PipeRun rendered = run_piped(dir, "", slow_args({"--wav", "IMAGE.k7"}));
    ASSERT_EQ(rendered.status, ExitStatus::code(0)) << rendered.err;
    EXPECT_TRUE(SameBytes(dir.read("IMAGE.wav"), dir.read("SAME.wav")));
  }
}

// A tape holding a data block of every length byte, 0 to 255, in each family (an MO length
// byte 0x01 announces 255 bytes, one more than a full block, the largest block there is):
// its sound holds every block as it stands, with --wav and with -o, and --extract writes
// every payload.
TEST(SoundCommand, EveryLengthByteOfEitherFamilyGoesThrough) {
  for (const Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(label(family));
    Bytes header = k7_header_record("SIZES", "BIN");
    header[11] = 0x02;  // machine code, binary: extracted as its raw bytes
    header[12] = header[13] = 0x00;
    if (family == Family::to) header.append(6, '\0');
    Blocks blocks{{0x00, header}};
    Bytes content;
    for (unsigned length = 0; length < 256; ++length) {
      const std::size_t size = family == Family::mo ? (length + 254) % 256 : length;
      Bytes payload;
      for (std::size_t i = 0; i < size; ++i) payload += static_cast<char>((length * 7 + i) & 0xFF);
      blocks.push_back({0x01, payload});
      content += payload;
    }
    blocks.push_back({0xFF, ""});
    Workdir dir;
    const Bytes tape = image_of(family, blocks);
    dir.write("SIZES.k7", tape);
    const PipeRun sound = run_piped(dir, "", slow_args({"--wav", "--gap=0.2", "SIZES.k7"}));
    EXPECT_EQ(sound.status, ExitStatus::code(0)) << sound.err;
    expect_sound(dir.read("SIZES.wav"), family, blocks, 0.2);
    const PipeRun together =
        run_piped(dir, "", slow_args({"-o", "ALL.wav", "--gap=0.2", "SIZES.k7", "SIZES.k7"}));
    EXPECT_EQ(together.status, ExitStatus::code(0)) << together.err;
    expect_sound(dir.read("ALL.wav"), family, joined({blocks, blocks}), 0.2);
    const PipeRun taken = run_piped(dir, "", slow_args({"--extract", "-q", "SIZES.k7"}));
    EXPECT_EQ(taken.status, ExitStatus::code(0)) << taken.err;
    EXPECT_EQ(dir.read("SIZES.BIN"), content);
    EXPECT_EQ(dir.read("SIZES.k7"), tape);
  }
}

}  // namespace
}  // namespace morvelan_test
