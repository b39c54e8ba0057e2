// --list and --extract as a black box: tapes of either family built here byte by byte, the
// TO7's own save, a fixture per fault, hostile header names, and the round trip.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"
#include "tests/support/test_fixtures.h"

namespace morvelan_test {
namespace {

// Blocks framed as the machines frame them, written out plainly.
Bytes mo_block(int kind, const Bytes& payload, std::size_t leader = 16) {
  // The checksum covers the payload alone, neither the kind nor the length byte, so a damaged kind
  // would not show in it.
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  Bytes block(leader, '\x01');
  block += "\x3C\x5A";
  block += static_cast<char>(kind);
  // The length byte counts two more than the payload, and a full block wraps: 254 + 2 = 256 is
  // stored as 0. A 7-byte payload stores 9.
  block += static_cast<char>((payload.size() + 2) & 0xFF);
  block += payload;
  // The checksum brings the payload's sum to a multiple of 256. For "10 END\r" the sum is 357, 101
  // modulo 256, and the byte is 155. An empty payload gives 256, which the outer modulo turns into
  // 0.
  block += static_cast<char>((256 - sum % 256) % 256);
  return block;
}

// The TO framing differs from mo_block in three ways: the leader is 0xFF, the length byte is the
// plain payload size, and the checksum is the sum itself, with kind and length counted in. For "10
// END\r" in a data block that is 1 + 7 + 357 = 365, stored as 109. The payload must not pass 255
// bytes or its length no longer fits. Either framing adds 5 bytes to leader and payload, which is
// what the offsets in the tests below are worked out from.
Bytes to_block(int kind, const Bytes& payload, std::size_t leader = 10) {
  unsigned sum = static_cast<unsigned>(kind) + static_cast<unsigned>(payload.size());
  for (char c : payload) sum += static_cast<unsigned char>(c);
  Bytes block(leader, '\xFF');
  block += "\x01\x3C";
  block += static_cast<char>(kind);
  block += static_cast<char>(payload.size());
  block += payload;
  block += static_cast<char>(sum % 256);
  return block;
}

// The 14 bytes of a header: NAME padded to 8 + 3, type, mode twice.
Bytes header(const Bytes& name_and_ext, int type = 0, int mode = 0xFF) {
  Bytes record = name_and_ext;
  // This pads a short name and cuts a long one, so the record is 14 bytes whatever it is given.
  // The 8 + 3 split is by position: a caller pads the name to 8 itself before it adds the
  // extension.
  record.resize(11, ' ');
  record += static_cast<char>(type);
  record += static_cast<char>(mode);
  record += static_cast<char>(mode);
  return record;
}

// The choice of family decides three things in file_on_tape: the block framing, the size of a full
// data block and the length of the header payload.
enum class Fam { mo, to };

// Builds one sound file: a header block (kind 0), the content cut into data blocks (kind 1) and an
// empty end block (kind 0xFF). Empty content makes no data block at all, so such a file has two
// blocks. Tapes of several files are made by joining the results, and damaged ones by cutting or
// flipping bytes afterwards.
Bytes file_on_tape(Fam family, const Bytes& name, const Bytes& content, int type = 0,
                   int mode = 0xFF) {
  // The largest payload whose length fits the one-byte field: MO stores the size plus 2, so 254
  // already reaches 256 and wraps to 0, while TO stores the size as it is.
  const std::size_t full = family == Fam::mo ? 254 : 255;
  // A TO header carries six zero bytes after the 14 that both families share. Its 20-byte payload
  // with the shorter leader makes 10 + 5 + 20 = 35 bytes, the same as an MO header's 16 + 5 + 14.
  Bytes tape = family == Fam::mo ? mo_block(0, header(name, type, mode))
                                 : to_block(0, header(name, type, mode) + Bytes(6, '\0'));
  for (std::size_t at = 0; at < content.size(); at += full) {
    const Bytes part = content.substr(at, full);
    tape += family == Fam::mo ? mo_block(1, part) : to_block(1, part);
  }
  tape += family == Fam::mo ? mo_block(0xFF, "") : to_block(0xFF, "");
  return tape;
}

// The fixture copied into Bytes so that tests can cut, join and damage it. The offsets expected
// below rest on its layout of 138 bytes, so another recording in its place would change them.
Bytes to7_save() {
  const auto& bytes = morvelan::cassette::test_fixtures::kTo7Save;
  return Bytes(bytes.begin(), bytes.end());
}

// A plain char array: one operand of a + must already be a string object, which is why the
// listings are held as Bytes or wrapped in one before they are joined to it.
const char kHeader[] =
    "FAMILY NAME     EXT TYPE    MODE             SIZE  BLOCKS STATE  ADDRESS         FILE\n";

// The BLOCKS column counts header and end blocks as well as data. The 600-byte TO program is cut
// into 255 + 255 + 90, three data blocks, and is listed with 5; the empty one has 2.
TEST(TapeList, ShowsEveryFileOfASoundTapeInFixedColumns) {
  struct Case {
    const char* what;
    Bytes tape;
    Bytes listing;
  };
  const Bytes long_text(600, 'A');
  // The MO case varies the leaders (1, 0, 200 and 2 bytes) and puts runs of 0x01 and 0xFF between
  // files. These are filler and must not be reported as bytes that are no block. GAME.BIN holds
  // 254 + 3 = 257 bytes in two data blocks.
  const Case cases[] = {
      {"the TO7's own save", to7_save(),
       "TO     CTRL     BAS basic   text               73       3 sound  -               "
       "CTRL.BAS\n"},
      {"MO, several files of every kind, fillers of any length",
       file_on_tape(Fam::mo, "HELLO   BAS", "10 PRINT\r") + Bytes(3, '\x01') +
           mo_block(0, header("GAME    BIN", 2, 0), 1) + mo_block(1, long_text.substr(0, 254), 0) +
           mo_block(1, "xyz", 200) + mo_block(0xFF, "", 2) + Bytes(50, '\xFF') +
           file_on_tape(Fam::mo, "SCORES  DAT", "1,2\r", 1, 0xFF),
       "MO     HELLO    BAS basic   text                9       3 sound  -               "
       "HELLO.BAS\n"
       "MO     GAME     BIN machine binary            257       4 sound  -               GAME.BIN\n"
       "MO     SCORES   DAT data    text                4       3 sound  -               "
       "SCORES.DAT\n"},
      {"TO, a program of several blocks and an empty one",
       file_on_tape(Fam::to, "LONG    BAS", long_text) + file_on_tape(Fam::to, "EMPTY   BAS", ""),
       "TO     LONG     BAS basic   text              600       5 sound  -               LONG.BAS\n"
       "TO     EMPTY    BAS basic   text                0       2 sound  -               "
       "EMPTY.BAS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("T.k7", c.tape);
    const PipeRun run = run_piped(dir, "", with_args({"--list", "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.out, printed_lines(kHeader + c.listing));
    EXPECT_EQ(run.err, "");
    // Listing is read-only: the tape keeps its bytes and nothing new appears beside it.
    EXPECT_EQ(dir.read("T.k7"), c.tape);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"T.k7"});
  }
}

// An offset given for a block points behind its leader, at the first framing byte. The fixture's
// data block begins at 35 with 10 leader bytes, so its fault is said at 45. A missing end block is
// said where the next file's header is framed, or at the end of the tape.
TEST(TapeList, NamesEachFaultWithItsOffset) {
  const Bytes sound = to7_save();  // header 0-34, data 35-122, end 123-137
  Bytes bad_data = sound;
  // The data payload starts at 35 + 10 + 4 = 49, so this is its byte 11. Flipping one bit moves
  // the sum by one and leaves the framing whole, so the block is still counted and its 73 bytes
  // still show in the listing.
  bad_data[60] ^= 0x01;
  Bytes bad_header = sound;
  bad_header[34] ^= 0x01;                                             // its checksum
  const Bytes mo = file_on_tape(Fam::mo, "A       BAS", "10 END\r");  // 35 + 28 + 21
  // The errors are written without the program's name, which the loop below puts before each line.
  // A tape can be at fault while its files are listed as sound, so listing and errors are checked
  // apart.
  struct Case {
    const char* what;
    Bytes tape;
    Bytes listing;
    Bytes errors;
  };
  // Offsets follow from the block sizes. A file cut at 123 loses its end block, and the next
  // header is framed at 123 + 10 = 133. Without the first 35 bytes, the data block is framed at 10
  // and the end block at 123 - 35 + 10 = 98. After the 84-byte MO tape, the first TO block is
  // framed at 84 + 10 = 94.
  const Case cases[] = {
      {"a bad checksum in a data block", bad_data,
       "TO     CTRL     BAS basic   text               73       3 broken -               "
       "CTRL.BAS\n",
       "T.k7: offset 45: bad checksum in data block 1 of CTRL.BAS\n"},
      {"a bad checksum in the header block", bad_header,
       "TO     CTRL     BAS basic   text               73       3 broken -               "
       "CTRL.BAS\n",
       "T.k7: offset 10: bad checksum in a header block\n"},
      {"a block cut short", sound.substr(0, 80),
       "TO     CTRL     BAS basic   text                0       1 broken -               "
       "CTRL.BAS\n",
       "T.k7: offset 45: block cut short: the tape ends inside it\n"
       "T.k7: offset 80: CTRL.BAS has no end block (the tape ends)\n"},
      {"bytes that are no block", Bytes("junk") + sound,
       "TO     CTRL     BAS basic   text               73       3 sound  -               "
       "CTRL.BAS\n",
       "T.k7: offset 0: 4 bytes that are no block\n"},
      {"no end block, another file after", sound.substr(0, 123) + sound,
       "TO     CTRL     BAS basic   text               73       2 broken -               CTRL.BAS\n"
       "TO     CTRL     BAS basic   text               73       3 sound  -               "
       "CTRL.BAS\n",
       "T.k7: offset 133: CTRL.BAS has no end block (another file starts here)\n"},
      {"a block outside any file", sound.substr(35), "",
       "T.k7: offset 10: a data block outside any file\n"
       "T.k7: offset 98: an end block outside any file\n"},
      {"MO and TO on one tape", mo + sound,
       "MO     A        BAS basic   text                7       3 sound  -               A.BAS\n"
       "TO     CTRL     BAS basic   text               73       3 sound  -               "
       "CTRL.BAS\n",
       "T.k7: offset 94: MO and TO blocks on one tape: the first block of the other family\n"},
      {"an empty file", "", "", "T.k7: no file on the tape\n"},
      // No tape at all, distinct from a tape with damage.
      {"a text file", "10 PRINT \"HELLO\"\r\n20 END\r\n", "",
       "T.k7: not a cassette image: no block found\n"},
      {"one byte after the tape", sound + "x",
       "TO     CTRL     BAS basic   text               73       3 sound  -               "
       "CTRL.BAS\n",
       "T.k7: offset 138: 1 byte that is no block\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("T.k7", c.tape);
    const PipeRun run = run_piped(dir, "", with_args({"--list", "T.k7"}));
    // Any complaint makes the status 1, even where the file itself is listed as sound, as with
    // stray bytes before or after it.
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.out, printed_lines(kHeader + c.listing));
    Bytes errors;
    // Takes the expected errors line by line. Each text must end in a line end: without one, find
    // gives npos, end wraps to 0 and the loop starts over without finishing. Empty errors skip the
    // loop.
    for (std::size_t at = 0; at < c.errors.size();) {
      const std::size_t end = c.errors.find('\n', at) + 1;
      errors += "morvelan: " + c.errors.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(run.err, printed_lines(errors));
    EXPECT_EQ(dir.read("T.k7"), c.tape);
  }
}

// A tape that cannot be opened costs only its own listing: it gets no heading on standard output,
// the tapes after it are still listed, and the status is 1. The blank line stands between two
// listings, not before the first.
TEST(TapeList, SeveralTapesEachUnderItsName) {
  Workdir dir;
  dir.write("A.k7", to7_save());
  dir.write("B.k7", file_on_tape(Fam::mo, "B       BAS", "10 END\r"));
  const PipeRun run = run_piped(dir, "", with_args({"--list", "A.k7", "nosuch.k7", "B.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.out, printed_lines(std::string("A.k7:\n") + kHeader +
                                   "TO     CTRL     BAS basic   text               73       3 "
                                   "sound  -               CTRL.BAS\n"
                                   "\nB.k7:\n" +
                                   kHeader +
                                   "MO     B        BAS basic   text                7       3 "
                                   "sound  -               B.BAS\n"));
  EXPECT_EQ(run.err, printed_lines("morvelan: nosuch.k7: " + no_such_file_text() + "\n"));
}

// A TAPE "-" is standard input, for --list and --extract alike.
TEST(TapeList, StandardInputIsATape) {
  Workdir dir;
  dir.make_dir("out");
  PipeRun run = run_piped(dir, to7_save(), with_args({"--list", "-"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.out,
            printed_lines(kHeader + Bytes("TO     CTRL     BAS basic   text               73 "
                                          "      3 sound  -               CTRL.BAS\n")));
  // The same bytes are piped in again, since each run reads its standard input afresh. The
  // extracted file takes its name from the tape's header, as there is no tape name to go by.
  run = run_piped(dir, to7_save(), with_args({"--extract", "-C", "out", "-"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.entries_of("out"), std::vector<std::string>{"CTRL.BAS"});
  // Read as its bytes come: a CR LF or a Ctrl-Z is neither changed nor taken for the end.
  const Bytes binary("\r\n\x1a\x00\r\n", 6);
  // Type 2 with mode 0 marks the file as binary, so no line end conversion may hide a change made
  // while reading. The explicit length 6 keeps the zero byte, where a plain literal would end.
  run = run_piped(dir, file_on_tape(Fam::to, "CODE    BIN", binary, 2, 0),
                  with_args({"--extract", "-C", "out", "-"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(dir.read("out/CODE.BIN"), binary);
}

// -C DIR is looked at once, before any tape: one message, whatever the tapes hold.
TEST(TapeExtract, AMissingDirectoryIsSaidOnce) {
  Workdir dir;
  dir.write("T.k7", to7_save() + file_on_tape(Fam::to, "B       BAS", "10 END\r"));
  dir.write("U.k7", to7_save());
  dir.write("FILE", "x");
  struct Case {
    const char* directory;
    Bytes reason;
  };
  // The second name exists but is an ordinary file, so the reason must differ from that of a
  // missing one.
  const Case cases[] = {
      {"missing", no_such_file_text()},
      {"FILE", not_a_directory_text()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    const PipeRun run =
        run_piped(dir, "", with_args({"--extract", "-C", c.directory, "T.k7", "U.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    // The whole of standard error is compared: two tapes with three files between them must give
    // this one line.
    EXPECT_EQ(run.err, printed_lines("morvelan: " + Bytes(c.directory) + ": " + c.reason + "\n"));
  }
}

// Name and extension are cleaned apart, and each unfit character becomes '_'. "/etc/passwd" is cut
// by position into "/etc/pas" and "swd" and comes out as "_etc_pas.swd". A dot inside the name
// part is replaced too: "CON.B" with extension "C" gives "CON_B.C". A device name gets a '_'
// added, so "CON" with "BAS" becomes "CON_.BAS".
TEST(TapeExtract, HostileHeaderNamesStayInsideTheDirectory) {
  const Bytes names[] = {"../x    BAS", "/etc/passwd", "C:      BAS", "A\x01\x1b     BAS",
                         "-rf     BAS", "..         ", "CON     BAS", "ok      \x7f\x80 ",
                         // Windows devices whatever follows the first dot
                         "NUL.X      ", "CON.B   C  ", "CONIN$     ", "conout$ TXT"};
  Bytes tape;
  for (const Bytes& name : names) tape += file_on_tape(Fam::mo, name, "10 END\r");
  Workdir dir;
  dir.write("T.k7", tape);
  dir.make_dir("out");
  const PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  // Nothing may land beside the output folder, which is where a "../" that was let through would
  // lead.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"T.k7", "out"}));
  // Twelve names in, twelve files out: the cleaned names must stay distinct, since a repeated one
  // is refused within a run. The list is in byte order, where '_' sorts after capitals and before
  // small letters.
  EXPECT_EQ(dir.entries_of("out"),
            (std::vector<std::string>{"A__.BAS", "CONIN$_", "CON_.BAS", "CON_B.C", "C_.BAS",
                                      "NUL_X", "__", "___x.BAS", "_etc_pas.swd", "_rf.BAS",
                                      "conout$_.TXT", "ok.__"}));
  EXPECT_EQ(dir.read("out/_rf.BAS"), extracted_lines("10 END\n"));
  EXPECT_EQ(dir.read("T.k7"), tape);
}

// The tape mixes a real text save, a binary file and a text without a last line end. The line end
// options must reach the texts and leave the binary alone.
TEST(TapeExtract, TextFilesGetTheSystemsLineEndsAndBinaryFilesTheirBytes) {
  // Bytes that a text conversion would change or stop at: CR, zero, the 0x16 lead byte, 0xFF and
  // LF. The length is given because of the zero.
  const Bytes binary("\r\x00\x16\x42\xFF\n", 6);
  const Bytes tape = to7_save() + file_on_tape(Fam::to, "CODE    BIN", binary, 2, 0) +
                     file_on_tape(Fam::to, "NOEND   BAS", "10 A\r20 B");
  struct Case {
    std::vector<std::string> args;
    Bytes ctrl;
    Bytes noend;
  };
  // NOEND.BAS gains a line end after "20 B" that the tape does not have. The --lf and --crlf cases
  // are written out without extracted_lines, as those options fix the line ends whatever the
  // system's are.
  const Case cases[] = {
      {{"--extract", "T.k7"},
       extracted_lines(
           "10 REM PREMIER PROGRAMME\n20 CLS\n30 PRINT \"BONJOUR DE MORVELAN !\"\n40 END\n"),
       extracted_lines("10 A\n20 B\n")},
      {{"--extract", "--lf", "T.k7"},
       "10 REM PREMIER PROGRAMME\n20 CLS\n30 PRINT \"BONJOUR DE MORVELAN !\"\n40 END\n",
       "10 A\n20 B\n"},
      {{"--extract", "--crlf", "T.k7"},
       "10 REM PREMIER PROGRAMME\r\n20 CLS\r\n30 PRINT \"BONJOUR DE MORVELAN !\"\r\n40 END\r\n",
       "10 A\r\n20 B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    Workdir dir;
    dir.write("T.k7", tape);
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    // The notice about raw bytes is a warning: the status stays 0.
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.err, printed_lines(
                           "morvelan: CODE.BIN: not text: written as the raw bytes of its data\n"));
    EXPECT_EQ(dir.read("CTRL.BAS"), c.ctrl);
    EXPECT_EQ(dir.read("NOEND.BAS"), c.noend);
    EXPECT_EQ(dir.read("CODE.BIN"), binary);
    EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
  }
}

// The refusal is per file: OTHER.BAS, later on the same tape, is still written although the run
// ends with 1. The second run then finds both files there and replaces them without a word.
TEST(TapeExtract, AnExistingFileIsReplacedOnlyWithForce) {
  const Bytes tape = to7_save() + file_on_tape(Fam::to, "OTHER   BAS", "10 END\r");
  Workdir dir;
  dir.write("T.k7", tape);
  dir.write("CTRL.BAS", "mine\n");
  PipeRun run = run_piped(dir, "", with_args({"--extract", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines("morvelan: CTRL.BAS: file exists (use -f to replace it)\n"));
  EXPECT_EQ(dir.read("CTRL.BAS"), "mine\n");
  EXPECT_EQ(dir.read("OTHER.BAS"), extracted_lines("10 END\n"));

  run = run_piped(dir, "", with_args({"-f", "--extract", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("CTRL.BAS").substr(0, 3), "10 ");
  EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
}

// A TAPE of the run is never written, whatever name or link reaches it: the first tape
// holds a file named like the second, or like a link to it.
TEST(TapeExtract, NoTapeOfTheRunIsReplaced) {
  MORVELAN_NATIVE_ONLY("symbolic and hard links");
  const Bytes second = file_on_tape(Fam::mo, "INNER   BAS", "10 END\r");
  // The header field must be 11 characters, split 8 + 3 by position, and must come out as the
  // written field. Where link is set it equals written, so that extraction meets the link.
  struct Case {
    const char* what;
    const char* header;   // of the one file on the first tape
    const char* written;  // the name it is extracted to
    const char* link;     // a link of that name to t2.k7 ("": none)
    bool hard;
  };
  // The first case reaches the second tape by its own name, the others through another name for
  // the same file, which a comparison of names alone would miss.
  const Case cases[] = {
      {"the second tape's own name", "t2      k7 ", "t2.k7", "", false},
      {"a symbolic link to it", "LINK    K7 ", "LINK.K7", "LINK.K7", false},
      {"a hard link to it", "HARD    K7 ", "HARD.K7", "HARD.K7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    const Bytes first = file_on_tape(Fam::mo, c.header, "10 PRINT\r");
    dir.write("t1.k7", first);
    dir.write("t2.k7", second);
    if (c.link[0] != '\0') {
      if (c.hard) {
        dir.hard_link("t2.k7", c.link);
      } else {
        dir.symlink("t2.k7", c.link);
      }
    }
    // With -f an existing file is no obstacle, so the refusal can come only from the check against
    // the run's tapes. t1.k7 goes first, so a wrong replacement would happen before t2.k7 is
    // extracted.
    const PipeRun run = run_piped(dir, "", with_args({"--extract", "-f", "t1.k7", "t2.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines(std::string("morvelan: ") + c.written +
                                     ": it is the TAPE t2.k7 of this run: not replaced\n"));
    EXPECT_EQ(dir.read("t2.k7"), second);
    // The second tape is still extracted after the refusal, which shows that it was left whole and
    // that the run went on.
    EXPECT_EQ(dir.read("INNER.BAS"), "10 END\n");
    EXPECT_EQ(dir.read("t1.k7"), first);
    EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
  }
}

// Without -f no entry is replaced, a dangling link included; with -f a link is replaced
// itself, its target untouched.
TEST(TapeExtract, ALinkIsAnEntryAndIsReplacedItself) {
  MORVELAN_NATIVE_ONLY("symbolic links");
  const Bytes tape = file_on_tape(Fam::mo, "X       BAS", "10 END\r");
  Workdir dir;
  dir.write("T.k7", tape);
  dir.make_dir("D");
  // The link's target does not exist. A check that follows links would find the name free, so the
  // program has to look at the entry itself.
  dir.symlink("/nonexistent/x", "D/X.BAS");
  PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "D", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.err, printed_lines("morvelan: D/X.BAS: file exists (use -f to replace it)\n"));
  EXPECT_TRUE(dir.is_symlink("D/X.BAS"));
  EXPECT_EQ(dir.entries_of("D"), std::vector<std::string>{"X.BAS"});

  dir.write("target", "kept\n");
  ::unlink(dir.at("D/X.BAS").c_str());
  // A relative target is resolved from the link's own folder, so this names the file "target" in
  // the work directory, next to D.
  dir.symlink("../target", "D/X.BAS");
  run = run_piped(dir, "", with_args({"--extract", "-f", "-C", "D", "T.k7"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  // The entry has turned from a link into an ordinary file. Had the program written through the
  // link, X.BAS would still be a link and "target" would hold the listing.
  EXPECT_TRUE(dir.is_regular("D/X.BAS"));
  EXPECT_EQ(dir.read("D/X.BAS"), "10 END\n");
  EXPECT_EQ(dir.read("target"), "kept\n");
}

// A tape of many files, each large enough to take a while.
Bytes many_files_tape(int files, std::size_t size) {
  Bytes tape;
  for (int i = 0; i < files; ++i) {
    // Lines are added until the content reaches the size, so it may run over by part of a line and
    // always ends in CR when the size is not 0. The line number comes from the length so far: 10
    // first, then 80 after 7 bytes.
    Bytes content;
    while (content.size() < size) content += std::to_string(10 * (content.size() + 1)) + " REM\r";
    const std::string name = "F" + std::to_string(i);
    // The name is padded to 8 by hand so that "BAS" falls in the extension. It must not pass 8
    // characters, or the unsigned subtraction would wrap.
    tape += file_on_tape(Fam::mo, name + std::string(8 - name.size(), ' ') + "BAS", content);
  }
  return tape;
}

// Two runs extracting one tape into one folder at once: each file is written by exactly one
// of them, the other says that it exists; nothing is replaced without -f.
TEST(TapeExtract, TwoRunsIntoOneFolderNeverReplaceEachOther) {
  constexpr int kFiles = 8;
  const Bytes tape = many_files_tape(kFiles, 300 * 1024);
  Workdir dir;
  dir.write("T.k7", tape);
  dir.make_dir("out");
  // Only the end of the message, as the file name before it varies.
  const Bytes exists = printed_lines(": file exists (use -f to replace it)\n");
  for (int pair = 0; pair < 20; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    // Each pair starts with an empty folder; files left from the pair before would make both runs
    // refuse.
    for (const std::string& name : dir.entries_of("out")) ::unlink(dir.at("out/" + name).c_str());
    // Both processes are started before either is waited for, so that their writing can overlap.
    // The pairs are repeated because one alone may happen not to collide.
    PipeProcess a(dir, with_args({"--extract", "-C", "out", "T.k7"}));
    PipeProcess b(dir, with_args({"--extract", "-C", "out", "T.k7"}));
    a.close_input();
    b.close_input();
    a.finish();
    b.finish();
    // Which run loses a given file is open, so refusals are added up over both and the two
    // statuses are not checked. With 8 files the sum must be 8: fewer would mean that both runs
    // claimed to have written the same one.
    int refused = 0;
    for (const Bytes* err : {&a.err(), &b.err()}) {
      for (std::size_t at = err->find(exists); at != Bytes::npos; at = err->find(exists, at + 1))
        ++refused;
    }
    EXPECT_EQ(refused, kFiles) << a.err() << b.err();
    EXPECT_EQ(dir.entries_of("out").size(), static_cast<std::size_t>(kFiles));
  }
}

// A file put under the name while the run writes the tape's file, after it found the name
// free: the run says that it exists and the file stays. The same whether the file being
// written has no name yet or, where such files are refused, a temporary one.
TEST(TapeExtract, AFilePlantedWhileTheRunWritesIsKept) {
  MORVELAN_NATIVE_ONLY("stopping the program");
  // At 40 MiB the writing takes long enough for the test to stop the program in the middle of it.
  const Bytes tape = many_files_tape(1, 40 * 1024 * 1024);
  int written_before_stopped = 0;
  // With 0 the program's unnamed files are left to work; EOPNOTSUPP makes it fall back on a named
  // temporary file. The rest of the test is the same for both.
  for (const int refused : {0, EOPNOTSUPP}) {
    SCOPED_TRACE(refused == 0 ? "a file without a name" : "a named temporary file");
    Workdir dir;
    dir.write("T.k7", tape);
    dir.make_dir("out");
    RunOptions options = with_args({"--extract", "-C", "out", "T.k7"});
    options.timeout = Millis(60000);
    options.refuse_unnamed_files = refused;
    PipeProcess run(dir, options);
    run.close_input();
    // Stopped once its temporary file is there, the name found free.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the first sign of writing in either form: an entry in the folder, or an unnamed
    // file held open by the process. The deadline keeps a run that shows neither from hanging the
    // test.
    while (dir.entries_of("out").empty() && !run.holds_unnamed_file(dir.at("out")) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    run.kill(SIGSTOP);
    const std::vector<std::string> seen = dir.entries_of("out");
    // The final name is already there, so the moment has passed: a file planted now would test
    // nothing. The run is let go on and finished, and the round is counted as missed.
    if (seen == std::vector<std::string>{"F0.BAS"}) {
      run.kill(SIGCONT);
      run.finish();
      ++written_before_stopped;
      continue;
    }
    // An unnamed file shows no entry in the folder, a temporary one exactly one. This also tells
    // that the refusal took effect in the second round.
    ASSERT_EQ(seen.size(), refused == 0 ? 0u : 1u)
        << "a name only where files without one are refused";
    // Planted while the program is stopped, after it began to write. Its early look at the name
    // can no longer help, so the last step, giving the file its name, must itself refuse to
    // replace.
    dir.write("out/F0.BAS", "the user's own\n");
    run.kill(SIGCONT);
    EXPECT_EQ(run.finish(), ExitStatus::code(1));
    EXPECT_EQ(run.err(),
              printed_lines("morvelan: out/F0.BAS: file exists (use -f to replace it)\n"));
    EXPECT_EQ(dir.read("out/F0.BAS"), "the user's own\n");
    // The planted file is alone in the folder: the temporary file was removed when the run gave
    // up.
    EXPECT_EQ(dir.entries_of("out"), std::vector<std::string>{"F0.BAS"});
  }
  // One round that reached the planted file is enough for the test to count; it is skipped only if
  // both were missed.
  if (written_before_stopped == 2)
    GTEST_SKIP() << "the file was written before the run could be stopped";
}

// A folder the user cannot search is said by its name, with the system's own reason.
TEST(TapeExtract, AFolderThatCannotBeSearchedIsSaid) {
  MORVELAN_NATIVE_ONLY("file modes");
  // The superuser is not held back by a missing search permission, so the expected error would not
  // come.
  if (::geteuid() == 0) GTEST_SKIP() << "root searches every folder";
  Workdir dir;
  dir.write("T.k7", many_files_tape(2, 10));
  // Mode 0600 lets the owner read and write the folder but not search it, so no file inside can be
  // reached by name.
  dir.make_dir("D", 0600);
  // The "--quiet" round stands for a run without force, and shows as well that quiet does not
  // silence errors. Two files are on the tape, yet the folder is named once.
  for (const char* force : {"--quiet", "--force"}) {
    SCOPED_TRACE(force);
    const PipeRun run = run_piped(dir, "", with_args({"--extract", force, "-C", "D", "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err, printed_lines("morvelan: D: Permission denied\n"));
  }
}

// Ctrl-Z marks after the last line end of a tape's text are its end: none is written, and
// the file converts back to the same text. A 0x1A anywhere else stays, and raw keeps all.
TEST(TapeExtract, CtrlZAfterTheLastLineEndIsNotWritten) {
  struct Case {
    const char* what;
    Bytes text;  // on the tape
    std::vector<std::string> options;
    Bytes extracted;
  };
  // In the third case 5 + 300 bytes are cut into 254 + 51, so the second block holds nothing but
  // marks and the end of the text must be found across blocks. The literals are broken after \x1a
  // because a hex escape would take the digits of "20" as its own.
  const Case cases[] = {
      {"one mark after the last CR", "10 A\r\x1a", {}, extracted_lines("10 A\n")},
      {"marks after CR LF, --crlf", "10 A\r\n\x1a\x1a", {"--crlf"}, "10 A\r\n"},
      {"marks over two blocks", "10 A\r" + Bytes(300, '\x1a'), {}, extracted_lines("10 A\n")},
      {"a mark before another line stays",
       "10 A\r\x1a"
       "20 B\r",
       {},
       extracted_lines("10 A\n\x1a"
                       "20 B\n")},
      {"raw keeps the machine's bytes",
       "10 A\r\x1a",
       {"--charset=raw"},
       extracted_lines("10 A\n\x1a")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("T.k7", file_on_tape(Fam::mo, "A       BAS", c.text));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--extract", "T.k7"});
    const PipeRun run = run_piped(dir, "", with_args(args));
    EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("A.BAS"), c.extracted);
  }
  // Back to the tape's text.
  Workdir dir;
  // The expected tape has no mark, since extraction dropped it. The comparison is byte for byte,
  // so the defaults of file_on_tape (leader length, type, mode) must match what the program writes
  // by default.
  const Bytes tape = file_on_tape(Fam::mo, "A       BAS", "10 A\r");
  dir.write("T.k7", file_on_tape(Fam::mo, "A       BAS", "10 A\r\x1a"));
  ASSERT_EQ(run_piped(dir, "", with_args({"--extract", "T.k7"})).status, ExitStatus::code(0));
  const PipeRun back = run_piped(dir, "", with_args({"A.BAS"}));
  EXPECT_EQ(back.status, ExitStatus::code(0)) << back.err;
  EXPECT_EQ(dir.read("A.k7"), tape);
}

// Four files, of which one is written: a damaged one, a good one, a second of the same name and
// one cut short. Neither option changes the outcome, so --force does not lift the refusal of
// broken files or of a name used twice in one run.
TEST(TapeExtract, BrokenFilesAndSecondNamesAreRefusedTheOthersWritten) {
  Bytes broken = file_on_tape(Fam::mo, "BROKEN  BAS", "10 PRINT\r");
  broken[35 + 25] ^= 0x01;  // in its data block, which starts at 51
  // The cut file's offsets add up from the sizes before it: BROKEN takes 35 + 30 + 21 = 86 bytes
  // and each GOOD 84, so CUT starts at 254. Its data block is framed at 254 + 35 + 16 = 305, and
  // the tape ends at 254 + 60 = 314.
  const Bytes tape = broken + file_on_tape(Fam::mo, "GOOD    BAS", "10 END\r") +
                     file_on_tape(Fam::mo, "GOOD    BAS", "20 END\r") +
                     file_on_tape(Fam::mo, "CUT     BAS", "10 END\r").substr(0, 60);
  for (const char* force : {"--quiet", "--force"}) {
    SCOPED_TRACE(force);
    Workdir dir;
    dir.write("T.k7", tape);
    const PipeRun run = run_piped(dir, "", with_args({"--extract", force, "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(run.err,
              printed_lines(
                  "morvelan: T.k7: offset 51: bad checksum in data block 1 of BROKEN.BAS\n"
                  "morvelan: BROKEN.BAS: not extracted: the tape's blocks of this file are "
                  "broken\n"
                  "morvelan: GOOD.BAS: a file of this name was already extracted by this run; "
                  "not replaced\n"
                  "morvelan: T.k7: offset 305: block cut short: the tape ends inside it\n"
                  "morvelan: T.k7: offset 314: CUT.BAS has no end block (the tape ends)\n"
                  "morvelan: CUT.BAS: not extracted: the tape's blocks of this file are broken\n"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GOOD.BAS", "T.k7"}));
    // The first file of the name wins; the second, "20 END", is refused.
    EXPECT_EQ(dir.read("GOOD.BAS"), extracted_lines("10 END\n"));
  }
}

// An accented letter is three bytes on the tape: 0x16, an accent code, then the plain letter, so
// 0x16 0x41 "a" comes back as à. Signs such as ° and £ take two, 0x16 and a code.
TEST(TapeExtract, TheMachinesSequencesComeBackAsCharacters) {
  // The literals are broken before each letter because a, c and e are hex digits: written on,
  // "\x41a" would be read as a single escape.
  const Bytes letters =
      "\x16\x41"
      "a\x16\x43"
      "a\x16\x48"
      "a\x16\x4B"
      "c\x16\x41"
      "e\x16\x42"
      "e\x16\x43"
      "e\x16\x48"
      "e\x16\x43"
      "i\x16\x48"
      "i\x16\x43"
      "o\x16\x48"
      "o\x16\x41"
      "u\x16\x43"
      "u\x16\x48"
      "u";
  // The text opens with a CR, as a saved program may, and the extracted file has no empty line for
  // it. The last line holds a sequence that stands for no character.
  const Bytes tape = file_on_tape(
      Fam::to, "ETE     BAS",
      "\r10 PRINT \"" + letters + "\"\r20 PRINT \"\x16\x30\x16\x23\"\r" + "30 REM \x16\x50Z\r");
  struct Case {
    std::vector<std::string> args;
    Bytes file;
    Bytes err;
  };
  // The warning's position 3:8 refers to the extracted file: its third line, after the 7
  // characters of "30 REM ". The unknown sequence is escaped together with the Z behind it. With
  // raw the bytes pass unconverted, though the line ends are still changed. The U.k7 case has one
  // letter that Latin-1 holds and one that it lacks.
  const Case cases[] = {
      {{"--extract", "T.k7"},
       "10 PRINT \"\xC3\xA0\xC3\xA2\xC3\xA4\xC3\xA7\xC3\xA8\xC3\xA9\xC3\xAA\xC3\xAB\xC3\xAE\xC3"
       "\xAF\xC3\xB4\xC3\xB6\xC3\xB9\xC3\xBB\xC3\xBC\"\n20 PRINT \"\xC2\xB0\xC2\xA3\"\n"
       "30 REM \\x16\\x50\\x5A\n",
       "morvelan: ETE.BAS:3:8: warning: a 0x16 sequence that no machine holds (0x16 0x50), kept "
       "as \\x16 escapes\n"},
      {{"--extract", "-q", "--charset=latin1", "T.k7"},
       "10 PRINT \"\xE0\xE2\xE4\xE7\xE8\xE9\xEA\xEB\xEE\xEF\xF4\xF6\xF9\xFB\xFC\"\n"
       "20 PRINT \"\xB0\xA3\"\n30 REM \\x16\\x50\\x5A\n",
       ""},
      {{"--extract", "--charset=latin1", "-C", ".", "U.k7"},
       "10 PRINT \"\xE9?\"\n",
       "morvelan: ./ETE.BAS: warning: characters that the charset lacks, written as '?': 1\n"},
      {{"--extract", "-q", "--charset=raw", "T.k7"},
       "10 PRINT \"" + letters + "\"\n20 PRINT \"\x16\x30\x16\x23\"\n30 REM \x16\x50Z\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Workdir dir;
    dir.write("T.k7", tape);
    // Œ, which Latin-1 lacks.
    dir.write("U.k7", file_on_tape(Fam::to, "ETE     BAS",
                                   "10 PRINT \"\x16\x42"
                                   "e\x16\x6A\"\r"));
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.err, printed_lines(c.err));
    EXPECT_EQ(dir.read("ETE.BAS"), extracted_lines(c.file));
  }
}

// Until -o is built: listings put on a tape as the packer does (line ends made CR, a CR
// after the last line), for either family, come back from the whole program as they were
// written, with the line ends of the system's text files.
TEST(TapeExtract, ListingsOnATapeComeBackAsTheirText) {
  // One listing for each kind of line end: CR LF, LF and CR, the last two without a final one. The
  // 600 letters make the third program span several data blocks in either family.
  const Bytes listings[] = {"10 REM A\r\n20 PRINT \"X\"\r\n", "10 REM B\n20 GOTO 10",
                            "10 " + Bytes(600, 'C') + "\r20 END"};
  const Bytes expected[] = {"10 REM A\n20 PRINT \"X\"\n", "10 REM B\n20 GOTO 10\n",
                            "10 " + Bytes(600, 'C') + "\n20 END\n"};
  for (const Fam family : {Fam::mo, Fam::to}) {
    Bytes tape;
    for (int i = 0; i < 3; ++i) {
      Bytes content;
      for (std::size_t at = 0; at < listings[i].size(); ++at) {
        const char c = listings[i][at];
        // Drops the LF of a CR LF pair, whose CR is already copied; a lone LF becomes a CR. So
        // "A\r\n20" and "A\n20" both go on the tape as "A\r20".
        if (c == '\n' && at > 0 && listings[i][at - 1] == '\r') continue;
        content += c == '\n' ? '\r' : c;
      }
      if (content.back() != '\r') content += '\r';
      tape +=
          file_on_tape(family, std::string(1, static_cast<char>('A' + i)) + "       BAS", content);
    }
    Workdir dir;
    dir.write("T.k7", tape);
    dir.make_dir("out");
    const PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.entries_of("out"), (std::vector<std::string>{"A.BAS", "B.BAS", "C.BAS"}));
    EXPECT_EQ(dir.read("out/A.BAS"), extracted_lines(expected[0]));
    EXPECT_EQ(dir.read("out/B.BAS"), extracted_lines(expected[1]));
    EXPECT_EQ(dir.read("out/C.BAS"), extracted_lines(expected[2]));
  }
}

// The whole program both ways: -o makes the tape, --extract gives the listings back.
TEST(TapeExtract, RoundTripThroughATapeOfSeveralPrograms) {
  for (const char* machine : {"mo5", "to7"}) {
    SCOPED_TRACE(machine);
    Workdir dir;
    // The é is written in UTF-8, so the round trip covers the conversion to the machine's sequence
    // and back as well as the line ends.
    dir.write("A.BAS", "10 PRINT \"\xC3\xA9t\xC3\xA9\"\r\n20 END\r\n");
    dir.write("B.BAS", "10 REM B\n20 GOTO 10");
    dir.expect_tape("T.k7");
    const PipeRun made =
        run_piped(dir, "", with_args({"-m", machine, "-o", "T.k7", "A.BAS", "B.BAS"}));
    // Stops here if no tape was made, as the extraction below would then only report a missing
    // tape.
    ASSERT_EQ(made.status, ExitStatus::code(0)) << made.err;
    dir.make_dir("out");
    const PipeRun run = run_piped(dir, "", with_args({"--extract", "-C", "out", "T.k7"}));
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.entries_of("out"), (std::vector<std::string>{"A.BAS", "B.BAS"}));
    // What comes back is the text, not the file's exact bytes: CR LF gives way to the system's
    // line end, and B.BAS gains the last line end that it lacked.
    EXPECT_EQ(dir.read("out/A.BAS"), extracted_lines("10 PRINT \"\xC3\xA9t\xC3\xA9\"\n20 END\n"));
    EXPECT_EQ(dir.read("out/B.BAS"), extracted_lines("10 REM B\n20 GOTO 10\n"));
  }
}

}  // namespace
}  // namespace morvelan_test
