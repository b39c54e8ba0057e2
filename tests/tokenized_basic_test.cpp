// Tokenized BASIC on the command line, as a black box: the machines' own saves listed by
// --extract and written again by --tokenize byte for byte, hostile programs read as far as
// they are sound, the options' rules.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ostream>

#include "basic/tests/k7_payloads.h"
#include "harness/harness.h"

namespace morvelan_test {
namespace {

using morvelan::basic::testing::read_tape;
using morvelan::basic::testing::TapeFile;

const char kHint[] = "Try 'morvelan --help' for more information.\n";

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(MORVELAN_SOURCE_DIR) + "/basic/fixtures/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<TapeFile> files_of(const Bytes& image) {
  return read_tape(std::vector<std::uint8_t>(image.begin(), image.end())).files;
}

Bytes bytes_of(const std::vector<std::uint8_t>& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

// One machine's save of one program: SAVE"T" (tokenized) and SAVE"A",A (text) on one tape.
struct Save {
  const char* config;  // as the fixtures name it
  const char* model;   // -m
  const char* basic;   // --basic, or ""
  const char* tape;    // a1, a3_probe, a5_big
  const char* tokenized;
  const char* text;
};

// Shown by its name, not as its bytes.
void PrintTo(const Save& c, std::ostream* out) {
  *out << c.tape << "_" << c.config;
}

std::vector<Save> saves() {
  struct Config {
    const char* config;
    const char* model;
    const char* basic;
  };
  const Config configs[] = {
      {"mo5", "mo5", ""},        {"mo6b1", "mo6", "1.0"}, {"mo6b128", "mo6", ""},
      {"to7", "to7", ""},        {"to770", "to770", ""},  {"to8b1", "to8", "1.0"},
      {"to8b512", "to8", "512"},
  };
  std::vector<Save> all;
  for (const Config& c : configs) {
    all.push_back({c.config, c.model, c.basic, "a1", "T", "A"});
    all.push_back({c.config, c.model, c.basic, "a3_probe", "P", "PA"});
  }
  all.push_back({"mo5", "mo5", "", "a5_big", "BIGT", "BIGA"});
  all.push_back({"to7", "to7", "", "a5_big", "BIGT", "BIGA"});
  return all;
}

class MachineSave : public ::testing::TestWithParam<Save> {};

// --extract lists SAVE"T" as exactly the text of SAVE"A",A, and --tokenize of that text
// gives SAVE"T" again: its header and its payload, links included.
TEST_P(MachineSave, ListedIsItsTextAndTokenizedIsItsSave) {
  const Save& save = GetParam();
  const Bytes image = fixture(std::string(save.tape) + "_" + save.config + ".k7");
  const std::vector<TapeFile> files = files_of(image);
  ASSERT_EQ(files.size(), 2u);
  const TapeFile& machine = files[0].tokenized() ? files[0] : files[1];
  ASSERT_TRUE(machine.tokenized());
  Workdir dir;
  dir.write("M.k7", image);
  dir.make_dir("out");
  PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "M.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  const Bytes listing = dir.read("out/" + std::string(save.tokenized) + ".BAS");
  const Bytes text = dir.read("out/" + std::string(save.text) + ".BAS");
  EXPECT_TRUE(SameBytes(listing, text));

  const std::string name = std::string(save.tokenized) + ".BAS";
  dir.write(name, text);
  std::vector<std::string> args = {"--tokenize", "-m", save.model};
  if (*save.basic != '\0') args.push_back(std::string("--basic=") + save.basic);
  const std::string output = std::string(save.tokenized) + ".k7";
  args.insert(args.end(), {"-o", output, name});
  run = run_piped(dir, "", with_args(args));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<TapeFile> written = files_of(dir.read(output));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].record, machine.record);
  EXPECT_TRUE(SameBytes(bytes_of(written[0].payload), bytes_of(machine.payload)));
  // The Workdir has castool read the tokenized image.
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MachineSave, ::testing::ValuesIn(saves()),
                         [](const ::testing::TestParamInfo<Save>& info) {
                           return std::string(info.param.tape) + "_" + info.param.config;
                         });

// An MO image of one tokenized program P.BAS, its payload as it is.
Bytes tokenized_image(const Bytes& payload) {
  Bytes record = k7_header_record("P", "BAS");
  record[12] = record[13] = '\0';
  Bytes image = k7_block(0x00, record);
  for (std::size_t at = 0; at < payload.size(); at += 254)
    image += k7_block(0x01, payload.substr(at, 254));
  return image + k7_block(0xFF, "");
}

// 10 PRINT "A" / 20 GOTO 10 / 30 END as BASIC 1.0 of the MO5 stores it: lines at offsets 3,
// 13 and 23, each linked to the address of the next from $25A4; the end of program at 29.
const Bytes kProgram(
    "\xFF\x00\x1C"
    "\x25\xAE\x00\x0A\xAB\x20\x22\x41\x22\x00"
    "\x25\xB8\x00\x14\x87\xBB\x20\x31\x30\x00"
    "\x25\xBE\x00\x1E\x80\x00"
    "\x00\x00",
    31);
