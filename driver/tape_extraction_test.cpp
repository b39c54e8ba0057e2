#include "driver/tape_extraction.h"
#include "driver/content_writer.h"
#include "driver/naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cassette/image_packer.h"
#include "cassette/machine_charset.h"
#include "cassette/tape_reader.h"
#include "driver/tape_listing.h"
#include "tests/support/test_fixtures.h"
#include "tests/support/test_streams.h"

namespace morvelan::driver {
namespace {

using cassette::test_streams::VectorSink;
using cassette::test_streams::VectorSource;
using Bytes = std::vector<std::uint8_t>;

// Built from the range, not from a C string, so NUL bytes survive; the binary case below has one
// as its second byte.
std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Notes pile up for as long as the object lives, so a test that counts them declares a new one for
// each run of the writer.
struct KeptNotes final : cassette::CharsetNotes {
  void note(const cassette::CharsetNote& note) override { notes.push_back(note); }
  std::vector<cassette::CharsetNote> notes;
};

// What the content writer makes of `data`, handed over `step` bytes at a time.
std::string written(const std::string& data, bool text, bool crlf, InputCharset charset,
                    std::size_t step, KeptNotes& notes) {
  ContentWriter writer(text, crlf, charset);
  EXPECT_TRUE(writer.ready());
  VectorSink sink;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  for (std::size_t at = 0; at < data.size(); at += step) {
    const std::size_t size = std::min(step, data.size() - at);
    EXPECT_TRUE(writer.add(bytes + at, size, sink, notes));
  }
  EXPECT_TRUE(writer.finish(sink, notes));
  return text_of(sink.bytes);
}

TEST(ContentWriter, MakesTheMachinesTextAFileOfTheSystem) {
  struct Case {
    const char* what;
    std::string data;
    bool text;
    bool crlf;
    InputCharset charset;
    std::string expected;
    std::size_t notes;
  };
  // The literals are split after \x42 and the like because a hex escape takes in every hex digit
  // that follows: "\x42e" would be one escape, not 0x42 and the letter e. The binary case gives
  // its length, 5, because the NUL inside would otherwise end the string after one byte.
  const Case cases[] = {
      {"the machines' CR before the text", "\r10 A\r20 B\r", true, false, InputCharset::utf8,
       "10 A\n20 B\n", 0},
      {"CR LF asked for", "\r10 A\r20 B\r", true, true, InputCharset::utf8, "10 A\r\n20 B\r\n", 0},
      {"every kind of line end is one", "10 A\r\n20 B\n30 C\r", true, false, InputCharset::utf8,
       "10 A\n20 B\n30 C\n", 0},
      {"a last line without its end", "10 A\r20 B", true, false, InputCharset::utf8, "10 A\n20 B\n",
       0},
      {"only the first CR is dropped", "\r\r10 A\r", true, false, InputCharset::utf8, "\n10 A\n",
       0},
      {"an empty file stays empty", "", true, false, InputCharset::utf8, "", 0},
      {"accents back to UTF-8",
       "10 \x16\x42"
       "e\x16\x41"
       "a\x16\x4B"
       "c\r",
       true, false, InputCharset::utf8, "10 \xC3\xA9\xC3\xA0\xC3\xA7\n", 0},
      {"accents in Latin-1",
       "10 \x16\x42"
       "e\r",
       true, false, InputCharset::latin1, "10 \xE9\n", 0},
      {"raw keeps the machine's bytes",
       "10 \x16\x42"
       "e\r",
       true, false, InputCharset::raw,
       "10 \x16\x42"
       "e\n",
       0},
      {"an unknown sequence, escaped",
       "10 \x16\x50"
       "A\r",
       true, false, InputCharset::utf8, "10 \\x16\\x50\\x41\n", 1},
      {"a byte beyond ASCII, escaped", "10 \xE9\r", true, false, InputCharset::utf8, "10 \\xE9\n",
       1},
      {"binary as it is", std::string("\r\x00\xFF\x16\x42", 5), false, true, InputCharset::latin1,
       std::string("\r\x00\xFF\x16\x42", 5), 0},
  };
  for (const Case& c : cases) {
    // Steps 1 and 2 cut inside CR LF pairs and inside the three-byte accent sequences, so the
    // writer has to carry them over to the next add(); 1000 hands each case over whole.
    for (std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
      SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(step));
      KeptNotes notes;
      EXPECT_EQ(written(c.data, c.text, c.crlf, c.charset, step, notes), c.expected);
      EXPECT_EQ(notes.notes.size(), c.notes);
    }
  }
}

TEST(ContentWriter, SaysWhereAnUnknownSequenceStands) {
  KeptNotes notes;
  written(
      "10 A\r20 \x16\x50"
      "A\r",
      true, false, InputCharset::utf8, 3, notes);
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].kind, cassette::CharsetNote::Kind::unknown_sequence);
  EXPECT_EQ(notes.notes[0].line, 2u);
  EXPECT_EQ(notes.notes[0].column, 4u);
}

