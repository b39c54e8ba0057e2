// The sound of cassette images, read back by the tests' own decoder: first the sound that
// castool makes of the same images (where it is installed), then the encoder's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "cassette/wav_encoder.h"
#include "tests/wav/wav_decoder.h"

namespace morvelan::wav_test {
namespace {

using cassette::Family;
using Bytes = std::vector<std::uint8_t>;

// Framed by hand, apart from the library's framing, so that these tests judge it.
Bytes frame(Family family, std::uint8_t kind, const Bytes& payload) {
  // The checksum rules are worked out here by hand: on MO the payload and checksum sum to 0 modulo
  // 256, while on TO the checksum is the sum of kind, length and payload modulo 256.
  Bytes out;
  unsigned sum = 0;
  for (std::uint8_t b : payload) sum += b;
  if (family == Family::mo) {
    out.assign(16, 0x01);
    // The MO length byte counts two more than the payload, so a full payload of 254 bytes gives
    // 256, which the cast turns into 0. The decoder subtracts 2 in eight bits and gets 254 back.
    out.insert(out.end(), {0x3C, 0x5A, kind, static_cast<std::uint8_t>(payload.size() + 2)});
    out.insert(out.end(), payload.begin(), payload.end());
    // A payload summing to 300 leaves 44, so the checksum is 212. When the sum is a multiple of
    // 256 the expression gives 256, and the cast makes it 0.
    out.push_back(static_cast<std::uint8_t>(256 - sum % 256));
  } else {
    out.assign(10, 0xFF);
    out.insert(out.end(), {0x01, 0x3C, kind, static_cast<std::uint8_t>(payload.size())});
    out.insert(out.end(), payload.begin(), payload.end());
    // For kind 0x01 and the payload 0x10 0x20, this is 1 + 2 + 48 = 51.
    out.push_back(static_cast<std::uint8_t>((kind + payload.size() + sum) % 256));
  }
  return out;
}

// The payload is what the decoder should return; framed is what goes on the tape, leader included,
// with the checksum as its last byte. Tests that spoil a block change framed alone.
struct Block {
  std::uint8_t kind;
  Bytes payload;
  Bytes framed;
};

// The blocks of the image of a BASIC listing of `content_size` bytes named `name`.
std::vector<Block> program(Family family, const std::string& name, std::size_t content_size) {
  Bytes header(name.begin(), name.end());
  // Pads a short name with spaces and would cut a longer one, so the name field stays eight bytes.
  // With the six bytes that follow, the header payload is 14 bytes on MO; TO fills it with zeros
  // to 20.
  header.resize(8, ' ');
  header.insert(header.end(), {'B', 'A', 'S', 0x00, 0xFF, 0xFF});
  if (family == Family::to) header.resize(20, 0x00);
  Bytes content(content_size);
  // The same sizes and name give the same bytes on each run. Every 23rd byte is a carriage return;
  // the others fall in 0x20 to 0x7E, and the name's length shifts the sequence.
  for (std::size_t i = 0; i < content_size; ++i) {
    content[i] =
        i % 23 == 22 ? 0x0D : static_cast<std::uint8_t>(0x20 + (i * 37 + name.size()) % 95);
  }
  const std::size_t data_size = family == Family::mo ? 254 : 255;
  std::vector<Block> blocks;
  auto add = [&](std::uint8_t kind, Bytes payload) {
    // The frame must be built before payload is moved from on the next line.
    Bytes framed = frame(family, kind, payload);
    blocks.push_back({kind, std::move(payload), std::move(framed)});
  };
  add(0x00, header);
  // Empty content makes no data block, leaving a header and an end block. 600 bytes on MO split
  // into 254, 254 and 92, which makes five blocks in all.
  for (std::size_t at = 0; at < content_size; at += data_size) {
    const std::size_t n = std::min(data_size, content_size - at);
    add(0x01, Bytes(content.begin() + static_cast<std::ptrdiff_t>(at),
                    content.begin() + static_cast<std::ptrdiff_t>(at + n)));
  }
  // The end block has no payload: on MO its length byte is 2 and its checksum 0, on TO its length
  // is 0 and its checksum 0xFF.
  add(0xFF, {});
  return blocks;
}

// Collects what the encoder writes, and can play a destination that fills up.
class VectorSink : public cassette::ByteSink {
 public:
  bool write(const std::uint8_t* data, std::size_t size) override {
    // A write that would pass the limit is refused whole, so bytes never grows beyond
    // refuse_after. With a limit of 100000 and 99990 bytes held, a write of 20 adds nothing.
    if (refuse_after >= 0 && bytes.size() + size > static_cast<std::size_t>(refuse_after)) {
      return false;
    }
    bytes.insert(bytes.end(), data, data + size);
    ++writes;
    return true;
  }
  Bytes bytes;
  // A negative value means no limit.
  long refuse_after = -1;
  // Counts accepted writes only, so that a test can tell large writes from many small ones.
  int writes = 0;
};

Bytes encode(Family family, double gap, const std::vector<Block>& blocks,
             std::uint32_t rate = 44100) {
  // Two passes over the same blocks: the encoder is given the total size when it is constructed,
  // so the sizer has to see every block first, with the same family, gap and rate.
  cassette::WavSizer sizer(family, gap, rate);
  for (const Block& b : blocks) sizer.add_block(b.framed.size());
  VectorSink sink;
  cassette::WavEncoder encoder(sink, family, gap, sizer.size(), rate);
  for (const Block& b : blocks) {
    // EXPECT is used in this helper because GoogleTest's ASSERT macros return without a value and
    // do not compile in a function that returns one.
    EXPECT_EQ(encoder.add_block(b.framed.data(), b.framed.size()), cassette::WavFault::none);
  }
  EXPECT_EQ(encoder.finish(), cassette::WavFault::none);
  EXPECT_EQ(sink.bytes.size(), sizer.size());
  EXPECT_EQ(encoder.bytes_written(), sizer.size());
  return sink.bytes;
}

Decoded decode_file(const Bytes& file, Family family) {
  std::string error;
  const Wave wave = parse_wav(file, error);
  // After a parse error the test goes on. A file refused before its format was read leaves the
  // rate at 0, and decode then returns no blocks, so the caller's comparison fails as well.
  EXPECT_EQ(error, "");
  return decode(wave, family);
}

void expect_blocks(const Decoded& decoded, const std::vector<Block>& blocks) {
  // Faults are compared first, so a failure shows the decoder's own words on what went wrong and
  // when.
  EXPECT_EQ(decoded.faults, std::vector<std::string>{});
  // Stops before the loop could index past the shorter list. It returns from this helper only; the
  // calling test carries on.
  ASSERT_EQ(decoded.blocks.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE("block " + std::to_string(i));
    EXPECT_EQ(decoded.blocks[i].kind, blocks[i].kind);
    EXPECT_EQ(decoded.blocks[i].payload, blocks[i].payload);
    EXPECT_EQ(decoded.blocks[i].checksum, blocks[i].framed.back());
    EXPECT_TRUE(decoded.blocks[i].checksum_ok);
  }
}

// No program at all stands for a tape of one block, a header.
std::vector<Block> tape(Family family, const std::vector<std::size_t>& sizes) {
  std::vector<Block> all;
  // program with empty content gives a header and an end block; only the header is kept.
  if (sizes.empty()) all.push_back(program(family, "ALONE", 0).front());
  const char* names[] = {"FIRST", "SECOND", "THIRD", "FOURTH"};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Names repeat from the fifth program on. Each program brings its own header, data and end
    // blocks, joined in order.
    std::vector<Block> one = program(family, names[i % 4], sizes[i]);
    all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

const char* family_label(Family family) {
  return family == Family::mo ? "mo" : "to";
}

// ---------------------------------------------------------------------------------------
// castool's sound, where it is installed: the decoder reads it back to the image's blocks.

bool have_castool() {
  // The shell's exit status is 0 only when it finds the command.
  return std::system("command -v castool >/dev/null 2>&1") == 0;
}

// Owns a fresh directory and removes it with its contents on leaving the scope, including when an
// ASSERT ends the test early. The path stays empty if the directory could not be made, so users
// must check it.
class TempDir {
 public:
  TempDir() {
    // This has to be a writable array, since mkdtemp replaces the X characters in place.
    char name[] = "/tmp/morvelan-wav-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

Bytes read_file(const std::string& path) {
  // A file that cannot be opened reads as no bytes, which parse_wav then refuses as too short.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CastoolSound, DecodesToTheImagesBlocks) {
  if (!have_castool()) GTEST_SKIP() << "castool (mame-tools) is not installed";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (Family family : {Family::mo, Family::to}) {
    for (const std::vector<std::size_t>& sizes :
         std::vector<std::vector<std::size_t>>{{30}, {1000}, {254, 255, 600}}) {
      SCOPED_TRACE(std::string(family_label(family)) + " " + std::to_string(sizes.size()) +
                   " programs, first " + std::to_string(sizes[0]));
      const std::vector<Block> blocks = tape(family, sizes);
      const std::string k7 = dir.path + "/t.k7";
      const std::string wav = dir.path + "/t.wav";
      {
        // The enclosing braces close the stream, and so flush the image to disk, before castool is
        // started on it.
        std::ofstream out(k7, std::ios::binary);
        for (const Block& b : blocks) {
          out.write(reinterpret_cast<const char*>(b.framed.data()),
                    static_cast<std::streamsize>(b.framed.size()));
        }
      }
      // Each round uses the same two paths, so the last round's sound is removed first and cannot
      // be taken for this round's.
      std::remove(wav.c_str());
      std::string command = "castool convert ";
      command += family == Family::mo ? "mo5 '" : "to7 '";
      command += k7;
      command += "' '";
      command += wav;
      command += "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      expect_blocks(decode_file(read_file(wav), family), blocks);
    }
  }
}

// ---------------------------------------------------------------------------------------
// The encoder's sound.

struct TapeCase {
  // Also used as the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  const char* what;
  Family family;
  // An empty list gives a tape of a header block alone, as tape makes it.
  std::vector<std::size_t> programs;  // content sizes
  double gap;
  std::uint32_t rate = 44100;
};

// How GoogleTest shows a case: its name, never its bytes.
void PrintTo(const TapeCase& c, std::ostream* out) {
  *out << c.what;
}

class EncodedTape : public ::testing::TestWithParam<TapeCase> {};

TEST_P(EncodedTape, DecodesToEveryBlockWithItsPauses) {
  const TapeCase& c = GetParam();
  const std::vector<Block> blocks = tape(c.family, c.programs);
  const Bytes file = encode(c.family, c.gap, blocks, c.rate);
  const Decoded decoded = decode_file(file, c.family);
  expect_blocks(decoded, blocks);

  // One second of silence at either end (the last change is the last level before it).
  EXPECT_NEAR(decoded.first_change, 1.0, 0.001);
  // The final level still lasts after its change, up to a whole cell of 833 us on MO, so the
  // tolerance here is wider than at the start.
  EXPECT_NEAR(decoded.duration - decoded.last_change, 1.0, 0.002);

  // Between blocks, the pause, then the next block's leader: on MO 0x01 bytes (6.664 ms
  // each) with the block's own sixteen, on TO 1 bits then the block's ten 0xFF bytes.
  const double byte_time = c.family == Family::mo ? 8 * 833e-6 : 11.0 / 900;
  const double leader = c.family == Family::mo ? 16 : 10;
  const double step = c.family == Family::mo ? 8 * 833e-6 : 1.0 / 900;
  // The pause is rounded up to whole steps. A gap of 0.329 s on MO is 49.4 bytes, so 50 bytes or
  // 333.2 ms, plus 106.6 ms of leader. Subtracting 1e-9 keeps a gap that is already a whole number
  // of steps, such as 900 bits for 1 s on TO, from gaining one by floating-point error.
  const double expected = std::ceil(c.gap / step - 1e-9) * step + leader * byte_time;
  // Starts at 1 because each measurement needs the end of the block before.
  for (std::size_t i = 1; i < decoded.blocks.size(); ++i) {
    SCOPED_TRACE("pause before block " + std::to_string(i));
    EXPECT_NEAR(decoded.blocks[i].sync_start - decoded.blocks[i - 1].end, expected, 0.0005);
    if (c.family == Family::to) {
      EXPECT_EQ(decoded.blocks[i].leader_bytes, 10u);
    } else {
      EXPECT_EQ(decoded.blocks[i].leader_bytes,
                16 + static_cast<std::size_t>(std::ceil(c.gap / step - 1e-9)));
    }
  }
  // The tape's length follows from its bytes and pauses alone.
  std::size_t bytes = 0;
  for (const Block& b : blocks) bytes += b.framed.size();
  const double gap_time = std::ceil(c.gap / step - 1e-9) * step;
  // The pause is counted once for each block, the last one included, and the 2.0 is the two
  // silences.
  EXPECT_NEAR(decoded.duration, 2.0 + bytes * byte_time + blocks.size() * gap_time, 0.0001);
}

// The programs of 254 bytes on MO and 255 on TO exactly fill a data block, 1 is the smallest that
// makes one, and 700 needs three. The odd gap is a whole number of steps on neither family.
INSTANTIATE_TEST_SUITE_P(
    Tapes, EncodedTape,
    ::testing::Values(TapeCase{"mo_one_block", Family::mo, {}, 1.0},
                      TapeCase{"to_one_block", Family::to, {}, 1.0},
                      TapeCase{"mo_short_program", Family::mo, {40}, 1.0},
                      TapeCase{"to_short_program", Family::to, {40}, 1.0},
                      TapeCase{"mo_many_blocks", Family::mo, {5000}, 0.2},
                      TapeCase{"to_many_blocks", Family::to, {5000}, 0.2},
                      TapeCase{"mo_several_programs", Family::mo, {254, 1, 700}, 0.5},
                      TapeCase{"to_several_programs", Family::to, {255, 1, 700}, 0.5},
                      TapeCase{"mo_long_gap", Family::mo, {300}, 10.0},
                      TapeCase{"to_long_gap", Family::to, {300}, 10.0},
                      TapeCase{"mo_odd_gap", Family::mo, {10}, 0.329},
                      TapeCase{"to_odd_gap", Family::to, {10}, 0.329},
                      TapeCase{"mo_at_22050_hz", Family::mo, {254, 1, 700}, 0.5, 22050},
                      TapeCase{"to_at_22050_hz", Family::to, {255, 1, 700}, 0.5, 22050},
                      TapeCase{"mo_at_48000_hz", Family::mo, {254, 1, 700}, 0.5, 48000},
                      TapeCase{"to_at_48000_hz", Family::to, {255, 1, 700}, 0.5, 48000}),
    [](const ::testing::TestParamInfo<TapeCase>& info) { return std::string(info.param.what); });

// A TO7's own save of a four-line program, rendered block by block as a tape read from a
// file would be: the machine's checksums verify and its bytes come back.
TEST(MachineSave, PlaysBackToItsBlocks) {
  const char* hex =
      "ff ff ff ff ff ff ff ff ff ff 01 3c 00 14 43 54 52 4c 20 20 20 20 42 41 53 00 ff ff 00 00 "
      "00 00 00 00 9d ff ff ff ff ff ff ff ff ff ff 01 3c 01 49 0d 31 30 20 52 45 4d 20 50 52 45 "
      "4d 49 45 52 20 50 52 4f 47 52 41 4d 4d 45 0d 32 30 20 43 4c 53 0d 33 30 20 50 52 49 4e 54 "
      "20 22 42 4f 4e 4a 4f 55 52 20 44 45 20 4d 4f 52 56 45 4c 41 4e 20 21 22 0d 34 30 20 45 4e "
      "44 0d ae ff ff ff ff ff ff ff ff ff ff 01 3c ff 00 ff ";
  Bytes image;
  // Two digits are read at a time and spaces are skipped between pairs, so a pair must not be
  // split.
  for (const char* p = hex; p[0] != '\0';) {
    if (p[0] == ' ') {
      ++p;
      continue;
    }
    image.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  ASSERT_EQ(image.size(), 35u + 88 + 15);
  std::vector<Block> blocks;
  for (std::size_t at = 0; at < image.size();) {
    // Fifteen bytes surround each payload: ten of leader, two of sync, the kind, the length and
    // the checksum. The length is at offset 13; the first block has 0x14 there, so it takes 35
    // bytes and the next starts at 35.
    const std::size_t size = 15 + image[at + 13];
    Bytes framed(image.begin() + static_cast<std::ptrdiff_t>(at),
                 image.begin() + static_cast<std::ptrdiff_t>(at + size));
    blocks.push_back({framed[12], Bytes(framed.begin() + 14, framed.end() - 1), framed});
    at += size;
  }
  ASSERT_EQ(blocks.size(), 3u);
  expect_blocks(decode_file(encode(Family::to, 1.0, blocks), Family::to), blocks);
}

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // The top byte is widened before its shift, because a value of 0x80 or more shifted by 24 does
  // not fit in an int. The lower three do fit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

TEST(WavFile, HeaderLevelsAndSilence) {
  const Bytes file = encode(Family::mo, 1.0, program(Family::mo, "HELLO", 10));
  // 44 bytes of header and two seconds of 16-bit silence. It also keeps the sample indexes below
  // within range.
  ASSERT_GT(file.size(), 44u + 4 * 44100);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(file, 4), file.size() - 8);
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(file, 16), 16u);
  // One read covers two little-endian 16-bit fields, the first in the low half.
  EXPECT_EQ(u32_at(file, 20), 0x00010001u);  // PCM, mono
  EXPECT_EQ(u32_at(file, 24), 44100u);
  EXPECT_EQ(u32_at(file, 28), 88200u);
  EXPECT_EQ(u32_at(file, 32), 0x00100002u);  // 2 bytes a sample, 16 bits
  EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
  EXPECT_EQ(u32_at(file, 40), file.size() - 44);
  std::string error;
  const Wave wave = parse_wav(file, error);
  const std::size_t n = wave.samples.size();
  EXPECT_DOUBLE_EQ(cassette::wav_seconds(file.size()), n / 44100.0);
  for (std::size_t i = 0; i < 44100; ++i) {
    ASSERT_EQ(wave.samples[i], 0) << i;
    ASSERT_EQ(wave.samples[n - 1 - i], 0) << n - 1 - i;
  }
  // The sound between the silences never rests at zero, which is what lets the next test find its
  // edges by looking for the first and last sample that is not zero.
  for (std::size_t i = 44100; i < n - 44100; ++i) {
    ASSERT_TRUE(wave.samples[i] == 24576 || wave.samples[i] == -24576) << i;
  }
}

// At each rate the header says it, the silences last a second and the size is the one that
// the sizing helpers give.
TEST(WavFile, EachRateIsInTheHeaderTheSilencesAndTheSize) {
  for (const std::uint32_t rate : cassette::kWavSampleRates) {
    for (Family family : {Family::mo, Family::to}) {
      SCOPED_TRACE(std::string(family_label(family)) + " " + std::to_string(rate));
      const Bytes file = encode(family, 1.0, program(family, "RATE", 600), rate);
      // The helper is told only the text's 600 bytes, and must reach the size of a file whose
      // blocks were split and framed here.
      EXPECT_EQ(file.size(), cassette::wav_size_for_text(family, 1.0, 600, rate));
      EXPECT_EQ(u32_at(file, 24), rate);
      EXPECT_EQ(u32_at(file, 28), 2 * rate);
      std::string error;
      const Wave wave = parse_wav(file, error);
      ASSERT_EQ(error, "");
      const std::size_t n = wave.samples.size();
      EXPECT_DOUBLE_EQ(cassette::wav_seconds(file.size(), rate), double(n) / rate);
      ASSERT_GT(n, 2u * rate);
      std::size_t first = 0;
      while (first < n && wave.samples[first] == 0) ++first;
      // Ends one past the last sample that is not zero, so n - last is the number of silent
      // samples at the end.
      std::size_t last = n;
      while (last > 0 && wave.samples[last - 1] == 0) --last;
      EXPECT_EQ(first, rate);
      EXPECT_EQ(n - last, rate);
    }
  }
}

// Every level change falls on the sample nearest its exact time, however far into the
// tape: durations are never rounded one after the other.
TEST(WavFile, LevelChangesStayOnTheExactTimeGrid) {
  for (Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(family_label(family));
    std::string error;
    const Wave wave = parse_wav(encode(family, 0.2, program(family, "GRID", 3000)), error);
    ASSERT_GT(wave.samples.size(), 2u * 44100);
    // MO: half cells of 416.5 us, 367353/20000 samples. TO: units of 1/63000 s, 7/10 of a sample.
    const std::uint64_t num = family == Family::mo ? 367353 : 7;
    const std::uint64_t den = family == Family::mo ? 20000 : 10;
    std::size_t changes = 0;
    // Starts one sample into the sound, so the step from silence to the first level is not counted
    // as a change.
    for (std::size_t i = 44101; i < wave.samples.size() - 44100; ++i) {
      if (wave.samples[i] == wave.samples[i - 1]) continue;
      ++changes;
      const std::uint64_t offset = i - 44100;
      // Goes back from a sample to the nearest time unit; the checks below go forward again and
      // must land on the same sample. On MO, sample 18 gives 0.98, so unit 1, whose 18.37 samples
      // round to 18.
      const auto time = static_cast<std::uint64_t>(std::llround(double(offset) * den / num));
      if (family == Family::to) {
        // Bits of 70 units, halves of 7 (a 0) or 5 (a 1): where a change can fall in a bit.
        bool on_grid = false;
        // A TO unit is shorter than a sample, so two units can share one and the neighbours are
        // tried too. Sample 4 gives unit 6, where no change can fall, but unit 5 also rounds to 4
        // and is on the grid. The start is held at 0 because the unsigned subtraction would wrap.
        for (std::uint64_t t = time == 0 ? 0 : time - 1; t <= time + 1; ++t) {
          const std::uint64_t in_bit = t % 70;
          on_grid |= (t * num + den / 2) / den == offset && (in_bit % 7 == 0 || in_bit % 5 == 0);
        }
        ASSERT_TRUE(on_grid) << "change at sample " << i;
      } else {
        ASSERT_EQ((time * num + den / 2) / den, offset) << "change at sample " << i;
      }
    }
    // The loop checks nothing when there are no changes, so a silent or constant sound has to fail
    // here.
    EXPECT_GT(changes, 20000u);
  }
}

// The decoder reads sound that is quieter, a little fast or slow, or slightly noisy.
TEST(Decoder, ToleratesAmplitudeAndSmallTimingDeviations) {
  for (Family family : {Family::mo, Family::to}) {
    const std::vector<Block> blocks = program(family, "DRIFT", 600);
    std::string error;
    const Wave wave = parse_wav(encode(family, 0.5, blocks), error);
    for (double speed : {0.98, 1.0, 1.02}) {
      SCOPED_TRACE(std::string(family_label(family)) + " speed " + std::to_string(speed));
      Wave changed;
      changed.rate = wave.rate;
      // A fixed seed and unsigned wraparound give the same noise on each run.
      std::uint32_t noise = 12345;
      // Reading the samples at a step of speed makes the sound 1/speed times as long: above 1 it
      // is shorter and faster.
      const auto length = static_cast<std::size_t>(double(wave.samples.size()) / speed);
      for (std::size_t i = 0; i < length; ++i) {
        noise = noise * 1103515245 + 12345;
        const auto at =
            std::min(static_cast<std::size_t>(double(i) * speed), wave.samples.size() - 1);
        // The levels of 24576 become 4915, with noise from -300 to 299 added. The peak is then at
        // most 5215 and the decoder's threshold at least 1228, so noise in the silences does not
        // count as a level.
        const int s = wave.samples[at] / 5 + int(noise >> 16) % 600 - 300;
        changed.samples.push_back(static_cast<std::int16_t>(s));
      }
      expect_blocks(decode(changed, family), blocks);
    }
  }
}

// A block whose checksum does not match its bytes is read, and reported.
TEST(Decoder, ReportsABadChecksum) {
  for (Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(family_label(family));
    std::vector<Block> blocks = program(family, "SUM", 300);
    // The header, then the last data block; the one after it is the end block.
    for (std::size_t wrong : {std::size_t{0}, blocks.size() - 2}) {
      std::vector<Block> bad = blocks;
      // Only the framed byte changes, so the payload must still come back whole. Wrapping from 255
      // to 0 also gives a wrong checksum.
      ++bad[wrong].framed.back();
      const Decoded decoded = decode_file(encode(family, 0.2, bad), family);
      ASSERT_EQ(decoded.blocks.size(), blocks.size());
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(decoded.blocks[i].checksum_ok, i != wrong) << i;
        EXPECT_EQ(decoded.blocks[i].payload, blocks[i].payload) << i;
      }
      EXPECT_EQ(decoded.faults.size(), 1u);
    }
  }
}

// A damaged stretch inside a data block must not decode as a sound tape.
TEST(Decoder, ReportsADamagedStretch) {
  for (Family family : {Family::mo, Family::to}) {
    const std::vector<Block> blocks = program(family, "DAMAGED", 400);
    std::string error;
    const Wave good = parse_wav(encode(family, 1.0, blocks), error);
    const Decoded clean = decode(good, family);
    ASSERT_EQ(clean.blocks.size(), blocks.size());
    // Block 1 is the first data block, and 400 bytes of content fill it on both families, so its
    // middle lies well inside the payload.
    const double middle = (clean.blocks[1].sync_start + clean.blocks[1].end) / 2;
    for (const char* damage : {"silence", "noise", "held_level"}) {
      SCOPED_TRACE(std::string(family_label(family)) + " " + damage);
      Wave bad = good;
      const auto from = static_cast<std::size_t>(middle * bad.rate);
      const std::string kind = damage;
      std::uint32_t noise = 99;
      // 220 samples at 44100 Hz, or 132 for the held level. Even 3 ms without a change is well
      // past the 1.25 ms that the decoder allows on MO.
      const std::size_t length = bad.rate * (kind == "held_level" ? 3 : 5) / 1000;
      for (std::size_t i = from; i < from + length; ++i) {
        noise = noise * 1103515245 + 12345;
        if (kind == "noise") {
          bad.samples[i] = static_cast<std::int16_t>(int(noise >> 16) - 32768);
        } else if (kind == "silence") {
          bad.samples[i] = 0;
        } else {
          bad.samples[i] = bad.samples[from];  // a stretch of tape that does not move
        }
      }
      const Decoded decoded = decode(bad, family);
      EXPECT_FALSE(decoded.faults.empty());
      // The count must match before blocks are compared by index. A fault alone is not enough: the
      // damaged tape must also not come back with every block intact.
      bool same = decoded.blocks.size() == blocks.size();
      for (std::size_t i = 0; same && i < blocks.size(); ++i) {
        same = decoded.blocks[i].checksum_ok && decoded.blocks[i].payload == blocks[i].payload;
      }
      EXPECT_FALSE(same);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Sizes: computed before the first byte, and held to.

TEST(WavSize, TheSizingPassTheTextHelperAndTheFileAgree) {
  for (Family family : {Family::mo, Family::to}) {
    // The sizes lie on both sides of one full block and of two: 254 and 508 bytes on MO, 255 and
    // 510 on TO. Zero makes no data block at all.
    for (std::size_t content : {0, 1, 253, 254, 255, 256, 509, 510, 511, 4000}) {
      SCOPED_TRACE(std::string(family_label(family)) + " " + std::to_string(content));
      const std::vector<Block> blocks = program(family, "SIZE", content);
      cassette::WavSizer sizer(family, 1.0);
      std::uint64_t bytes = 0;
      for (const Block& b : blocks) {
        sizer.add_block(b.framed.size());
        bytes += b.framed.size();
      }
      EXPECT_EQ(sizer.size(), cassette::wav_size_for_text(family, 1.0, content));
      EXPECT_EQ(sizer.size(), cassette::wav_size(family, 1.0, bytes, blocks.size()));
      // True only for 254 in this list, so one size for each family is really encoded and the
      // others are compared by calculation.
      if (content % 250 == 4) {
        EXPECT_EQ(encode(family, 1.0, blocks).size(), sizer.size());
      }
    }
  }
}

TEST(WavSize, AnnouncedSizeThatTheBlocksDoNotMakeIsAFault) {
  for (Family family : {Family::mo, Family::to}) {
    SCOPED_TRACE(family_label(family));
    const std::vector<Block> blocks = program(family, "CHANGED", 600);
    cassette::WavSizer sizer(family, 1.0);
    for (const Block& b : blocks) sizer.add_block(b.framed.size());
    // One 16-bit sample too few or too many, then 100000 samples, which is more than both silences
    // together.
    for (std::int64_t delta : {-2, 2, -200000, 200000}) {
      SCOPED_TRACE(delta);
      VectorSink sink;
      cassette::WavEncoder encoder(sink, family, 1.0, sizer.size() + delta);
      cassette::WavFault fault = cassette::WavFault::none;
      for (const Block& b : blocks) {
        // Stops at the first fault. The mismatch may come from a block or from finish, and either
        // is accepted.
        if (fault == cassette::WavFault::none)
          fault = encoder.add_block(b.framed.data(), b.framed.size());
      }
      if (fault == cassette::WavFault::none) fault = encoder.finish();
      EXPECT_EQ(fault, cassette::WavFault::size_mismatch);
      // Never more than announced, so a short announcement leaves no file past its header.
      EXPECT_LE(sink.bytes.size(), sizer.size() + delta);
    }
  }
}

TEST(WavSize, FaultsOfTheSinkAndOfSize) {
  const std::vector<Block> blocks = program(Family::to, "FULL", 2000);
  cassette::WavSizer sizer(Family::to, 1.0);
  for (const Block& b : blocks) sizer.add_block(b.framed.size());
  VectorSink sink;
  // The header and the first second of silence take 88244 bytes, so the limit falls shortly after
  // the sound begins.
  sink.refuse_after = 100000;
  cassette::WavEncoder encoder(sink, Family::to, 1.0, sizer.size());
  cassette::WavFault fault = cassette::WavFault::none;
  // The remaining blocks are still offered after the failure and only the last result is kept, so
  // the fault has to persist through later calls and into finish.
  for (const Block& b : blocks) fault = encoder.add_block(b.framed.data(), b.framed.size());
  EXPECT_EQ(fault, cassette::WavFault::sink_failed);
  EXPECT_EQ(encoder.finish(), cassette::WavFault::sink_failed);
  EXPECT_LE(sink.bytes.size(), 100000u);

  // Bytes go out in large writes, not a sample at a time.
  VectorSink counted;
  cassette::WavEncoder plain(counted, Family::to, 1.0, sizer.size());
  for (const Block& b : blocks)
    ASSERT_EQ(plain.add_block(b.framed.data(), b.framed.size()), cassette::WavFault::none);
  ASSERT_EQ(plain.finish(), cassette::WavFault::none);
  // Allows one write for each 8192 bytes and two more.
  EXPECT_LE(counted.writes, static_cast<int>(sizer.size() / 8192 + 2));

  // A tape of a few hundred megabytes is a day of sound: more than a WAV file holds.
  const std::uint64_t huge = cassette::wav_size_for_text(Family::mo, 1.0, 300'000'000);
  // At 6.664 ms a byte the text alone lasts about two million seconds, some 176 GB of samples,
  // while the size fields of a WAV file have 32 bits.
  EXPECT_GT(huge, cassette::kMaxWavSize);
  VectorSink none;
  cassette::WavEncoder too_large(none, Family::mo, 1.0, huge);
  // The refusal must come with the first block and before anything is written, even the header.
  EXPECT_EQ(too_large.add_block(blocks[0].framed.data(), blocks[0].framed.size()),
            cassette::WavFault::too_large);
  EXPECT_TRUE(none.bytes.empty());
}

TEST(WavSize, GapLimits) {
  // NAN has its own case because each ordered comparison with it is false, so a check that only
  // rejects values below or above the limits would accept it.
  struct Case {
    double seconds;
    bool valid;
  } cases[] = {{0.2, true}, {1.0, true}, {10.0, true}, {0.19, false},    {10.01, false},
               {0, false},  {-1, false}, {NAN, false}, {INFINITY, false}};
  for (const Case& c : cases) EXPECT_EQ(cassette::valid_gap(c.seconds), c.valid) << c.seconds;
  // A longer pause is a longer file, by the pause's samples after each block.
  const std::uint64_t one = cassette::wav_size_for_text(Family::to, 1.0, 600);
  const std::uint64_t two = cassette::wav_size_for_text(Family::to, 2.0, 600);
  // 600 bytes on TO make five blocks, each followed by one more second of 44100 two-byte samples:
  // 441000 bytes, give or take rounding to whole samples.
  EXPECT_NEAR(double(two - one), 5 * 2 * 44100.0, 10);
}

}  // namespace
}  // namespace morvelan::wav_test