const Bytes kListing = "10 PRINT \"A\"\n20 GOTO 10\n30 END\n";

Bytes with_length(Bytes payload, int length) {
  payload[1] = static_cast<char>(length >> 8);
  payload[2] = static_cast<char>(length & 0xFF);
  return payload;
}

TEST(TokenizedProgram, TokenizedByHandAndListed) {
  Workdir dir;
  dir.write("P.BAS", kListing);
  PipeRun run = run_piped(dir, "", with_args({"--tokenize", "-v", "P.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_TRUE(SameBytes(dir.read("P.k7"), tokenized_image(kProgram)));
  dir.make_dir("out");
  run = run_piped(dir, "", with_args({"--extract", "-v", "-C", "out", "P.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("out/P.BAS"), extracted_lines(kListing));
  EXPECT_EQ(run.err, printed_lines("morvelan: out/P.BAS: tokenized, read as BASIC 1.0 (MO5, MO6)\n"
                                   "morvelan: P.k7: P.BAS extracted to out/P.BAS\n"));
  // --raw: the payload as stored.
  dir.make_dir("raw");
  run = run_piped(dir, "", with_args({"--extract", "--raw", "-C", "raw", "P.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(SameBytes(dir.read("raw/P.BAS"), kProgram));
}

// A token the BASIC lacks is listed as its escape, said once, and tokenized back as its byte.
TEST(TokenizedProgram, ATokenTheBasicLacksComesBack) {
  const Bytes payload("\xFF\x00\x08\x25\xAA\x00\x0A\x86\x00\x00\x00", 11);  // 10 LET on a TO
  Workdir dir;
  dir.write("P.k7", tokenized_image(payload));
  dir.make_dir("out");
  PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "P.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, printed_lines("morvelan: out/P.BAS: warning: line 10, offset 7: token 0x86 "
                                   "that this BASIC lacks, kept as \\x escapes\n"));
  EXPECT_EQ(dir.read("out/P.BAS"), extracted_lines("10 \\x86\n"));
  run = run_piped(dir, "", with_args({"--tokenize", "out/P.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<TapeFile> files = files_of(dir.read("out/P.k7"));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(SameBytes(bytes_of(files[0].payload), payload));
}

// Each hostile program is read as far as it is sound: the lines before the fault are
// written, the fault said with its place, status 1, nothing guessed.
TEST(TokenizedProgram, HostileProgramsAreReadAsFarAsTheyAreSound) {
  struct Case {
    const char* what;
    Bytes payload;
    Bytes listed;  // "": no file written
    Bytes error;   // after "morvelan: out/P.BAS: "
  };
  const Case cases[] = {
      {"a zero link before the end", kProgram.substr(0, 13) + Bytes(2, '\0') + kProgram.substr(15),
       "10 PRINT \"A\"\n",
       "after line 10, offset 13: a link of zero before the end: the machine would drop the "
       "rest (16 bytes)"},
      {"a length larger than the lines", with_length(kProgram, 0x1C + 4), kListing,
       "after line 30, offset 31: the payload ends before the length (32) says"},
      {"a length smaller than the lines", with_length(kProgram, 0x1C - 8),
       "10 PRINT \"A\"\n20 GOTO 10\n",
       "after line 20, offset 23: the lines go on past the length (20)"},
      {"a line without its 00", with_length(kProgram.substr(0, 22) + kProgram.substr(23), 0x1B),
       "10 PRINT \"A\"\n", "line 20, offset 13: the line has no 00 where its link says it ends"},
      {"a line number that goes down",
       kProgram.substr(0, 15) + Bytes("\x00\x05", 2) + kProgram.substr(17), "10 PRINT \"A\"\n",
       "line 5, offset 13: line number 5 is not above the line before's"},
      {"FF and a byte past the tables", kProgram.substr(0, 7) + "\xFF\xF0" + kProgram.substr(9), "",
       "line 10, offset 7: token 0xFF 0xF0 that no BASIC has"},
      {"a file cut in a line", kProgram.substr(0, 18), "10 PRINT \"A\"\n",
       "line 20, offset 13: the program is cut: the file ends inside a line"},
      {"a protected program", "\xFE" + kProgram.substr(1), "",
       "offset 0: protected program (0xFE): not extracted, nothing decrypts it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("P.k7", tokenized_image(c.payload));
    dir.make_dir("out");
    const PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "P.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines("morvelan: out/P.BAS: " + c.error + "\n"));
    if (c.listed.empty()) {
      EXPECT_EQ(dir.entries_of("out"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(dir.read("out/P.BAS"), extracted_lines(c.listed));
    }
  }
}

// -m and --basic name the BASIC a tokenized program is read as, over what its links say.
TEST(TokenizedProgram, AnExplicitBasicOverridesTheLinks) {
  Workdir dir;
  dir.write("M.k7", fixture("a1_to7.k7"));
  dir.make_dir("out");
  const PipeRun run = run_piped(
      dir, "", with_args({"--extract", "-v", "-m", "to8", "--basic=1.0", "-C", "out", "M.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_NE(
      run.err.find(printed_lines("morvelan: out/T.BAS: tokenized, read as BASIC 1.0 (TO8)\n")),
      Bytes::npos)
      << run.err;
}

// --list -v says the BASIC each tokenized program is read as, and -m with --basic choose it.
TEST(TokenizedProgram, ListSaysTheBasicWithVerbose) {
  struct Case {
    const char* tape;
    std::vector<std::string> args;
    Bytes err;
  };
  const Case cases[] = {
      {"a1_to8b512.k7",
       {"--list", "-v", "M.k7"},
       "morvelan: M.k7: T.BAS: tokenized, read as BASIC 512\n"},
      {"a3_probe_mo6b1.k7",
       {"--list", "-v", "M.k7"},
       "morvelan: M.k7: P.BAS: tokenized, read as BASIC 1.0 (MO5, MO6)\n"},
      {"a1_to7.k7",
       {"--list", "-v", "-m", "to8", "--basic=1.0", "M.k7"},
       "morvelan: M.k7: T.BAS: tokenized, read as BASIC 1.0 (TO8)\n"},
      {"a1_to7.k7", {"--list", "M.k7"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tape);
    Workdir dir;
    dir.write("M.k7", fixture(c.tape));
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.err, printed_lines(c.err));
  }
}

// The line checks apply to --tokenize, and what it alone cannot take is an error even
// without them; \xHH is a byte for --tokenize, and text otherwise (a warning).
TEST(TokenizedProgram, LinesAndEscapesWhenConverting) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Bytes listing;
    int status;
    Bytes err;
    Bytes image;  // "": none written
  };
  const Case cases[] = {
      {"a line without its number",
       {"--tokenize", "P.BAS"},
       "10 END\nPRINT\n",
       1,
       "morvelan: P.BAS:2: line without a line number\n",
       ""},
      {"the same without the checks",
       {"--tokenize", "--no-check", "P.BAS"},
       "10 END\nPRINT\n",
       1,
       "morvelan: P.BAS:2: line without a line number\n",
       ""},
      {"a line of nothing but its number deletes the line",
       {"--tokenize", "P.BAS"},
       "5 PRINT\n10 END\n5\n",
       0,
       "morvelan: P.BAS:3: warning: line number 5 used again; the machine keeps the later line\n",
       tokenized_image(Bytes("\xFF\x00\x08\x25\xAA\x00\x0A\x80\x00\x00\x00", 11))},
      {"an escape tokenized as its byte",
       {"--tokenize", "P.BAS"},
       "10 \\xE0\n",
       0,
       "",
       tokenized_image(Bytes("\xFF\x00\x08\x25\xAA\x00\x0A\xE0\x00\x00\x00", 11))},
      {"an escape written as text",
       {"P.BAS"},
       "10 \\xE0\n",
       0,
       "morvelan: P.BAS:1:4: warning: \\x escape written as its four characters (--tokenize "
       "reads it as one byte)\n",
       k7_image_of_text("P", "BAS", "10 \\xE0\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("P.BAS", c.listing);
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(c.status));
    EXPECT_EQ(run.err, printed_lines(c.err));
    if (c.image.empty()) {
      EXPECT_FALSE(dir.exists("P.k7"));
    } else {
      EXPECT_TRUE(SameBytes(dir.read("P.k7"), c.image));
    }
  }
}

TEST(TokenizedProgram, BasicAndTokenizeUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  const Case cases[] = {
      {{"--tokenize", "--basic=512", "A.BAS"}, "model mo5 has no BASIC 512 (see --basic)"},
      {{"--tokenize", "-m", "to8", "--basic=128", "A.BAS"},
       "model to8 has no BASIC 128 (see --basic)"},
      {{"--extract", "-m", "mo6", "--basic=512", "T.k7"},
       "model mo6 has no BASIC 512 (see --basic)"},
      {{"--tokenize", "--basic=2.0", "A.BAS"}, "unknown BASIC '2.0' (1.0, 128 or 512)"},
      {{"-m", "mo6", "--basic=1.0", "A.BAS"}, "option --basic works with --tokenize only"},
      {{"--list", "--tokenize", "T.k7"}, "option --tokenize cannot be used with --list"},
      {{"--raw", "-o", "T.k7", "A.BAS"}, "option --raw works with --data or --extract"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Workdir dir;
    dir.write("A.BAS", "10 END\n");
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, printed_lines("morvelan: " + Bytes(c.reason) + "\n" + kHint));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"A.BAS"});
  }
}

}  // namespace
}  // namespace morvelan_test