// LF lines and CR LF lines give the same text, but for the CR of each line end, and the
// same notes at the same places, on texts of line ends of every kind, accents, unknown sequences
// and bytes beyond ASCII, handed over in pieces of every size.
TEST(ContentWriter, LfLinesGiveTheTextAndNotesOfTheLongWay) {
  std::mt19937 random(5);
  const char alphabet[] = {'\r', '\n', 'A', ' ', '\x16', '\x42', 'e', '\xE9', '\r', '\n', 'x'};
  for (int round = 0; round < 200; ++round) {
    std::string data(static_cast<std::size_t>(random() % 700), ' ');
    for (char& c : data) c = alphabet[random() % sizeof alphabet];
    // Long plain stretches too.
    if (round % 2 == 0) data.insert(random() % (data.size() + 1), std::string(100, 'p') + "\r\n");
    KeptNotes long_notes;
    std::string expected = written(data, true, true, InputCharset::utf8, 1000, long_notes);
    for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;)
      expected.erase(at, 1);
    for (const std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{33},
                                   std::size_t{254}, std::size_t{1000}}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", step " + std::to_string(step));
      KeptNotes notes;
      ASSERT_EQ(written(data, true, false, InputCharset::utf8, step, notes), expected);
      ASSERT_EQ(notes.notes.size(), long_notes.notes.size());
      for (std::size_t i = 0; i < notes.notes.size(); ++i) {
        EXPECT_EQ(notes.notes[i].kind, long_notes.notes[i].kind);
        EXPECT_EQ(notes.notes[i].line, long_notes.notes[i].line);
        EXPECT_EQ(notes.notes[i].column, long_notes.notes[i].column);
      }
    }
  }
}

// The decoder keeps its place over a run of plain bytes at once: the same place as byte by
// byte, whatever the line ends and wherever the run is cut.
TEST(TextPosition, ARunEndsWhereItsStepsEnd) {
  std::mt19937 random(7);
  const char kBytes[] = {'\r', '\n', 'a', ' ', '\t'};
  for (int round = 0; round < 500; ++round) {
    std::string bytes;
    const int size = std::uniform_int_distribution<int>(0, 100)(random);
    for (int i = 0; i < size; ++i) bytes += kBytes[random() % 5];
    cassette::TextPosition stepped;
    cassette::TextPosition ran;
    // Both start from the same state, and in about half the rounds that state is just after a CR,
    // where an LF at the very front belongs to the line end already counted.
    stepped.after_cr = ran.after_cr = random() % 2 == 0;
    for (char c : bytes) stepped.step(static_cast<unsigned char>(c));
    // The cut may fall anywhere from 0 to the full size, so either run can be empty, and it may
    // part a CR from its LF; after_cr then has to carry over from the first run to the second.
    const std::size_t cut = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    ran.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), cut);
    ran.run(reinterpret_cast<const std::uint8_t*>(bytes.data()) + cut, bytes.size() - cut);
    SCOPED_TRACE(round);
    EXPECT_EQ(ran.line, stepped.line);
    EXPECT_EQ(ran.column, stepped.column);
    EXPECT_EQ(ran.after_cr, stepped.after_cr);
  }
}

// Each file of a tape through the extraction's own path: the walker and the content
// writer, into memory.
class MemoryExtraction final : public TapeWalker {
 public:
  struct File {
    std::string name;
    std::string content;
    bool sound;
  };
  std::vector<File> files_out;
  std::vector<std::string> fault_texts;

