// Every kind of file the machines keep, at the command line: machine code (the chunked form,
// a bare binary with --load and --exec), data files, tapes made of tapes, and --only. The
// images expected are built here byte by byte; the machines' own saves are fixtures.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk/disk_reader.h"
#include "harness/harness.h"

namespace morvelan_test {
namespace {

// Runs the morvelan command line on small files in a scratch directory and compares exit status,
// messages and written files with expectations assembled in memory. A test builds content with
// chunk() and end_chunk() or takes it from a fixture, frames it with file_of(), writes inputs into
// a Workdir, calls run_piped() and reads the results back. Fam selects the framing, since the two
// families differ in block size and header length. Workdirs are local to a test or to one pass of
// its loop, so cases share no files, but later runs within one Workdir often use what earlier ones
// wrote.
enum class Fam { mo, to };

// The 14 bytes of a header: NAME padded to 8, EXT to 3, type, mode twice.
Bytes header(const std::string& name, const std::string& ext, int type, int mode) {
  Bytes record = name;
  // resize() both pads and cuts, so the extension begins at offset 8 and the type at offset 11
  // whatever the lengths given: "A" with "BAS" becomes A, seven spaces, BAS. A name longer than 8
  // would be shortened here without notice.
  record.resize(8, ' ');
  record += ext;
  record.resize(11, ' ');
  record += static_cast<char>(type);
  record += static_cast<char>(mode);
  record += static_cast<char>(mode);
  return record;
}

// One file as this program frames it: full data blocks of the family's size.
Bytes file_of(Fam family, const std::string& name, const std::string& ext, int type, int mode,
              const Bytes& content) {
  const bool mo = family == Fam::mo;
  // The largest payload of a data block. The last block holds what remains, so 300 bytes need two
  // data blocks in either family: 254 + 46 for MO, 255 + 45 for TO.
  const std::size_t full = mo ? 254 : 255;
  const Bytes record = header(name, ext, type, mode);
  // A TO header carries six zero bytes after the 14-byte record, 20 in all, while an MO header
  // carries the record alone. Bytes(6, '\0') gives the count explicitly because a literal of zeros
  // would be taken as an empty string.
  Bytes tape = mo ? k7_block(0, record) : to_block(0, record + Bytes(6, '\0'));
  // Empty content adds no data block, which leaves just the header and the end block. Content of 1
  // to 254 bytes gives an MO file of three blocks, the count that the --list expectations below
  // rely on.
  for (std::size_t at = 0; at < content.size(); at += full)
    tape += mo ? k7_block(1, content.substr(at, full)) : to_block(1, content.substr(at, full));
  tape += mo ? k7_block(0xFF, "") : to_block(0xFF, "");
  return tape;
}

// The header's type byte. It does not tell a tokenized program from a text one: both are kBasic,
// and the mode byte separates them, kBinary for tokenized and kText for text.
constexpr int kBasic = 0x00, kData = 0x01, kMachine = 0x02;
constexpr int kBinary = 0x00, kText = 0xFF;

// Machine code in the chunked form, chunk by chunk.
Bytes chunk(unsigned address, const Bytes& bytes) {
  Bytes out;
  // Appended as a char: the string literal "\0" would be read as an empty C string and add
  // nothing.
  out += '\0';
  out += static_cast<char>(bytes.size() >> 8);
  out += static_cast<char>(bytes.size() & 0xFF);
  out += static_cast<char>(address >> 8);
  out += static_cast<char>(address & 0xFF);
  return out + bytes;
}
Bytes end_chunk(unsigned start) {
  // The length 3 is needed because the literal contains zero bytes; without it the string would
  // stop after FF. The two zeros stand where a chunk has its length, and the start address follows
  // where a chunk has its load address.
  Bytes out("\xFF\x00\x00", 3);
  out += static_cast<char>(start >> 8);
  out += static_cast<char>(start & 0xFF);
  return out;
}

// What SAVEM"M",&H6000,&H600F,&H6000 writes on a MO5.
Bytes savem() {
  // Sixteen distinct bytes, 80 to 8F, so that a shifted or lost byte shows in a comparison. With 5
  // bytes of chunk header and 5 of end chunk the result is 26 bytes long, which is the offset
  // expected in the test of trailing bytes.
  Bytes code;
  for (int i = 0; i < 16; ++i) code += static_cast<char>(0x80 + i);
  return chunk(0x6000, code) + end_chunk(0x6000);
}

Bytes fixture(const std::string& path) {
  // Binary mode keeps CR, LF and 1A bytes unchanged on platforms that translate text files.
  std::ifstream in(std::string(MORVELAN_SOURCE_DIR) + "/" + path, std::ios::binary);
  // A function that returns a value cannot use ASSERT_TRUE, so an unreadable fixture is recorded
  // as a failure and the caller goes on with empty bytes.
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A file of a disk fixture as the machine's DOS stored it, read with the disk library.
Bytes disk_file(const std::string& image_path, const std::string& name) {
  // The image has to stay alive to the end of the function, because the pointer below refers to
  // its storage. The content returned is a copy and does not depend on it.
  const Bytes image = fixture(image_path);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  const morvelan::disk::ImageListing listing = morvelan::disk::list_image(bytes, image.size());
  // Searches the first face alone and returns the first entry that matches. An image listed
  // without faces makes at(0) throw, which ends the test as a failure.
  for (const morvelan::disk::DiskEntry& entry : listing.faces.at(0).entries) {
    std::string shown(entry.name_text());
    // Drops the padding after the name, so that "M" matches an entry padded with spaces. For a
    // name of spaces alone find_last_not_of() returns npos, npos + 1 wraps to 0 and the whole
    // string is erased.
    shown.erase(shown.find_last_not_of(' ') + 1);
    if (shown != name) continue;
    const std::vector<std::uint8_t> content =
        morvelan::disk::read_file(morvelan::disk::FaceView::of_image(bytes, 0), entry);
    return Bytes(content.begin(), content.end());
  }
  ADD_FAILURE() << name << " is not on " << image_path;
  return {};
}

const char kListHeader[] =
    "FAMILY NAME     EXT TYPE    MODE             SIZE  BLOCKS STATE  ADDRESS         FILE\n";

// ---------------------------------------------------------------------------------------
// Machine code in.

TEST(MachineCodeIn, ChunkedFilesAreRecognisedAndCarriedAsTheyStand) {
  struct Case {
    const char* what;
    Bytes code;
    const char* address;  // as --list shows it
  };
  // The range listed runs from the lowest to the highest byte loaded, whatever the order of the
  // chunks: 2 bytes at 3000 and 300 at 2000 give 2000-3001. An empty chunk loads nothing, so the
  // one at 9000 leaves the range at 4000-4000. The number after @ comes from the end chunk.
  const Case cases[] = {
      {"one chunk (SAVEM's)", savem(), "6000-600F @6000"},
      {"several chunks",
       chunk(0x3000, "\x01\x02") + chunk(0x2000, Bytes(300, 'x')) + end_chunk(0x2010),
       "2000-3001 @2010"},
      {"a chunk of 0 bytes", chunk(0x9000, "") + chunk(0x4000, "A") + end_chunk(0x4000),
       "4000-4000 @4000"},
      {"the largest address", chunk(0xFFFF, "\x39") + end_chunk(0xFFFF), "FFFF-FFFF @FFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("CODE.BIN", c.code);
    // --binary alone says what the content shows already.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"CODE.BIN"}, {"--binary", "CODE.BIN"}}) {
      const PipeRun run = run_piped(dir, "", with_args(args));
      ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
      EXPECT_EQ(run.err, "");
      // No -m is given, and the image expected is an MO one. The content must be the input
      // unchanged, with the chunks neither merged nor sorted.
      EXPECT_EQ(dir.read("CODE.k7"), file_of(Fam::mo, "CODE", "BIN", kMachine, kBinary, c.code));
    }
    const PipeRun list = run_piped(dir, "", with_args({"--list", "CODE.k7"}));
    EXPECT_EQ(list.status, ExitStatus::code(0)) << list.err;
    std::string size = std::to_string(c.code.size());
    // Right-aligns the size in a column 11 wide, so 26 gets nine spaces in front. The block count
    // in the row follows from the same size: the case of several chunks has 7 + 305 + 5 = 317
    // bytes, hence two data blocks and four blocks in all.
    size.insert(0, 11 - size.size(), ' ');
    EXPECT_EQ(list.out,
              printed_lines(Bytes(kListHeader) + "MO     CODE     BIN machine binary    " + size +
                            "       " + (c.code.size() > 254 ? "4" : "3") + " sound  " + c.address +
                            " CODE.BIN\n"));
  }
}

TEST(MachineCodeIn, BinaryWithoutLoadNeedsTheChunkedForm) {
  struct Case {
    const char* what;
    Bytes code;
    const char* reason;
  };
  // Each input breaks one rule of the form, and the message must say where. In the first, cutting
  // 7 bytes to 6 leaves a full 5-byte chunk header that promises 2 bytes, with 1 present. In the
  // address case the second byte would land at 10000.
  const Case cases[] = {
      {"a length past the file", chunk(0x6000, "AB").substr(0, 6),
       "chunk 1 at offset 0 holds 2 bytes for 6000, and the file ends after 1 of them"},
      {"no end chunk", chunk(0x6000, "AB"),
       "no end chunk (FF 00 00 and the start) after its 1 chunk"},
      {"bytes after the end chunk", savem() + "\x1A\x1A",
       "2 bytes after the end chunk, at offset 26"},
      {"a chunk past FFFF", chunk(0xFFFF, "AB") + end_chunk(0xFFFF),
       "chunk 1 at offset 0: 2 bytes from FFFF go past FFFF"},
      {"a text", "10 PRINT\n",
       "chunk 1 at offset 0 starts with 0x31, neither 00 (bytes) nor FF "
       "(the end)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("CODE.BIN", c.code);
    const PipeRun run = run_piped(dir, "", with_args({"--binary", "CODE.BIN"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines(Bytes("morvelan: CODE.BIN: not machine code in the chunked "
                                           "form: ") +
                                     c.reason + " (for a bare binary, give --load=ADDR)\n"));
    // The input must be the sole file left: a refused file may not leave an empty or partial image
    // behind.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"CODE.BIN"});
  }
}

TEST(MachineCodeIn, LoadAndExecAddressesAtTheCommandLine) {
  const Bytes code = "\x86\x41\x39";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    Bytes expected;  // the image's content, or the message
  };
  const Bytes at_6000 = chunk(0x6000, code) + end_chunk(0x6000);
  // Status 1 is for a file that cannot be converted, status 2 for a command line that is refused.
  // Without --exec the start is the load address. The limit is on the last byte: 3 bytes at FFFD
  // end exactly at FFFF and are accepted, while at FFFE the third would land at 10000.
  const Case cases[] = {
      {"plain hexadecimal", {"--load=6000"}, 0, at_6000},
      {"0x", {"--load=0x6000"}, 0, at_6000},
      {"$", {"--load=$6000"}, 0, at_6000},
      {"&H and --binary", {"--binary", "--load=&H6000"}, 0, at_6000},
      {"--exec, either case",
       {"--load", "&ha000", "--exec", "0XA002"},
       0,
       chunk(0xA000, code) + end_chunk(0xA002)},
      {"the top of memory", {"--load=FFFD"}, 0, chunk(0xFFFD, code) + end_chunk(0xFFFD)},
      {"past FFFF",
       {"--load=FFFE"},
       1,
       "morvelan: CODE.BIN: 3 bytes loaded at FFFE would go past FFFF\n"},
      {"out of range",
       {"--load=10000"},
       2,
       "morvelan: invalid address '10000' for --load (hexadecimal, 0000 to FFFF: 6000, 0x6000, "
       "$6000, &H6000)\n"},
      {"decimal is no address",
       {"--load=6000", "--exec=#24576"},
       2,
       "morvelan: invalid address '#24576' for --exec (hexadecimal, 0000 to FFFF: 6000, 0x6000, "
       "$6000, &H6000)\n"},
      {"a prefix alone",
       {"--load=0x"},
       2,
       "morvelan: invalid address '0x' for --load (hexadecimal, 0000 to FFFF: 6000, 0x6000, "
       "$6000, &H6000)\n"},
      {"--exec without --load",
       {"--exec=6000"},
       2,
       "morvelan: option --exec needs --load (a bare binary's address)\n"},
      {"--binary with --data",
       {"--binary", "--data"},
       2,
       "morvelan: options --binary and --data cannot be used together\n"},
      {"--load with --list",
       {"--list", "--load=6000"},
       2,
       "morvelan: option --load cannot be used with --list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("CODE.BIN", code);
    std::vector<std::string> args = c.args;
    args.push_back("CODE.BIN");
    const PipeRun run = run_piped(dir, "", with_args(args));
    EXPECT_EQ(run.status, ExitStatus::code(c.status)) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(dir.read("CODE.k7"),
                file_of(Fam::mo, "CODE", "BIN", kMachine, kBinary, c.expected));
    } else {
      // Compares the first line of stderr, so text printed after the message does not matter. If
      // stderr has no newline, npos + 1 wraps to 0, the substring is empty and the comparison
      // fails as it should.
      EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), printed_lines(c.expected));
      EXPECT_EQ(dir.entries(), std::vector<std::string>{"CODE.BIN"});
    }
  }
}

// A bare binary of more than 64 KiB cannot be; one of 70000 bytes from 0 goes past FFFF, and
// one that fills memory takes two chunks.
TEST(MachineCodeIn, ABinaryThatFillsMemoryTakesTwoChunks) {
  Bytes code;
  // Since 13 is odd, the low byte of i * 13 takes all 256 values before it repeats, so
  // neighbouring bytes differ and a byte lost or doubled where the chunks meet would show.
  for (std::size_t i = 0; i < 0x10000; ++i) code += static_cast<char>(i * 13);
  Workdir dir;
  dir.write("ALL.BIN", code);
  const PipeRun run = run_piped(dir, "", with_args({"-m", "to8", "--load=0", "ALL.BIN"}));
  ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
  // A 16-bit length cannot express 10000 bytes, so the first chunk takes FFFF bytes from address 0
  // and the second takes the last byte, at FFFF. The content is then 65551 bytes: 257 full TO
  // blocks of 255 and one of 16.
  EXPECT_EQ(dir.read("ALL.k7"),
            file_of(Fam::to, "ALL", "BIN", kMachine, kBinary,
                    chunk(0x0000, code.substr(0, 0xFFFF)) + chunk(0xFFFF, code.substr(0xFFFF)) +
                        end_chunk(0x0000)));
}

// --binary → --extract → --binary, on both families: the extracted file is the chunked form,
// which a conversion recognises again into the same image.
TEST(MachineCodeIn, BinaryThenExtractThenConvertGivesTheSameImage) {
  for (const char* model : {"mo5", "to770"}) {
    SCOPED_TRACE(model);
    Workdir dir;
    dir.make_dir("out");
    // 600 bytes are 258 in hexadecimal, so a load at 2000 ends at 2257, as the -v message says.
    // The content also spans three data blocks, which makes extraction join blocks.
    dir.write("CODE.BIN", Bytes(600, '\x12'));
    ASSERT_EQ(
        run_piped(dir, "", with_args({"-m", model, "--load=$2000", "--exec=2010", "CODE.BIN"}))
            .status,
        ExitStatus::code(0));
    const PipeRun extract =
        run_piped(dir, "", with_args({"--extract", "-v", "-C", "out", "CODE.k7"}));
    EXPECT_EQ(extract.status, ExitStatus::code(0)) << extract.err;
    EXPECT_EQ(extract.err, printed_lines("morvelan: CODE.k7: CODE.BIN extracted to out/CODE.BIN "
                                         "(machine code, 2000-2257 @2010)\n"));
    EXPECT_EQ(dir.read("out/CODE.BIN"), chunk(0x2000, Bytes(600, '\x12')) + end_chunk(0x2010));
    // No --load is given this time, because the extracted file already carries its addresses. The
    // new image is written beside its source, in out, under the same name, so the two headers
    // agree and whole images can be compared.
    const PipeRun again = run_piped(dir, "", with_args({"-m", model, "out/CODE.BIN"}));
    EXPECT_EQ(again.status, ExitStatus::code(0)) << again.err;
    EXPECT_EQ(dir.read("out/CODE.k7"), dir.read("CODE.k7"));
  }
}

// ---------------------------------------------------------------------------------------
// Data files.

TEST(DataFiles, TextAsAListingWithoutItsLineChecksAndBytesAsTheyStand) {
  Workdir dir;
  dir.make_dir("out");
  // No line number, accents: a data file's text, converted as a listing is.
  dir.write("SCORES.TXT", "DATA\n 42\nété\n");
  PipeRun run = run_piped(dir, "", with_args({"--data", "SCORES.TXT"}));
  ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
  const Bytes image = dir.read("SCORES.k7");
  // Line ends become CR, and each é becomes the three bytes 16 42 65. The letter e is written \x65
  // because a hexadecimal escape takes all the hex digits that follow: "\x42e" would be read as
  // one number.
  EXPECT_EQ(image, file_of(Fam::mo, "SCORES", "TXT", kData, kText,
                           "DATA\r 42\r\x16\x42\x65t\x16\x42\x65\r"));
  // Back as text, and into the same image again.
  run = run_piped(dir, "", with_args({"--extract", "-C", "out", "SCORES.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("out/SCORES.TXT"), extracted_lines("DATA\n 42\nété\n"));
  run = run_piped(dir, "", with_args({"--data", "out/SCORES.TXT"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("out/SCORES.k7"), image);

  // Bytes: mode 00, carried as they stand, back as they stand.
  const Bytes bytes("\x00\x0D\x0A\xFF\x1A", 5);
  // The content mixes 00, CR, LF, FF and 1A, which conversion as text could alter or stop at. Only
  // a copy that looks at none of them returns all five.
  dir.write("RAW.DAT", bytes);
  run = run_piped(dir, "", with_args({"--data", "--raw", "RAW.DAT"}));
  ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("RAW.k7"), file_of(Fam::mo, "RAW", "DAT", kData, kBinary, bytes));
  run = run_piped(dir, "", with_args({"--list", "RAW.k7"}));
  EXPECT_EQ(run.out, printed_lines(Bytes(kListHeader) +
                                   "MO     RAW      DAT data    binary              5       3 "
                                   "sound  -               RAW.DAT\n"));
  // --raw is not repeated here: the mode 00 stored in the header is enough for extraction to leave
  // the bytes alone, whereas SCORES, stored with mode FF, had its CRs turned back into line ends.
  run = run_piped(dir, "", with_args({"--extract", "-C", "out", "RAW.k7"}));
  EXPECT_EQ(dir.read("out/RAW.DAT"), bytes);

  // --raw alone writes nothing of its own.
  run = run_piped(dir, "", with_args({"--raw", "RAW.DAT"}));
  EXPECT_EQ(run.status, ExitStatus::code(2));
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            printed_lines("morvelan: option --raw works with --data or --extract\n"));
}

TEST(DataFiles, ExtractRawWritesEveryPayloadAsStored) {
  Workdir dir;
  dir.make_dir("out");
  // Both files are stored with mode FF, so extraction would normally rewrite their line ends. The
  // CRs that survive below show that --raw overrides the mode, for a data file and for a program
  // alike.
  dir.write("T.k7", file_of(Fam::to, "D", "DAT", kData, kText, "DATA\r 42\r") +
                        file_of(Fam::to, "A", "BAS", kBasic, kText, "10 END\r"));
  const PipeRun run = run_piped(dir, "", with_args({"--extract", "--raw", "-C", "out", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out/D.DAT"), "DATA\r 42\r");
  EXPECT_EQ(dir.read("out/A.BAS"), "10 END\r");
}

// ---------------------------------------------------------------------------------------
// The machines' own files.

// Each machine's tape of a tokenized and a text program, copied onto a new tape: the same
// bytes, the same listing; one of its files taken alone: the same bytes as on the tape.
TEST(MachineFiles, TheMachinesTapesAreCopiedIntoTheSameBytes) {
  struct Case {
    const char* fixture;
    const char* model;
  };
  for (const Case& c :
       {Case{"tests/fixtures/a1_mo5.k7", "mo5"}, Case{"disk/fixtures/a1_mo6b128.k7", "mo6"},
        Case{"tests/fixtures/a1_to7.k7", "to7"}, Case{"disk/fixtures/a1_to8b512.k7", "to8"}}) {
    SCOPED_TRACE(c.fixture);
    const Bytes tape = fixture(c.fixture);
    Workdir dir;
    dir.make_dir("out");
    dir.write("SAVED.k7", tape);
    dir.expect_tape("COPY.k7");
    PipeRun run = run_piped(dir, "", with_args({"-o", "COPY.k7", "SAVED.k7"}));
    ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(dir.read("COPY.k7"), tape);
    run = run_piped(dir, "", with_args({"--list", "SAVED.k7"}));
    // The first letter of the model is enough to tell the families apart: mo5 and mo6 are listed
    // as MO, to7 and to8 as TO.
    const Bytes family = c.model[0] == 'm' ? "MO" : "TO";
    EXPECT_EQ(run.out, printed_lines(Bytes(kListHeader) + family +
                                     "     T        BAS basic   tokenized         163       3 "
                                     "sound  -               T.BAS\n" +
                                     family +
                                     "     A        BAS basic   text              193       3 "
                                     "sound  -               A.BAS\n"));
    run = run_piped(dir, "", with_args({"-m", c.model, "-o", "A.k7", "--only=A", "SAVED.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    const Bytes only = dir.read("A.k7");
    // Must hold before the next line: if the single file were longer than the tape, the unsigned
    // subtraction would wrap and substr() would throw. Being shorter also shows that T was left
    // out.
    ASSERT_LT(only.size(), tape.size());
    // A is the last file of the tape, so its blocks, leader included, must be exactly the tail of
    // the tape.
    EXPECT_EQ(tape.substr(tape.size() - only.size()), only);
  }
}

// SAVEM's file and a data file as the machines' DOS keeps them on a disk: their bytes, read
// from the disk fixture, are recognised, listed, and extracted back byte for byte.
TEST(MachineFiles, TheMachinesMachineCodeAndDataFiles) {
  for (const char* disk :
       {"disk/fixtures/b2_mo6b128_4files.fd", "disk/fixtures/b2_to8b512_4files.fd"}) {
    SCOPED_TRACE(disk);
    const Bytes code = disk_file(disk, "M");
    const Bytes data = disk_file(disk, "D");
    Workdir dir;
    dir.make_dir("out");
    dir.write("M.BIN", code);
    dir.write("D.DAT", data);
    PipeRun run = run_piped(dir, "", with_args({"M.BIN"}));
    ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
    // Machine code is recognised from its content, but a data file has to be declared with --data.
    // --raw stores it with mode 00, so the extraction below returns its bytes unconverted.
    run = run_piped(dir, "", with_args({"--data", "--raw", "D.DAT"}));
    ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
    run = run_piped(dir, "", with_args({"--list", "M.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_NE(run.out.find("machine binary"), Bytes::npos) << run.out;
    EXPECT_NE(run.out.find(printed_lines(" @1234 M.BIN\n")), Bytes::npos) << run.out;
    run = run_piped(dir, "", with_args({"--extract", "-C", "out", "M.k7", "D.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(dir.read("out/M.BIN"), code);
    EXPECT_EQ(dir.read("out/D.DAT"), data);
  }
}

// ---------------------------------------------------------------------------------------
// Tapes from tapes, and --only.

TEST(TapesFromTapes, ATapeOfTwoTapesAndAListingIsReadBackFileByFile) {
  const Bytes one = file_of(Fam::mo, "ONE", "BAS", kBasic, kText, "10 PRINT 1\r");
  const Bytes code = file_of(Fam::mo, "CODE", "BIN", kMachine, kBinary, savem());
  // 300 bytes exceed one MO block and contain no CR. This file therefore takes four blocks, and
  // its extracted text gains the final line end that the stored text lacks.
  const Bytes scores = file_of(Fam::mo, "SCORES", "DAT", kData, kText, Bytes(300, 'S'));
  // 10 END, as the MO5 saves it tokenized.
  const Bytes tokenized = file_of(Fam::mo, "TOK", "BAS", kBasic, kBinary,
                                  Bytes("\xFF\x00\x08\x25\xAA\x00\x0A\x80\x00\x00\x00", 11));
  Workdir dir;
  dir.make_dir("out");
  dir.write("A.k7", one + code);
  dir.write("B.k7", scores + tokenized);
  dir.write("L.BAS", "20 END\n");
  dir.expect_tape("ALL.k7");
  dir.expect_tape("TWO.k7");
  PipeRun run = run_piped(dir, "", with_args({"-v", "-o", "ALL.k7", "A.k7", "L.BAS", "B.k7"}));
  ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
  // The 16 blocks are 3 for each of ONE, CODE, L and TOK, and 4 for SCORES. FILEs counts the
  // arguments, three, and not the five files that end up on the tape.
  EXPECT_EQ(run.err, printed_lines("morvelan: 3 FILEs -> ALL.k7 (mo5, 16 blocks)\n"));
  EXPECT_EQ(
      dir.read("ALL.k7"),
      one + code + file_of(Fam::mo, "L", "BAS", kBasic, kText, "20 END\r") + scores + tokenized);
  run = run_piped(dir, "", with_args({"--extract", "-q", "-C", "out", "ALL.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.entries_of("out"),
            (std::vector<std::string>{"CODE.BIN", "L.BAS", "ONE.BAS", "SCORES.DAT", "TOK.BAS"}));
  EXPECT_EQ(dir.read("out/ONE.BAS"), extracted_lines("10 PRINT 1\n"));
  EXPECT_EQ(dir.read("out/CODE.BIN"), savem());
  EXPECT_EQ(dir.read("out/L.BAS"), extracted_lines("20 END\n"));
  EXPECT_EQ(dir.read("out/SCORES.DAT"), extracted_lines(Bytes(300, 'S') + "\n"));
  EXPECT_EQ(dir.read("out/TOK.BAS"), extracted_lines("10 END\n"));

  // Without -m the tape is the first tape's family; text changes family, machine code and
  // tokenized programs do not.
  dir.write("TO.k7", file_of(Fam::to, "ONE", "BAS", kBasic, kText, "10 PRINT 1\r"));
  // L.BAS comes first but has no family of its own, so TO.k7 decides. The text program of A.k7
  // could follow it, but its machine code cannot, and that one file stops the whole tape. Files
  // are numbered from 1 within their own tape.
  run = run_piped(dir, "", with_args({"-o", "TWO.k7", "L.BAS", "TO.k7", "A.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines("morvelan: A.k7: file 2 (CODE.BIN): machine code for the MO "
                                   "machines, and the tape is for the TO machines\n"
                                   "morvelan: TWO.k7: not written, since a FILE failed\n"));
  // With -m the order no longer decides the family. The TO program is framed anew as MO and must
  // equal the image built directly for MO, and the tokenized program of B.k7 is accepted because
  // it already belongs to that family.
  run = run_piped(dir, "", with_args({"-m", "mo6", "-o", "TWO.k7", "TO.k7", "B.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("TWO.k7"), one + scores + tokenized);
}

// --tokenize tokenizes the text programs that a tape FILE brings, as it does listings; the
// other files of the tape are copied as they are.
TEST(TapesFromTapes, TokenizeTokenizesTheTextProgramsOfATape) {
  const Bytes tokenized_end = Bytes("\xFF\x00\x08\x25\xAA\x00\x0A\x80\x00\x00\x00", 11);
  const Bytes scores = file_of(Fam::mo, "SCORES", "DAT", kData, kText, "12\r");
  Workdir dir;
  // The text starts with an empty line, which must vanish in tokenizing. SCORES also starts with a
  // number, but its type is data, so it has to come through unchanged.
  dir.write("A.k7", file_of(Fam::mo, "ONE", "BAS", kBasic, kText, "\r10 END\r") + scores);
  dir.expect_tape("T.k7");
  PipeRun run = run_piped(dir, "", with_args({"--tokenize", "-o", "T.k7", "A.k7"}));
  ASSERT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("T.k7"),
            file_of(Fam::mo, "ONE", "BAS", kBasic, kBinary, tokenized_end) + scores);
  // A line that cannot be tokenized stops the tape, naming the file and the line.
  dir.write("B.k7", file_of(Fam::mo, "TWO", "BAS", kBasic, kText, "10 END\rPRINT\r"));
  run = run_piped(dir, "", with_args({"--tokenize", "-o", "U.k7", "B.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_FALSE(dir.exists("U.k7"));
  EXPECT_NE(run.err.find("B.k7: file 1 (TWO.BAS): text line 2: a line without a line number"),
            Bytes::npos)
      << run.err;
}

TEST(TapesFromTapes, ABrokenFileStopsTheTapeNamingWhichFileOfWhichTape) {
  Bytes level2 = file_of(Fam::mo, "LEVEL2", "BIN", kMachine, kBinary, savem());
  // Flips one bit and leaves the stored checksum as it was. The header stays intact, so the
  // message can still give the file's name. The position is counted from the end and must be
  // worked out again if savem() or the end block changes length.
  level2[level2.size() - 30] ^= 0x40;  // a byte of the data block
  Workdir dir;
  dir.write("GAME.k7", file_of(Fam::mo, "LEVEL1", "BIN", kMachine, kBinary, savem()) + level2);
  dir.write("L.BAS", "10 END\n");
  dir.expect_tape("NEW.k7");
  PipeRun run = run_piped(dir, "", with_args({"-o", "NEW.k7", "L.BAS", "GAME.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines("morvelan: GAME.k7: file 2 (LEVEL2.BIN): data block 1: bad "
                                   "checksum\n"
                                   "morvelan: NEW.k7: not written, since a FILE failed\n"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GAME.k7", "L.BAS"}));
  // The file that is whole may still be taken.
  run = run_piped(dir, "", with_args({"-o", "NEW.k7", "--only=LEVEL1", "GAME.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("NEW.k7"), file_of(Fam::mo, "LEVEL1", "BIN", kMachine, kBinary, savem()));
}

TEST(Only, NamesAndWildcardsTakeFilesInTheTapesOrder) {
  const Bytes hello_bas = file_of(Fam::mo, "HELLO", "BAS", kBasic, kText, "10 END\r");
  const Bytes game = file_of(Fam::mo, "GAME", "BIN", kMachine, kBinary, savem());
  const Bytes hello_bin = file_of(Fam::mo, "HELLO", "BIN", kMachine, kBinary, savem());
  const Bytes data = file_of(Fam::mo, "DATA", "", kData, kText, "1\r");
  struct Case {
    const char* only;
    int status;
    // In the failing case -o writes nothing, and this holds the files that --list and --extract
    // still take.
    Bytes tape;  // what -o writes with it
    const char* error;
  };
  // A name without a dot matches any extension, so HELLO takes two files, while "DATA." asks for
  // an empty one. Letter case is ignored. Files keep the order of the tape and not of the
  // patterns: DATA,HELLO.BAS still gives HELLO first. A pattern that matches nothing gives status
  // 1 even when another pattern matches.
  const Case cases[] = {
      {"HELLO", 0, hello_bas + hello_bin, ""},
      {"hello.bin", 0, hello_bin, ""},
      {"*.BIN", 0, game + hello_bin, ""},
      {"G?ME,DATA.", 0, game + data, ""},
      {"DATA,HELLO.BAS", 0, hello_bas + data, ""},
      {"NOPE,GAME", 1, game, "morvelan: --only NOPE: no file of that name on the tapes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only);
    Workdir dir;
    dir.make_dir("out");
    dir.write("T.k7", hello_bas + game + hello_bin + data);
    dir.expect_tape("NEW.k7");
    const std::string only = std::string("--only=") + c.only;
    PipeRun run = run_piped(dir, "", with_args({"-o", "NEW.k7", only, "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(c.status));
    if (c.status == 0) {
      EXPECT_EQ(dir.read("NEW.k7"), c.tape);
    } else {
      EXPECT_EQ(run.err, printed_lines(Bytes(c.error) +
                                       "morvelan: NEW.k7: not written, since a FILE failed\n"));
    }
    // --list and --extract take the same files.
    dir.write("SAME.k7", c.tape);
    run = run_piped(dir, "", with_args({"--list", only, "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(c.status));
    EXPECT_EQ(run.err, printed_lines(c.error));
    const PipeRun same = run_piped(dir, "", with_args({"--list", "SAME.k7"}));
    // The two listings can be compared whole because rows show the files' own names and not the
    // name of the tape.
    EXPECT_EQ(run.out, same.out);
    run = run_piped(dir, "", with_args({"--extract", "-q", only, "-C", "out", "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(c.status));
    // Extracts the reference tape into the Workdir itself, beside the tapes, to learn which names
    // its files get. This has to come before entries() is read on the next line.
    const PipeRun names = run_piped(dir, "", with_args({"--extract", "-q", "-C", ".", "SAME.k7"}));
    std::vector<std::string> taken = dir.entries();
    // Removes what was there besides the extracted files. NEW.k7 exists only where -o succeeded,
    // and a name that is absent does no harm here.
    taken.erase(std::remove_if(taken.begin(), taken.end(),
                               [](const std::string& name) {
                                 return name == "out" || name == "T.k7" || name == "SAME.k7" ||
                                        name == "NEW.k7";
                               }),
                taken.end());
    EXPECT_EQ(dir.entries_of("out"), taken);
  }
}

// Every kind goes through --wav and --dry-run as it goes onto a tape.
TEST(Only, EveryKindIsMadeIntoSoundAndDryRunWritesNothing) {
  Workdir dir;
  dir.write("CODE.BIN", "\x39");
  dir.write("T.k7", file_of(Fam::to, "D", "DAT", kData, kBinary, "\x01\x02") +
                        file_of(Fam::to, "M", "BIN", kMachine, kBinary, savem()));
  PipeRun run = run_piped(dir, "", with_args({"--dry-run", "--load=6000", "CODE.BIN"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"CODE.BIN", "T.k7"}));
  run = run_piped(dir, "", with_args({"--wav", "--only=M", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"CODE.BIN", "T.k7", "T.wav"}));
  // Converted alone, a tape of which --only takes nothing makes nothing.
  dir.write("U.k7", file_of(Fam::mo, "D", "DAT", kData, kText, "1\r"));
  for (const char* dry : {"--wav", "--dry-run"}) {
    // The first pass gives --wav twice, the second --wav with --dry-run. M is found in T.k7, so
    // the pattern itself is not reported as unknown; the error concerns U.k7, which holds no such
    // file.
    run = run_piped(dir, "", with_args({"--wav", dry, "--only=M", "U.k7", "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines("morvelan: U.k7: --only takes no file of this tape: nothing "
                                     "written for it\n"));
    // T.wav is left from the earlier run, so its presence says nothing about this one. What
    // matters is that no U.wav appears.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"CODE.BIN", "T.k7", "T.wav", "U.k7"}));
  }
}

}  // namespace
}  // namespace morvelan_test
