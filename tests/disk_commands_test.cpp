// Disk images (.fd) on the command line, as a black box: the machines' own images listed
// and extracted, images made by -o compared with the machines', --add and --delete against
// the machine's image after KILL, and the errors that leave no image.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

constexpr std::size_t kSector = 256;
constexpr std::size_t kFace = 80 * 16 * kSector;

Bytes fixture(const std::string& name) {
  std::ifstream in(std::string(MORVELAN_SOURCE_DIR) + "/disk/fixtures/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Sector `sector` (from 1) of track `track` of a face.
Bytes sector_of(const Bytes& image, unsigned track, unsigned sector) {
  return image.substr((track * 16 + sector - 1) * kSector, kSector);
}

// What the DOS wrote, the label and the dates aside: the FAT and the directory without bytes
// 24-26 of each entry. (The bytes of a sector past a file's count are what the DOS's buffer
// held before: the files' bytes are compared by reading them back.)
Bytes structure(const Bytes& image) {
  Bytes out = sector_of(image, 20, 2);
  for (unsigned sector = 3; sector <= 16; ++sector) {
    Bytes directory = sector_of(image, 20, sector);
    for (std::size_t entry = 0; entry < kSector; entry += 32)
      directory.replace(entry + 24, 3, 3, '\0');
    out += directory;
  }
  return out;
}

const char kHeader[] =
    "FAMILY NAME     EXT TYPE    MODE             SIZE  BLOCKS STATE  ADDRESS         FILE\n";
// The four files the machines saved, the machine code loaded at F000 on the MO6 and E000 on
// the TO8.
Bytes four_files(const char* load) {
  return Bytes(
             "fd0    T        BAS basic   tokenized         163       1 sound  -               "
             "T.BAS\n"
             "fd0    X        BAS basic   text              193       1 sound  -               "
             "X.BAS\n"
             "fd0    M        BIN machine binary             26       1 sound  ") +
         load + "-" + Bytes(load).substr(0, 3) + "F @1234 M.BIN\n" +
         "fd0    D        DAT data    text               16       1 sound  -               D.DAT\n";
}
const char kBig[] =
    "fd0    BIG      BAS basic   tokenized       16970       9 sound  -               BIG.BAS\n";

TEST(DiskList, EachMachineImageAsTheDosSavedIt) {
  struct Case {
    const char* image;
    Bytes listing;
  };
  const Case cases[] = {
      {"b2_mo6b128_4files.fd", four_files("F000")},
      {"b2_to8b512_4files.fd", four_files("E000")},
      {"b3_mo6b128_5files.fd", four_files("F000") + kBig},
      {"b3_to8b512_5files.fd", four_files("E000") + kBig},
      {"b3_mo6b128_afterkill.fd",
       "fd0    T        BAS basic   tokenized         163       1 sound  -               T.BAS\n"
       "fd0    M        BIN machine binary             26       1 sound  F000-F00F @1234 M.BIN\n"
       "fd0    D        DAT data    text               16       1 sound  -               D.DAT\n" +
           Bytes(kBig)},
      {"b4_handmade_to8b512.fd",
       "fd0    HAND     BAS basic   text             2301       2 sound  -               "
       "HAND.BAS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    Workdir dir;
    dir.write("D.fd", fixture(c.image));
    const PipeRun run = run_piped(dir, "", with_args({"--list", "D.fd"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(run.out, printed_lines(kHeader + c.listing));
    EXPECT_EQ(run.err, "");
  }
}

TEST(DiskList, VerboseSaysTheLabelTheFreeSpaceAndTheDates) {
  Workdir dir;
  dir.write("D.fd", fixture("b2_to8b512_4files.fd"));
  const PipeRun run = run_piped(dir, "", with_args({"--list", "-v", "D.fd"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  // The TO8 wrote 1E 0C 1A: 30 December 2026.
  EXPECT_NE(run.err.find("D.fd: face 0: T.BAS dated 30/12/26"), Bytes::npos) << run.err;
  EXPECT_NE(run.err.find("blocks free"), Bytes::npos) << run.err;
}

TEST(DiskList, AnImageOfTheWrongSizeIsNoDisk) {
  Workdir dir;
  dir.write("D.fd", Bytes(1000, '\xE5'));
  const PipeRun run = run_piped(dir, "", with_args({"--list", "D.fd"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines(
                         "morvelan: D.fd: not a disk image: 1000 bytes, where a face is 327680\n"));
}

TEST(DiskList, AHostileChainIsNamedWithItsFileTrackAndSector) {
  Bytes image = fixture("b3_to8b512_5files.fd");
  // BIG.BAS's chain (42 onwards): block 43 made to point back to 42.
  const std::size_t fat = (20 * 16 + 1) * kSector;
  image[fat + 1 + 43] = 42;
  Workdir dir;
  dir.write("D.fd", image);
  const PipeRun run = run_piped(dir, "", with_args({"--list", "D.fd"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_NE(run.err.find("morvelan: D.fd: face 0, BIG.BAS, track "), Bytes::npos) << run.err;
  EXPECT_NE(run.err.find("comes back to block 42"), Bytes::npos) << run.err;
  // The other files are still read; BIG.BAS shows as broken.
  EXPECT_NE(run.out.find("X.BAS"), Bytes::npos);
  EXPECT_NE(run.out.find(" broken -               BIG.BAS"), Bytes::npos) << run.out;
}

TEST(DiskExtract, TheFilesComeBackAsSaved) {
  Workdir dir;
  dir.write("D.fd", fixture("b2_to8b512_4files.fd"));
  dir.make_dir("out");
  const PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "D.fd"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  // A data file in text mode: its CR LF line ends as --extract writes text.
  EXPECT_EQ(dir.read("out/D.DAT"), extracted_lines("HELLO 12 \nWORLD\n"));
  EXPECT_EQ(dir.read("out/X.BAS").rfind(extracted_lines("10 REM Hello world\n20 "), 0), 0u);
  EXPECT_EQ(dir.read("out/M.BIN").size(), 26u);
  // The tokenized program as its listing: the text of the same program saved as text.
  EXPECT_EQ(dir.read("out/T.BAS"), dir.read("out/X.BAS"));
}

// MO blocks framed plainly, for a tape of the disk's files.
Bytes mo_block(int kind, const Bytes& payload) {
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  Bytes block(16, '\x01');
  block += "\x3C\x5A";
  block += static_cast<char>(kind);
  block += static_cast<char>((payload.size() + 2) & 0xFF);
  block += payload;
  block += static_cast<char>((256 - sum % 256) % 256);
  return block;
}

// TO blocks framed plainly: the checksum sums the kind and length byte too.
Bytes to_block(int kind, const Bytes& payload) {
  unsigned sum = static_cast<unsigned>(kind) + static_cast<unsigned>(payload.size());
  for (char c : payload) sum += static_cast<unsigned char>(c);
  Bytes block(10, '\xFF');
  block += "\x01\x3C";
  block += static_cast<char>(kind);
  block += static_cast<char>(payload.size() & 0xFF);
  block += payload;
  block += static_cast<char>(sum % 256);
  return block;
}

// A file on a tape of the family of `model`: the disk's machine, whose tokenized programs
// and machine code are that family's.
Bytes file_on_tape(const std::string& model, const Bytes& name_ext, int type, int mode,
                   const Bytes& content) {
  const bool to = model.rfind("to", 0) == 0;
  Bytes header = name_ext;
  header.resize(11, ' ');
  header += static_cast<char>(type);
  header += static_cast<char>(mode);
  header += static_cast<char>(mode);
  if (to) header.resize(20, '\0');
  const auto block = to ? to_block : mo_block;
  const std::size_t full = to ? 255 : 254;
  Bytes tape = block(0, header);
  for (std::size_t at = 0; at < content.size(); at += full)
    tape += block(1, content.substr(at, full));
  return tape + block(0xFF, "");
}

// Text as the tape holds it: CR line ends, and a program's leading CR.
Bytes tape_text(Bytes text, bool program) {
  for (char& c : text) c = c == '\n' ? '\r' : c;
  return program ? "\r" + text : text;
}

TEST(DiskWrite, AnImageOfTheSameFilesHasTheMachinesStructure) {
  struct Case {
    const char* model;
    const char* image;
  };
  for (const Case& c : {Case{"to8", "b2_to8b512_4files.fd"}, Case{"mo6", "b2_mo6b128_4files.fd"}}) {
    SCOPED_TRACE(c.image);
    Workdir dir;
    const Bytes machine = fixture(c.image);
    dir.write("M.fd", machine);
    dir.make_dir("out");
    // Every byte as the machine wrote it (X.BAS holds a character beyond ASCII), and the
    // tokenized program's payload as stored.
    ASSERT_EQ(
        run_piped(dir, "", with_args({"--extract", "--charset=raw", "--lf", "-C", "out", "M.fd"}))
            .status,
        ExitStatus::code(0));
    dir.make_dir("raw");
    ASSERT_EQ(run_piped(dir, "", with_args({"--extract", "--raw", "-C", "raw", "M.fd"})).status,
              ExitStatus::code(0));
    // The same four files on a tape, in the order saved.
    const Bytes tape =
        file_on_tape(c.model, "T       BAS", 0, 0, dir.read("raw/T.BAS")) +
        file_on_tape(c.model, "X       BAS", 0, 0xFF, tape_text(dir.read("out/X.BAS"), true)) +
        file_on_tape(c.model, "M       BIN", 2, 0, dir.read("out/M.BIN")) +
        file_on_tape(c.model, "D       DAT", 1, 0xFF, tape_text(dir.read("out/D.DAT"), false));
    dir.write("F.k7", tape);
    const PipeRun run = run_piped(dir, "", with_args({"-m", c.model, "-o", "NEW.fd", "F.k7"}));
    ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
    const Bytes made = dir.read("NEW.fd");
    ASSERT_EQ(made.size(), kFace);
    EXPECT_TRUE(structure(made) == structure(machine));
    EXPECT_EQ(sector_of(made, 20, 1).substr(0, 8), "NEW     ");
    // Read back the same.
    const PipeRun list = run_piped(dir, "", with_args({"--list", "NEW.fd"}));
    EXPECT_EQ(list.out,
              printed_lines(kHeader + four_files(c.model == std::string("to8") ? "E000" : "F000")));
    dir.make_dir("back");
    ASSERT_EQ(run_piped(dir, "",
                        with_args({"--extract", "--charset=raw", "--lf", "-C", "back", "NEW.fd"}))
                  .status,
              ExitStatus::code(0));
    for (const char* name : {"T.BAS", "X.BAS", "M.BIN", "D.DAT"})
      EXPECT_EQ(dir.read(std::string("back/") + name), dir.read(std::string("out/") + name));
  }
}

TEST(DiskWrite, DeleteIsKillAndAddPutsTheFileBack) {
  for (const char* dos : {"to8b512", "mo6b128"}) {
    SCOPED_TRACE(dos);
    Workdir dir;
    dir.write("D.fd", fixture(std::string("b3_") + dos + "_5files.fd"), 0640);
    PipeRun run = run_piped(dir, "", with_args({"--delete=D.fd", "x.bas"}));
    ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_TRUE(dir.read("D.fd") == fixture(std::string("b3_") + dos + "_afterkill.fd"));
    if (native_program()) {  // Windows has no file modes to keep
      EXPECT_EQ(dir.mode("D.fd"), 0640u);
    }
    run = run_piped(dir, "", with_args({"--delete=D.fd", "X.BAS"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines("morvelan: D.fd: X.BAS: no such file on face 0\n"
                                     "morvelan: D.fd: not changed, since a NAME is not on it\n"));
    dir.write("X.BAS", "10 PRINT 1\n", 0600);
    run = run_piped(dir, "", with_args({"--add=D.fd", "X.BAS"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    if (native_program()) {
      EXPECT_EQ(dir.mode("D.fd"), 0600u);  // no more readable than the FILE added
    }
    run = run_piped(dir, "", with_args({"--add=D.fd", "X.BAS"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err,
              printed_lines("morvelan: X.BAS: X.BAS is already on D.fd (use -f to replace it)\n"
                            "morvelan: D.fd: not changed, since a FILE failed\n"));
    run = run_piped(dir, "", with_args({"-f", "--add=D.fd", "X.BAS"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  }
}

TEST(DiskWrite, ErrorsLeaveNoImage) {
  Workdir dir;
  dir.make_dir("a");
  dir.make_dir("b");
  dir.write("a/P.BAS", "10 END\n");
  dir.write("b/P.BAS", "20 END\n");
  Bytes big;
  for (int line = 1; big.size() < 170000; ++line)
    big += std::to_string(line) + " REM " + Bytes(200, 'A') + "\n";
  dir.write("BIG.BAS", big);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    Bytes errors;
  };
  const Case cases[] = {
      {"two FILEs of one name",
       {"-o", "N.fd", "a/P.BAS", "b/P.BAS"},
       "morvelan: b/P.BAS: P.BAS: a file of this name comes from a/P.BAS too\n"
       "morvelan: N.fd: not written, since a FILE failed\n"},
      {"a full disk (the MO6's 80 blocks)",
       {"-o", "N.fd", "BIG.BAS"},
       "does not fit on N.fd: it takes "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_NE(run.err.find(printed_lines(c.errors)), Bytes::npos) << run.err;
    EXPECT_FALSE(dir.exists("N.fd"));
  }
  // The TO8's DOS has 160 blocks: the same file fits.
  EXPECT_EQ(run_piped(dir, "", with_args({"-m", "to8", "-o", "N.fd", "BIG.BAS"})).status,
            ExitStatus::code(0));
}

TEST(DiskWrite, AFullDirectory) {
  Workdir dir;
  // The TO8's DOS: room for more one-block files than the directory holds.
  std::vector<std::string> args = {"-m", "to8", "-o", "N.fd"};
  for (int at = 0; at < 113; ++at) {
    const std::string name = "F" + std::to_string(at) + ".BAS";
    dir.write(name, "10 END\n");
    args.push_back(name);
  }
  const PipeRun run = run_piped(dir, "", with_args(args));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err,
            printed_lines("morvelan: F112.BAS: F112.BAS: the directory of N.fd is full "
                          "(112 files)\nmorvelan: N.fd: not written, since a FILE failed\n"));
  EXPECT_FALSE(dir.exists("N.fd"));
}

TEST(DiskWrite, ReplacingAnImageThatHoldsFilesNeedsForce) {
  Workdir dir;
  dir.write("D.fd", fixture("b2_to8b512_4files.fd"));
  dir.write("P.BAS", "10 END\n");
  PipeRun run = run_piped(dir, "", with_args({"-o", "D.fd", "P.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines("morvelan: D.fd: holds files: not replaced without -f "
                                   "(--add puts files on it)\n"));
  EXPECT_TRUE(dir.read("D.fd") == fixture("b2_to8b512_4files.fd"));
  run = run_piped(dir, "", with_args({"-f", "-o", "D.fd", "P.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  // -f where nothing is replaced is a usage error.
  run = run_piped(dir, "", with_args({"-f", "--list", "D.fd"}));
  EXPECT_EQ(run.status, ExitStatus::code(2));
  run = run_piped(dir, "", with_args({"--label=X", "-o", "T.k7", "P.BAS"}));
  EXPECT_EQ(run.status, ExitStatus::code(2));
}

TEST(DiskWrite, TapeToDiskAndBack) {
  Workdir dir;
  const Bytes tape = fixture("a1_to8b512.k7");
  dir.write("T.k7", tape);
  ASSERT_EQ(run_piped(dir, "", with_args({"-m", "to8", "-o", "D.fd", "T.k7"})).status,
            ExitStatus::code(0));
  dir.make_dir("from_tape");
  dir.make_dir("from_disk");
  ASSERT_EQ(run_piped(dir, "", with_args({"--extract", "-C", "from_tape", "T.k7"})).status,
            ExitStatus::code(0));
  ASSERT_EQ(run_piped(dir, "", with_args({"--extract", "-C", "from_disk", "D.fd"})).status,
            ExitStatus::code(0));
  for (const char* name : {"T.BAS", "A.BAS"})
    EXPECT_EQ(dir.read(std::string("from_disk/") + name),
              dir.read(std::string("from_tape/") + name));
}

}  // namespace
}  // namespace morvelan_test