 private:
  void file_started(const cassette::TapeFile& file) override {
    // Only a file whose header says ASCII is treated as text; any other mode passes through byte
    // for byte. LF ends and UTF-8 are what with_lf_ends() and the expected texts assume.
    writer_ = std::make_unique<ContentWriter>(
        file.header.mode() == cassette::HeaderRecord::kAsciiMode, false, InputCharset::utf8);
    sink_ = std::make_unique<VectorSink>();
  }
  void data(const std::uint8_t* payload, std::size_t size) override {
    // A line, or the sequence of an accented letter, can run on from one data block into the next,
    // so all blocks of a file go to the same writer.
    EXPECT_TRUE(writer_->add(payload, size, *sink_, notes_));
  }
  void file_ended(const cassette::TapeFile& file, const cassette::TapeFileEnd&,
                  bool sound) override {
    // The end of an unfinished last line is written here, so the sink is turned into text only
    // afterwards.
    EXPECT_TRUE(writer_->finish(*sink_, notes_));
    files_out.push_back({extracted_name(file.header), text_of(sink_->bytes), sound});
  }
  void fault_found(const std::string& text) override { fault_texts.push_back(text); }

  // Null until the first file starts and replaced at each start. data() and file_ended() use both
  // without a check, relying on file_started() having been called before them.
  std::unique_ptr<ContentWriter> writer_;
  std::unique_ptr<VectorSink> sink_;
  KeptNotes notes_;
};

void extract(const Bytes& tape, MemoryExtraction& extraction) {
  VectorSource source(tape, 4093);
  cassette::read_tape(source, extraction);
}

// A random listing: lines of printable ASCII and the accented letters every model holds,
// each ended by LF, CR LF or CR, the last one sometimes by nothing.
std::string random_listing(std::mt19937& random) {
  static const char* const kAccents[] = {"\xC3\xA0", "\xC3\xA9", "\xC3\xA8", "\xC3\xAA",
                                         "\xC3\xA7", "\xC3\xB4", "\xC3\xBB", "\xC3\xAF"};
  static const char* const kEnds[] = {"\n", "\r\n", "\r"};
  std::string text;
  const int lines = std::uniform_int_distribution<int>(0, 60)(random);
  for (int line = 0; line < lines; ++line) {
    // The number in front keeps line ends apart: a lone CR is never followed directly by the LF of
    // an empty line, which would merge the two. It also means that no listing begins with a CR,
    // which the writer would drop.
    text += std::to_string(10 * (line + 1)) + " ";
    const int length = std::uniform_int_distribution<int>(0, 300)(random);
    for (int i = 0; i < length; ++i) {
      const int pick = std::uniform_int_distribution<int>(0, 99)(random);
      if (pick < 5)
        text += kAccents[pick % 8];
      else
        text += static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(random));
    }
    // Every line but the last gets an end; the last gets one about half the time, so both kinds of
    // file ending are tried.
    if (line + 1 < lines || random() % 2 == 0) text += kEnds[random() % 3];
  }
  return text;
}

// The text as --extract gives it back: every line end LF, one after the last line.
std::string with_lf_ends(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the LF of a CR LF, so that the pair counts as one line end: "10 A\r\n20 B" becomes
      // "10 A\n20 B\n".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  // An empty text stays empty, as the writer adds no line end to a file without bytes.
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

TEST(TapeRoundTrip, ListingsPackedForEitherFamilyComeBackAsText) {
  std::mt19937 random(20261223);
  const cassette::Model models[] = {cassette::Model::mo5, cassette::Model::mo6,
                                    cassette::Model::to7, cassette::Model::to8};
  for (int round = 0; round < 40; ++round) {
    const cassette::Model model = models[round % 4];
    VectorSink tape;
    std::vector<std::string> listings;
    // One to three files to a tape, with the model changing every round: each model meets each
    // number of files once in 12 rounds, so at least three times in 40.
    const int files = 1 + round % 3;
    for (int f = 0; f < files; ++f) {
      listings.push_back(random_listing(random));
      cassette::MachineTextEncoder encoder(model);
      KeptNotes notes;
      // feed() writes into a buffer the caller provides, so it is first made as large as the
      // output can get, then cut down to the length feed() returns.
      std::vector<std::uint8_t> machine(
          cassette::MachineTextEncoder::max_output(listings.back().size()));
      machine.resize(encoder.feed(reinterpret_cast<const std::uint8_t*>(listings.back().data()),
                                  listings.back().size(), machine.data(), notes));
      encoder.finish(notes);
      // A note would mean a character the model could not take as it is, and the text could then
      // not be expected back unchanged.
      ASSERT_TRUE(notes.notes.empty());
      // The files of a round share one sink, each with its own packer, so their images follow one
      // another as on a real tape.
      cassette::ImagePacker packer(tape,
                                   cassette::HeaderRecord::make("P" + std::to_string(f), "BAS"),
                                   cassette::family_of(model));
      ASSERT_TRUE(packer.begin());
      ASSERT_TRUE(packer.add(machine.data(), machine.size()));
      ASSERT_TRUE(packer.finish());
    }
    MemoryExtraction back;
    extract(tape.bytes, back);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE(back.fault_texts.empty());
    ASSERT_EQ(back.files_out.size(), listings.size());
    for (std::size_t f = 0; f < listings.size(); ++f) {
      EXPECT_EQ(back.files_out[f].name, "P" + std::to_string(f) + ".BAS");
      EXPECT_TRUE(back.files_out[f].sound);
      EXPECT_EQ(back.files_out[f].content, with_lf_ends(listings[f]));
    }
  }
}

TEST(TapeRoundTrip, TheTo7sOwnSaveHasNoEmptyFirstLine) {
  MemoryExtraction back;
  extract(cassette::test_fixtures::kTo7Save, back);
  ASSERT_EQ(back.files_out.size(), 1u);
  EXPECT_EQ(back.files_out[0].name, "CTRL.BAS");
  EXPECT_EQ(back.files_out[0].content,
            "10 REM PREMIER PROGRAMME\n20 CLS\n30 PRINT \"BONJOUR DE MORVELAN !\"\n40 END\n");
}

TEST(TapeWalker, AFaultBetweenTheBlocksOfAFileMakesItBroken) {
  Bytes tape = cassette::test_fixtures::kTo7Save;
  // Garbage between the data block and the end block: a lost block looks like this.
  tape.insert(tape.end() - 15, {0x55, 0x55});
  MemoryExtraction back;
  extract(tape, back);
  ASSERT_EQ(back.files_out.size(), 1u);
  // The blocks themselves are intact; the file counts as broken because the walker got the garbage
  // fault while the file was open.
  EXPECT_FALSE(back.files_out[0].sound);
  ASSERT_EQ(back.fault_texts.size(), 1u);
  // The two bytes went in 15 before the end of the save, where its end block starts. Offset 123 is
  // that place, which makes the save 138 bytes long.
  EXPECT_EQ(back.fault_texts[0], "offset 123: 2 bytes that are no block");
}

TEST(TapeWalker, NamesTheBlockAndTheFileOfABadChecksum) {
  Bytes tape = cassette::test_fixtures::kTo7Save;
  // The second copy is taken from the fixture, not from `tape` itself: inserting a vector's own
  // range into it is undefined, since the insertion may move the elements.
  tape.insert(tape.end(), cassette::test_fixtures::kTo7Save.begin(),
              cassette::test_fixtures::kTo7Save.end());
  tape[tape.size() - 20] ^= 0x01;  // in the second file's data block
  MemoryExtraction back;
  extract(tape, back);
  ASSERT_EQ(back.fault_texts.size(), 1u);
  // The changed byte is at 276 - 20 = 256, or 118 within the second copy, ahead of the end block
  // at 123. The reported offset counts from the start of the whole tape: 138 for the first copy
  // and 45 into the second.
  EXPECT_EQ(back.fault_texts[0], "offset 183: bad checksum in data block 1 of CTRL.BAS");
  ASSERT_EQ(back.files_out.size(), 2u);
  // The fault belongs to the second file alone, so the first must stay sound.
  EXPECT_TRUE(back.files_out[0].sound);
  EXPECT_FALSE(back.files_out[1].sound);
}

// Whichever data block of a file is broken, the fault says which: the tape's fast path and
// its block-by-block path count the same.
TEST(TapeWalker, CountsTheDataBlocksBeforeABadChecksum) {
  for (const cassette::Family family : {cassette::Family::mo, cassette::Family::to}) {
    VectorSink tape;
    cassette::ImagePacker packer(tape, cassette::HeaderRecord::make("LONG", "BAS"), family);
    const std::string text(3 * 255 + 10, 'A');  // four data blocks
    ASSERT_TRUE(packer.begin());
    ASSERT_TRUE(packer.add(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    ASSERT_TRUE(packer.finish());
    const cassette::Framing& framing = cassette::framing_of(family);
    const std::size_t header_block = framing.overhead() + framing.header_payload;
    const std::size_t data_block = framing.overhead() + framing.data_payload;
    // Only the first three blocks are full, and the offsets below count in full blocks; the fourth
    // is short.
    for (std::size_t broken = 1; broken <= 3; ++broken) {
      SCOPED_TRACE(std::string(family == cassette::Family::mo ? "MO" : "TO") + ", block " +
                   std::to_string(broken));
      Bytes bytes = tape.bytes;
      // The end of the broken block, counting blocks from 1: the header block, then `broken` full
      // data blocks. The checksum is the last byte before it.
      const std::size_t block_end = header_block + broken * data_block;
      bytes[block_end - 1] ^= 0x01;  // its checksum
      MemoryExtraction back;
      extract(bytes, back);
      ASSERT_EQ(back.fault_texts.size(), 1u);
      const std::size_t offset = block_end - data_block + framing.leader_size;  // its sync mark
      EXPECT_EQ(back.fault_texts[0], "offset " + std::to_string(offset) +
                                         ": bad checksum in data block " + std::to_string(broken) +
                                         " of LONG.BAS");
    }
  }
}

TEST(TapeListing, OneLineOfFixedColumnsPerFile) {
  // The MO5's SAVEM"M",&H6000,&H600F,&H6000.
  const std::string code = std::string("\x00\x00\x10\x60\x00", 5) + std::string(16, '\x12') +
                           "\xFF" + std::string("\x00\x00\x60\x00", 4);
  struct Case {
    const char* what;
    std::string header;  // 14 bytes
    std::string payload;
    cassette::Family family;
    cassette::TapeFileEnd end;
    bool sound;
    std::string expected;
  };
  const Case cases[] = {
      {"a sound MO program",
       std::string("HELLO   BAS\x00\xFF\xFF", 14),
       "10 PRINT\r",
       cassette::Family::mo,
       {45, 1, true, true},
       true,
       "MO     HELLO    BAS basic   text               45       3 sound  -               "
       "HELLO.BAS\n"},
      {"a tokenized program",
       std::string("T       BAS\x00\x00\x00", 14),
       "\xFF\x00\x10",
       cassette::Family::to,
       {3, 1, true, true},
       true,
       "TO     T        BAS basic   tokenized           3       3 sound  -               T.BAS\n"},
      {"a protected program",
       std::string("P       BAS\x00\x00\x00", 14),
       "\xFE\x00\x10",
       cassette::Family::mo,
       {3, 1, true, true},
       true,
       "MO     P        BAS basic   protected           3       3 sound  -               P.BAS\n"},
      {"machine code in chunks",
       std::string("M       BIN\x02\x00\x00", 14),
       code,
       cassette::Family::mo,
       {26, 1, true, true},
       true,
       "MO     M        BIN machine binary             26       3 sound  6000-600F @6000 M.BIN\n"},
      {"machine code without its end",
       std::string("GAME    BIN\x02\x00\x00", 14),
       code.substr(0, 21),
       cassette::Family::to,
       {70000, 275, false, false},
       false,
       "TO     GAME     BIN machine binary          70000     276 broken -               "
       "GAME.BIN\n"},
      {"a data file of text",
       std::string("D       DAT\x01\xFF\xFF", 14),
       "DATA\r 42\r",
       cassette::Family::mo,
       {9, 1, true, true},
       true,
       "MO     D        DAT data    text                9       3 sound  -               D.DAT\n"},
      {"a data file of bytes",
       std::string("B       DAT\x01\x00\x00", 14),
       std::string("\x00\x01", 2),
       cassette::Family::mo,
       {2, 1, true, true},
       true,
       "MO     B        DAT data    binary              2       3 sound  -               B.DAT\n"},
      {"unknown type and mode, hostile name",
       std::string("../\x01x   \x1b  \x07\x42\x42", 14),
       "",
       cassette::Family::mo,
       {0, 0, true, true},
       true,
       "MO     ../?x    ?   0x07    0x42                0       2 sound  -               "
       "____x._\n"},
  };
  EXPECT_EQ(listing_header(),
            "FAMILY NAME     EXT TYPE    MODE             SIZE  BLOCKS STATE  ADDRESS         "
            "FILE\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cassette::TapeFile file{
        cassette::HeaderRecord::from_bytes(reinterpret_cast<const std::uint8_t*>(c.header.data())),
        c.family, 0};
    PayloadSummary payload;
    payload.start(file.header);
    // In two pieces, as blocks give them.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.payload.data());
    payload.add(bytes, c.payload.size() / 2);
    payload.add(bytes + c.payload.size() / 2, c.payload.size() - c.payload.size() / 2);
    const std::string line = listing_line(file, c.end, c.sound, payload);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(line.find("FILE"), std::string::npos);
    EXPECT_EQ(line.rfind(' ', listing_header().find("FILE")), listing_header().find("FILE") - 1);
    EXPECT_EQ(line.rfind(' ', listing_header().find("ADDRESS")),
              listing_header().find("ADDRESS") - 1);
  }
}

}  // namespace
}  // namespace morvelan::driver
