// The command line's converting, as a black box: one image per FILE, -o for one tape of
// several programs, the machines' framings and characters, the line checks, every error
// with its message and exit status, and parallel runs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// Each call is one complete run of the program with an empty standard input, so what it converts
// comes from args alone. The interactive tests skip this helper and call run_piped with a file
// name as the input.
PipeRun run(const Workdir& dir, std::vector<std::string> args) {
  return run_piped(dir, "", with_args(std::move(args)));
}

// The two listings end their lines differently, CR LF here and LF in kOther, so a test that uses
// both also covers both line ends. Their texts differ too, which shows which FILE an image was
// made from.
const Bytes kHello = "10 PRINT \"HELLO\"\r\n20 END\r\n";
const Bytes kOther = "10 CLS\n20 PRINT 1\n";

// Two names come out of one path. The image's file name drops the last extension, while the
// header's name is cut at the first dot, put in capitals and held to 8 and 3 characters:
// my.game.bas is written to my.game.k7 but headed MY and GAM.
TEST(Convert, EachFileGivesItsImageBesideIt) {
  struct Case {
    const char* file;
    const char* image;
    // Base and ext are what the tape header must hold, after cutting, capitals and the loss of
    // accents; image is the path on disk, which keeps the FILE's own spelling.
    const char* base;
    const char* ext;
    std::vector<std::string> options;
  };
  // A missing extension becomes BAS, also when -n gives a name without one: x.bas with "-n other"
  // is headed OTHER and BAS, while other.txt brings its own TXT. The image's path does not follow
  // -n.
  const Case cases[] = {
      {"HELLO.BAS", "HELLO.k7", "HELLO", "BAS", {}},
      {"sub/prog.bas", "sub/prog.k7", "PROG", "BAS", {}},
      {"my.game.bas", "my.game.k7", "MY", "GAM", {}},
      {"NOEXT", "NOEXT.k7", "NOEXT", "BAS", {}},
      {"averylongname.text", "averylongname.k7", "AVERYLON", "TEX", {}},
      {"x.bas", "x.k7", "OTHER", "BAS", {"-n", "other"}},
      {"y.bas", "y.k7", "OTHER", "TXT", {"--name=other.txt"}},
      {"\xC3\xA9t\xC3\xA9.bas", "\xC3\xA9t\xC3\xA9.k7", "ETE", "BAS", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Workdir dir;
    // Made for each case, though one alone uses it, so that the loop needs no special branch.
    dir.make_dir("sub");
    dir.write(c.file, kHello);
    std::vector<std::string> args = c.options;
    args.emplace_back(c.file);
    const PipeRun r = run(dir, args);
    EXPECT_EQ(r.status, ExitStatus::code(0));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(SameBytes(dir.read(c.image), k7_image_of_text(c.base, c.ext, kHello)));
    // A finished run has to leave no temporary file behind; comparing with an empty list prints
    // the leftover names on failure.
    EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
    // castool's check that the header holds the image's own name is for the others.
    if (!c.options.empty() || std::string(c.file).find('.') != std::string(c.file).rfind('.') ||
        static_cast<unsigned char>(c.file[0]) >= 0x80)
      ::unlink(dir.at(c.image).c_str());
  }
}

// With --charset=raw the command line writes what the interactive run writes for the same
// file, byte for byte, whatever the bytes.
TEST(Convert, RawIsTheInteractiveRunsBytes) {
  // Mixes CR LF, LF, an empty line and a lone final CR with bytes that are not valid UTF-8, so a
  // charset conversion or a check of line ends that alters any byte shows in the comparison.
  Bytes listing = "10 REM \x82\xE9\xFF\x16\x41\x61\r\n20 PRINT\n\n30 END\r";
  // Adds 4740 bytes, 60 lines of 7 and 540 of 8, so the content is spread over many tape blocks
  // and not held by a single one.
  for (int i = 0; i < 600; ++i) listing += std::to_string(40 + i) + " REM\n";
  Workdir dir;
  dir.write("prog.bas", listing);
  // The interactive run takes the file's name from standard input. Its image is the reference for
  // the second run.
  const PipeRun interactive = run_piped(dir, "prog.bas\n");
  ASSERT_TRUE(dir.exists("prog.k7")) << interactive.out;
  // Read into memory before the image is deleted. Were the file left in place, a second run that
  // wrote nothing would still pass the comparison.
  const Bytes expected = dir.read("prog.k7");
  ::unlink(dir.at("prog.k7").c_str());
  const PipeRun r = run(dir, {"--charset=raw", "prog.bas"});
  EXPECT_EQ(r.status, ExitStatus::code(0));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SameBytes(dir.read("prog.k7"), expected));
}

// Files are read where the system maps them, a window at a time: a file that ends exactly
// at a page's or a window's end, or one byte past it, with a CR LF split there, converts to
// the interactive run's image, and its tape lists and extracts whole.
TEST(Convert, FilesEndingAtAPageOrAWindowEndAreReadWhole) {
  // The sizes sit on a boundary or one byte past it: 4096 is a page, 65536 is 64 KiB and 2 * 1024
  // * 1024 is 2 MiB.
  for (const std::size_t size : {std::size_t{4096}, std::size_t{65536}, std::size_t{65537},
                                 std::size_t{2 * 1024 * 1024}, std::size_t{2 * 1024 * 1024 + 1}}) {
    SCOPED_TRACE(size);
    Bytes listing;
    // The run of x grows from 0 to 49 and starts again, so line ends fall at changing offsets and
    // not at a fixed step that might line up with a page.
    for (int line = 1; listing.size() < size; ++line) {
      listing +=
          std::to_string(line) + " REM " + Bytes(static_cast<std::size_t>(line % 50), 'x') + "\r\n";
    }
    // The loop stops once the text reaches the size, usually a little past it, so the excess is
    // cut to make the file exactly that long.
    listing.resize(size);
    // Index 65536 exists only in a listing longer than 65536 bytes, hence the condition. In the 2
    // MiB listings this puts a CR as the last byte of the first 64 KiB and its LF as the first
    // byte after it.
    if (size > 65536) {
      listing[65535] = '\r';
      listing[65536] = '\n';
    }
    // Whatever the cut left at the end, the last byte becomes a CR with nothing after it, so a
    // reader looking for a following LF has to stop at the end of the file.
    listing.back() = '\r';
    Workdir dir;
    dir.write("prog.bas", listing);
    const PipeRun interactive = run_piped(dir, "prog.bas\n");
    ASSERT_TRUE(dir.exists("prog.k7")) << interactive.out;
    const Bytes expected = dir.read("prog.k7");
    // Checks the reference itself against the harness's own construction of the image, so that the
    // two ways of running the program cannot agree on the same wrong bytes.
    EXPECT_TRUE(SameBytes(expected, k7_image_of_text("prog", "bas", listing)));
    ::unlink(dir.at("prog.k7").c_str());
    // The line end planted at 64 KiB can cut a line in two and leave a second half without a
    // number, which the line checks would refuse; --no-check lets the listing through.
    // --charset=raw matches what the interactive run does.
    const PipeRun converted = run(dir, {"--charset=raw", "--no-check", "prog.bas"});
    EXPECT_EQ(converted.status, ExitStatus::code(0)) << converted.err;
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), expected));
    // The tape padded with leader bytes to the same kind of length.
    Bytes tape = expected;
    // Rounds the length up to a multiple of 4096: 5000 bytes give 9095 / 4096 = 2 pages, so 8192.
    // A length that is already a multiple stays as it is.
    tape.resize((tape.size() + 4095) / 4096 * 4096, '\x01');
    dir.write("T.k7", tape);
    const PipeRun listed = run(dir, {"--list", "T.k7"});
    EXPECT_EQ(listed.status, ExitStatus::code(0)) << listed.err;
    EXPECT_NE(listed.out.find(" sound "), Bytes::npos) << listed.out;
    dir.make_dir("out");
    // The file extracted is named from the tape's header, so it is looked for below as PROG.BAS in
    // capitals although the listing was prog.bas.
    const PipeRun extracted = run(dir, {"--extract", "--crlf", "-C", "out", "T.k7"});
    EXPECT_EQ(extracted.status, ExitStatus::code(0)) << extracted.err;
    Bytes crlf;  // the listing with each line end, as the tape keeps it, made CR LF
    // Rebuilds the expected text by hand: CR LF, a lone CR and a lone LF each become one CR LF, so
    // "A\rB\n" turns into "A\r\nB\r\n".
    for (std::size_t i = 0; i < listing.size(); ++i) {
      if (listing[i] != '\r' && listing[i] != '\n') {
        crlf += listing[i];
        continue;
      }
      // Steps over the LF of a pair, which would otherwise count as a second line end and add an
      // empty line. The bound is needed because the listing's last byte is a CR.
      if (listing[i] == '\r' && i + 1 < listing.size() && listing[i + 1] == '\n') ++i;
      crlf += "\r\n";
    }
    EXPECT_TRUE(SameBytes(dir.read("out/PROG.BAS"), crlf));
  }
}

TEST(Convert, ToMachinesGetTheirFraming) {
  Bytes long_text;
  // The text grows to at least 2040 bytes, more than the one-byte length of a block can count, so
  // the image needs several content blocks and their cutting is compared too.
  for (int i = 10; long_text.size() < 2040; i += 10)
    long_text += std::to_string(i) + " PRINT \"LIGNE " + std::to_string(i) + "\"\n";
  // The model chooses between two framings here: every TO name must give one and the same image,
  // the bare "to" included, and the MO names below must give the other.
  for (const char* model : {"to7", "to770", "to8", "to9", "to"}) {
    SCOPED_TRACE(model);
    Workdir dir;
    dir.write("LONG.BAS", long_text);
    const PipeRun r = run(dir, {"-m", model, "LONG.BAS"});
    EXPECT_EQ(r.status, ExitStatus::code(0));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(SameBytes(dir.read("LONG.k7"), to_image_of_text("LONG", "BAS", long_text)));
  }
  // The same listing goes through the long option, --machine, so both spellings are covered along
  // with both framings.
  for (const char* model : {"mo5", "mo6", "mo"}) {
    Workdir dir;
    dir.write("LONG.BAS", long_text);
    EXPECT_EQ(run(dir, {"--machine", model, "LONG.BAS"}).status, ExitStatus::code(0));
    EXPECT_TRUE(SameBytes(dir.read("LONG.k7"), k7_image_of_text("LONG", "BAS", long_text)));
  }
}

// The machine's own save of a four-line program on a TO7, but for the CR it puts before
// the text.
TEST(Convert, ToImageIsTheMachinesOwnSave) {
  Workdir dir;
  // The text comes to 72 bytes with its four line ends, so it fits one content block and the whole
  // image can be written out by hand below.
  dir.write("CTRL.BAS",
            "10 REM PREMIER PROGRAMME\n20 CLS\n30 PRINT \"BONJOUR DE MORVELAN !\"\n40 END\n");
  ASSERT_EQ(run(dir, {"-m", "to7", "CTRL.BAS"}).status, ExitStatus::code(0));
  // Ten 0xFF bytes stand before each of the three blocks: the header, the content and the end.
  const Bytes leader(10, '\xFF');
  const Bytes content =
      "10 REM PREMIER PROGRAMME\r20 CLS\r30 PRINT \"BONJOUR DE MORVELAN !\"\r40 END\r";
  // The checksum covers the block's type, 0x01, its length and its content, and keeps the low 8
  // bits. The leader and the 0x01 0x3C that open the block are left out.
  unsigned sum = 0x01 + static_cast<unsigned>(content.size());
  // Where char is signed, a byte of 0x80 or more would be added as a negative number without the
  // cast.
  for (char c : content) sum += static_cast<unsigned char>(c);
  // The header's length byte is 0x14, 20 bytes: 11 of name, the three bytes 00 FF FF and six
  // zeros. With the length its bytes sum to 1181, whose low 8 bits are 0x9D, the checksum written
  // here. The counts 18 and 5 are given because these literals contain a zero byte, at which a
  // plain C string would end.
  const Bytes expected = leader +
                         Bytes(
                             "\x01\x3C\x00\x14"
                             "CTRL    BAS\x00\xFF\xFF",
                             18) +
                         Bytes(6, '\0') + "\x9D" + leader + "\x01\x3C\x01" +
                         static_cast<char>(content.size()) + content +
                         static_cast<char>(sum & 0xFF) + leader + Bytes("\x01\x3C\xFF\x00\xFF", 5);
  EXPECT_TRUE(SameBytes(dir.read("CTRL.k7"), expected));
}

TEST(Convert, ToImagesAreReadByCastoolsToReader) {
  // An outside reader is used here, so the test does not rest on the harness's own idea of the
  // framing. Without that tool it is skipped and not failed.
  if (!castool_available()) GTEST_SKIP() << "castool is not installed (mame-tools)";
  Workdir dir;
  dir.write("ACCENTS.BAS", "10 PRINT \"\xC3\xA9t\xC3\xA9 \xC2\xA3\"\n20 END\n");
  // Both models write ACCENTS.k7, so each image has to be read before the next run replaces it.
  for (const char* model : {"to7", "to8"}) {
    ASSERT_EQ(run(dir, {"-m", model, "ACCENTS.BAS"}).status, ExitStatus::code(0));
    EXPECT_TRUE(ReadableByCastool(dir.at("ACCENTS.k7")));
  }
}

// Each case puts its faulty FILEs before GOOD.BAS. The run must report them in order, still
// convert GOOD.BAS, and end with status 1 because something failed.
TEST(Convert, ErrorsNameTheFileAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // GOOD.BAS is converted after them
    Bytes err;
    std::vector<std::string> images;  // besides GOOD.k7
    // The reason is the system's own text, which only the native program gives as here.
    bool system_text = false;
  };
  // Of two FILEs with one image the first given wins, so A.k7 comes from A.BAS and A.TXT is
  // refused. An image that is also an input is refused whether that input is the same FILE or a
  // later one. In LATIN.BAS the bad byte follows the ten characters of 10 PRINT and its quote,
  // hence column 11.
  const Case cases[] = {
      {"missing", {"MISSING.BAS"}, "morvelan: MISSING.BAS: No such file or directory\n", {}, true},
      {"directory", {"DIR.BAS"}, "morvelan: DIR.BAS: Is a directory\n", {}, true},
      // Each reason is its own fault's, not the system's text of an earlier one.
      {"missing, then a directory",
       {"MISSING.BAS", "DIR.BAS"},
       "morvelan: MISSING.BAS: No such file or directory\n"
       "morvelan: DIR.BAS: Is a directory\n",
       {},
       true},
      {"empty", {"EMPTY.BAS"}, "morvelan: EMPTY.BAS: empty file, no image written\n", {}},
      {"image is itself",
       {"OLD.k7"},
       "morvelan: OLD.k7: its image OLD.k7 would be one of this run's FILEs\n",
       {"OLD.k7"}},
      {"image is a later input",
       {"OLD.BAS", "OLD.k7"},
       "morvelan: OLD.BAS: its image OLD.k7 would be one of this run's FILEs\n"
       "morvelan: OLD.k7: its image OLD.k7 would be one of this run's FILEs\n",
       {"OLD.k7"}},
      {"two FILEs, one image",
       {"A.BAS", "A.TXT"},
       "morvelan: A.TXT: its image A.k7 would replace the one made of A.BAS\n",
       {"A.k7"}},
      {"read-only image",
       {"RO.BAS"},
       "morvelan: RO.k7: not a regular file, or access refused\n",
       {"RO.k7"}},
      {"not UTF-8",
       {"LATIN.BAS"},
       "morvelan: LATIN.BAS:1:11: not valid UTF-8; for a listing in another charset, see "
       "--charset\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    // The same set of files is laid down for every case, used or not, so the expected images can
    // start from one common list.
    dir.make_dir("DIR.BAS");
    dir.write("EMPTY.BAS", "");
    dir.write("OLD.BAS", kHello);
    dir.write("A.BAS", kHello);
    dir.write("A.TXT", kOther);
    dir.write("RO.BAS", kHello);
    dir.write("LATIN.BAS", "10 PRINT \"\xE9t\xE9\"\n");
    dir.write("GOOD.BAS", kOther);
    // Its text differs from that of OLD.BAS, so a conversion that overwrote OLD.k7 would change
    // the bytes compared at the end.
    const Bytes old_image = k7_image_of_text("OLD", "BAS", "10 REM\n");
    dir.write("OLD.k7", old_image);
    // Mode 0444 makes this image read-only, which the run must respect even though its directory
    // would allow a rename over it.
    dir.write("RO.k7", old_image, 0444);
    std::vector<std::string> args = c.files;
    args.emplace_back("GOOD.BAS");
    const PipeRun r = run(dir, args);
    EXPECT_EQ(r.status, ExitStatus::code(1));
    EXPECT_EQ(r.out, "");
    if (c.system_text && !native_program()) {
      // Keeps the message up to its second ": ", which is the program's name and the FILE. In
      // "morvelan: MISSING.BAS: No such..." the first is at 8 and the second at 21, so 23
      // characters are compared and the reason is left out.
      const Bytes named = c.err.substr(0, c.err.find(": ", c.err.find(": ") + 2) + 2);
      EXPECT_EQ(r.err.compare(0, named.size(), named), 0) << r.err;
    } else {
      EXPECT_EQ(r.err, printed_lines(c.err));
    }
    EXPECT_TRUE(SameBytes(dir.read("GOOD.k7"), k7_image_of_text("GOOD", "BAS", kOther)));
    std::vector<std::string> images = c.images;
    // GOOD.k7 is made by the run and the other two existed before it, so all three are there in
    // every case.
    images.insert(images.end(), {"GOOD.k7", "OLD.k7", "RO.k7"});
    // A case may name OLD.k7 or RO.k7 itself, which gives a duplicate. std::unique drops only
    // neighbours that are equal, so the sort has to come first.
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    std::vector<std::string> made = dir.images();
    EXPECT_EQ(made, images);
    EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
    // What the run did not write stays as it was.
    EXPECT_EQ(dir.read("OLD.k7"), old_image);
    if (dir.exists("A.k7")) {
      // The text of A.BAS, not of A.TXT: the refused second FILE must not have replaced the first
      // one's image.
      EXPECT_TRUE(SameBytes(dir.read("A.k7"), k7_image_of_text("A", "BAS", kHello)));
    }
  }
}

TEST(Convert, FileSizeLimitIsAnErrorForThatImage) {
  MORVELAN_NATIVE_ONLY("a file size limit");
  Workdir dir;
  Bytes big;
  // At least 8000 bytes of listing, well past the 4096-byte limit set below, while GOOD.BAS stays
  // far under it.
  for (int i = 1; big.size() < 8000; ++i)
    big += std::to_string(i) + " PRINT \"" + std::string(40, 'X') + "\"\n";
  dir.write("BIG.BAS", big);
  dir.write("GOOD.BAS", kOther);
  RunOptions options = with_args({"BIG.BAS", "GOOD.BAS"});
  // On POSIX systems a write past this limit also raises SIGXFSZ, which by default ends the
  // process. The run has to report the image and go on to GOOD.BAS instead.
  options.file_size_limit = 4096;
  const PipeRun r = run_piped(dir, "", options);
  EXPECT_EQ(r.status, ExitStatus::code(1));
  // The message names the image and not the listing, since it is the writing that failed.
  EXPECT_EQ(r.err, printed_lines("morvelan: BIG.k7: File too large\n"));
  EXPECT_FALSE(dir.exists("BIG.k7"));
  EXPECT_TRUE(dir.exists("GOOD.k7"));
  EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
}

TEST(Convert, VerboseSaysWhatWasWrittenAndQuietSilencesWarnings) {
  Workdir dir;
  dir.write("HELLO.BAS", kHello);
  dir.write("E.BAS", "10 PRINT \"\xC3\x89t\xC3\xA9\"\n");
  PipeRun r = run(dir, {"-v", "HELLO.BAS"});
  // A short program takes three blocks: header, content and end.
  EXPECT_EQ(r.err, printed_lines("morvelan: HELLO.BAS -> HELLO.k7 (mo5, 3 blocks)\n"));
  // In -vm the v stands alone and m takes the next argument, to8. Two short programs of three
  // blocks each make the 6 reported, and the to8 has the capital accent of E.BAS, so no warning is
  // mixed in.
  r = run(dir, {"-vm", "to8", "-o", "T.tape", "HELLO.BAS", "E.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(0));
  EXPECT_EQ(r.err, printed_lines("morvelan: 2 FILEs -> T.tape (to8, 6 blocks)\n"));
  // The same listing without -m is made for the mo5, which lacks that letter, so now a warning
  // comes out.
  r = run(dir, {"E.BAS"});
  EXPECT_EQ(
      r.err,
      printed_lines("morvelan: E.BAS:1:11: warning: '\xC3\x89' (U+00C9) is not shown by the mo5, "
                    "written as 'E'\n"));
  r = run(dir, {"-q", "E.BAS"});
  // Silencing the warning leaves the status at 0, as a warning does not count as a failure.
  EXPECT_EQ(r.status, ExitStatus::code(0));
  EXPECT_EQ(r.err, "");
}

// A DOS editor's Ctrl-Z after the last line end is the file's end, not a line: for the
// checks and the image alike, said under -v. A 0x1A anywhere else, and with --charset=raw any
// byte, stays in the image.
TEST(Convert, CtrlZAfterTheLastLineEndIsTheFilesEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    Bytes text;
    Bytes image_text;  // what the image holds, as a text
    Bytes err;
  };
  // Some literals are split after \x1a because a hex escape takes in every hex digit that follows,
  // and "20" would become part of it. --no-check is given where the kept mark begins a line, which
  // therefore has no line number at its start.
  const Case cases[] = {
      {"one mark after CR LF", {}, "10 A\r\n\x1a", "10 A\r\n", ""},
      {"marks after LF, said under -v",
       {"-v"},
       "10 A\n\x1a\x1a\x1a",
       "10 A\n",
       "morvelan: S.BAS: 3 Ctrl-Z bytes (0x1A) after the last line end taken as the end of the "
       "file\nmorvelan: S.BAS -> S.k7 (mo5, 3 blocks)\n"},
      {"in another charset", {"--charset=cp437"}, "10 A\r\x1a", "10 A\r", ""},
      {"a mark before another line stays",
       {"--no-check"},
       "10 A\n\x1a"
       "20 B\n",
       "10 A\n\x1a"
       "20 B\n",
       ""},
      {"a mark inside the last line stays", {}, "10 A\x1a", "10 A\x1a", ""},
      {"raw keeps every byte", {"--charset=raw", "--no-check"}, "10 A\r\n\x1a", "10 A\r\n\x1a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workdir dir;
    dir.write("S.BAS", c.text);
    std::vector<std::string> args = c.options;
    args.push_back("S.BAS");
    const PipeRun r = run(dir, args);
    EXPECT_EQ(r.status, ExitStatus::code(0)) << r.err;
    // Without -v the dropped marks leave no message; with it their number is given, before the
    // line about the image.
    EXPECT_EQ(r.err, printed_lines(c.err));
    EXPECT_TRUE(SameBytes(dir.read("S.k7"), k7_image_of_text("S", "BAS", c.image_text)));
    // On a tape of several the same.
    args.insert(args.end() - 1, {"-o", "T.k7"});
    // The program on T.k7 is headed S, unlike the file's own name, so the harness is told before
    // the run that this one is a tape.
    dir.expect_tape("T.k7");
    const PipeRun tape = run(dir, args);
    EXPECT_EQ(tape.status, ExitStatus::code(0)) << tape.err;
    EXPECT_TRUE(SameBytes(dir.read("T.k7"), k7_image_of_text("S", "BAS", c.image_text)));
  }
}

TEST(Tape, EveryFileInOrderByteForByte) {
  Workdir dir;
  Bytes long_text;
  for (int i = 10; long_text.size() < 600; i += 10) long_text += std::to_string(i) + " REM\n";
  dir.write("B.BAS", kHello);
  dir.write("A.BAS", kOther);
  dir.write("LONG.TXT", long_text);
  // Not in alphabetical order, so a tape sorted by name would fail the comparison.
  const std::vector<std::string> files = {"B.BAS", "A.BAS", "LONG.TXT"};
  // A tape is the FILEs' separate images joined end to end, each with its own header and end
  // block; nothing is added between or around them.
  const Bytes mo = k7_image_of_text("B", "BAS", kHello) + k7_image_of_text("A", "BAS", kOther) +
                   k7_image_of_text("LONG", "TXT", long_text);
  const Bytes to = to_image_of_text("B", "BAS", kHello) + to_image_of_text("A", "BAS", kOther) +
                   to_image_of_text("LONG", "TXT", long_text);
  std::vector<std::string> args = {"-o", "GAMES.tape"};
  args.insert(args.end(), files.begin(), files.end());
  PipeRun r = run(dir, args);
  EXPECT_EQ(r.status, ExitStatus::code(0));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SameBytes(dir.read("GAMES.tape"), mo));

  // With "-" the tape goes to standard output, so r.out must hold its bytes and no other text.
  args = {"-m", "to", "--output=-"};
  args.insert(args.end(), files.begin(), files.end());
  r = run(dir, args);
  EXPECT_EQ(r.status, ExitStatus::code(0));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(SameBytes(r.out, to));

  // One FILE with -n.
  r = run(dir, {"-o", "-", "-n", "menu", "A.BAS"});
  // The name given with -n is put in capitals and, having no extension, gets BAS.
  EXPECT_TRUE(SameBytes(r.out, k7_image_of_text("MENU", "BAS", kOther)));
  // No image beside any FILE.
  EXPECT_EQ(dir.images(), std::vector<std::string>{});
}

TEST(Tape, WrittenWholeOrNotAtAll) {
  Workdir dir;
  dir.write("A.BAS", kHello);
  dir.write("BAD.BAS", "10 PRINT\nPRINT\n");
  const Bytes earlier = "an earlier tape";
  dir.write("T.tape", earlier);
  // Two different failures stand between good FILEs: the run must go on past the first to report
  // the second. A.BAS is given twice without any message, since programs on one tape do not
  // compete for an image name.
  PipeRun r = run(dir, {"-o", "T.tape", "A.BAS", "MISSING.BAS", "BAD.BAS", "A.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  // The FILEs' own errors come first, in the order given, and the tape's line comes last, once the
  // run knows that it has to give it up.
  EXPECT_EQ(r.err, printed_lines("morvelan: MISSING.BAS: " + no_such_file_text() +
                                 "\n"
                                 "morvelan: BAD.BAS:2: line without a line number\n"
                                 "morvelan: T.tape: not written, since a FILE failed\n"));
  // The earlier tape has to survive the failed run byte for byte, so the new one may not be
  // written over it in place.
  EXPECT_EQ(dir.read("T.tape"), earlier);
  EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
  r = run(dir, {"-o", "NEW.tape", "A.BAS", "BAD.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  EXPECT_FALSE(dir.exists("NEW.tape"));
  // A tape that is one of its own FILEs.
  r = run(dir, {"-o", "A.BAS", "A.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  EXPECT_EQ(r.err, printed_lines("morvelan: A.BAS: the tape would be one of this run's FILEs\n"));
  // The refusal has to come before anything is written, or the listing would be lost to its own
  // tape.
  EXPECT_EQ(dir.read("A.BAS"), kHello);
}

// Each run is its own temporary files and renames: twenty at once in one directory, each
// converting the same FILEs and some of its own, all end with every image whole.
TEST(Convert, ParallelRunsInOneDirectory) {
  Workdir dir;
  // Even runs write images and odd runs write a tape, so ten of the twenty compete for SHARED.k7
  // while the others only read SHARED.BAS.
  const int kRuns = 20;
  for (int i = 0; i < kRuns; ++i)
    dir.write("P" + std::to_string(i) + ".BAS", "10 PRINT " + std::to_string(i) + "\n");
  // 3000 lines make the shared conversion long enough for the runs to overlap.
  Bytes shared;
  for (int i = 0; i < 3000; ++i) shared += std::to_string(10 + i) + " REM SHARED\n";
  dir.write("SHARED.BAS", shared);
  // Given its full size before the threads start: each thread then assigns its own element, with
  // no lock and no reallocation under the others.
  std::vector<PipeRun> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    // The index is captured by value, since the loop changes i while the thread may still be using
    // it; the rest is shared by reference and outlives the threads.
    threads.emplace_back([&, i] {
      runs[i] = i % 2 == 0 ? run(dir, {"SHARED.BAS", "P" + std::to_string(i) + ".BAS"})
                           : run(dir, {"-o", "T" + std::to_string(i) + ".tape", "SHARED.BAS",
                                       "P" + std::to_string(i) + ".BAS"});
    });
  }
  // The results may be read only after the joins, which also order the threads' writes before the
  // checks below.
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = "P" + std::to_string(i);
    EXPECT_EQ(runs[i].status, ExitStatus::code(0)) << i << runs[i].err;
    const Bytes own = k7_image_of_text(name, "BAS", "10 PRINT " + std::to_string(i) + "\n");
    if (i % 2 == 0) {
      EXPECT_TRUE(SameBytes(dir.read(name + ".k7"), own));
    } else {
      EXPECT_TRUE(SameBytes(dir.read("T" + std::to_string(i) + ".tape"),
                            k7_image_of_text("SHARED", "BAS", shared) + own));
    }
  }
  // Whichever run renamed last, the contents are the same, so a torn or mixed file is what would
  // show here.
  EXPECT_TRUE(SameBytes(dir.read("SHARED.k7"), k7_image_of_text("SHARED", "BAS", shared)));
  EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
}

TEST(Charsets, OneListingInEveryCharsetGivesOneImage) {
  // "10 PRINT "Été à Noël, ça"" in each charset.
  struct Case {
    const char* charset;
    Bytes listing;
  };
  // The UTF-8 case opens with a byte order mark, which must not reach the image. The literals
  // break before the final a, which would otherwise be read as another digit of the hex escape.
  const Case cases[] = {
      {nullptr,
       "10 PRINT \"\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl, \xC3\xA7"
       "a\"\n"},
      {"utf-8",
       "\xEF\xBB\xBF"
       "10 PRINT \"\xC3\x89t\xC3\xA9 \xC3\xA0 No\xC3\xABl, \xC3\xA7"
       "a\"\n"},
      {"latin1",
       "10 PRINT \"\xC9t\xE9 \xE0 No\xEBl, \xE7"
       "a\"\n"},
      {"cp1252",
       "10 PRINT \"\xC9t\xE9 \xE0 No\xEBl, \xE7"
       "a\"\n"},
      {"cp850",
       "10 PRINT \"\x90t\x82 \x85 No\x89l, \x87"
       "a\"\n"},
      {"cp437",
       "10 PRINT \"\x90t\x82 \x85 No\x89l, \x87"
       "a\"\n"},
  };
  // An accented letter takes three bytes on the machine: 0x16, a byte for the accent and the plain
  // letter. É is 16 42 45 and à is 16 41 61.
  const Bytes machine =
      "10 PRINT \"\x16\x42\x45t\x16\x42\x65 \x16\x41\x61 No\x16\x48\x65l, \x16\x4B\x63"
      "a\"\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset != nullptr ? c.charset : "default");
    Workdir dir;
    dir.write("NOEL.BAS", c.listing);
    // The to8 is chosen because it has the capital É; on the mo5 that letter would be written as a
    // plain E and the image would differ.
    std::vector<std::string> args = {"-q", "-m", "to8", "NOEL.BAS"};
    if (c.charset != nullptr) args.insert(args.begin(), std::string("--charset=") + c.charset);
    const PipeRun r = run(dir, args);
    EXPECT_EQ(r.status, ExitStatus::code(0)) << r.err;
    EXPECT_TRUE(SameBytes(dir.read("NOEL.k7"), to_image_of_text("NOEL", "BAS", machine)));
  }
  // A byte that the charset does not define is an error, and no image.
  Workdir dir;
  // cp1252 leaves 0x81 undefined. The offset in the message counts from 0, so the byte after ten
  // others is at 10, where the line checks' columns, counted from 1, would say 11.
  dir.write("X.BAS", "10 PRINT \"\x81\"\n");
  const PipeRun r = run(dir, {"--charset=cp1252", "X.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  EXPECT_EQ(r.err,
            printed_lines("morvelan: X.BAS: byte 0x81 at offset 10 is no character of cp1252\n"));
  EXPECT_FALSE(dir.exists("X.k7"));
}

TEST(Charsets, AccentsPerModel) {
  struct Case {
    const char* model;
    Bytes character;  // UTF-8
    Bytes written;
    Bytes warning;  // "" for none
  };
  // One character can go three ways by model: É keeps its accent on the to8 and becomes E with a
  // warning on the mo5 and the to7. A replacement may be longer than what it replaces, as with oe,
  // ss and <<.
  const Case cases[] = {
      {"mo5", "\xC3\xA9", "\x16\x42\x65", ""},
      {"to7", "\xC3\xB9", "\x16\x41\x75", ""},
      {"mo5", "\xC3\x89", "E", "'\xC3\x89' (U+00C9) is not shown by the mo5, written as 'E'"},
      {"to8", "\xC3\x89", "\x16\x42\x45", ""},
      {"to7", "\xC3\x89", "E", "'\xC3\x89' (U+00C9) is not shown by the to7, written as 'E'"},
      {"mo5", "\xC2\xB0", "o", "'\xC2\xB0' (U+00B0) is not shown by the mo5, written as 'o'"},
      {"mo6", "\xC2\xB0", "\x16\x30", ""},
      {"mo6", "\xC5\x93", "oe", "'\xC5\x93' (U+0153) is not shown by the mo6, written as 'oe'"},
      {"to770", "\xC5\x93", "\x16\x7A", ""},
      {"to7", "\xC3\x9F", "ss", "'\xC3\x9F' (U+00DF) is not shown by the to7, written as 'ss'"},
      {"to9", "\xC3\x9F", "\x16\x7B", ""},
      {"mo5", "\xC2\xAB", "<<", "'\xC2\xAB' (U+00AB) is not shown by the mo5, written as '<<'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.character);
    Workdir dir;
    dir.write("A.BAS", "10 REM " + c.character + "\n");
    const PipeRun r = run(dir, {"-m", c.model, "A.BAS"});
    EXPECT_EQ(r.status, ExitStatus::code(0));
    // Column 8 is the first after the seven characters of "10 REM ".
    EXPECT_EQ(r.err, c.warning.empty()
                         ? Bytes()
                         : printed_lines("morvelan: A.BAS:1:8: warning: " + c.warning + "\n"));
    const Bytes content = "10 REM " + c.written + "\n";
    // The first letter is enough to choose the framing expected, as the models in the table begin
    // with either to or mo.
    const bool to = c.model[0] == 't';
    EXPECT_TRUE(SameBytes(dir.read("A.k7"), to ? to_image_of_text("A", "BAS", content)
                                               : k7_image_of_text("A", "BAS", content)));
  }
}

TEST(LineChecks, ErrorsWarningsAndNothing) {
  struct Case {
    const char* name;
    Bytes listing;
    Bytes err;  // "" for nothing
    bool image;
  };
  // Seven characters of "10 REM " and 248 X make exactly 255, the longest line accepted.
  const std::string line255 = "10 REM " + std::string(248, 'X');
  // Length is counted as the machine stores it, not as the file does: 7 + 246 + 3 for the accent
  // is 256 and refused, though the UTF-8 line has 255 bytes. A TAB is reported inside a string but
  // not in a REM, and blank lines pass without a number.
  const Case cases[] = {
      {"sound", "10 PRINT\n\n   \n20 END\n", "", true},
      {"blanks before the number", "  10 PRINT\n", "", true},
      {"255 bytes", line255 + "\n", "", true},
      {"256 bytes", line255 + "Y\n",
       "morvelan: A.BAS:1: line of 256 bytes, longer than 255 (an "
       "accented letter counts 3)\n",
       false},
      {"accents count three", "10 REM " + std::string(246, 'X') + "\xC3\xA9\n",
       "morvelan: A.BAS:1: line of 256 bytes, longer than 255 (an accented letter counts 3)\n",
       false},
      {"no number", "10 PRINT\r\nPRINT\r\n", "morvelan: A.BAS:2: line without a line number\n",
       false},
      {"63999", "63999 END\n", "", true},
      {"64000", "64000 END\n", "morvelan: A.BAS:1: line number 64000 is above 63999\n", false},
      {"duplicate", "10 A\n10 B\n",
       "morvelan: A.BAS:2: warning: line number 10 used again; the machine keeps the later line\n",
       true},
      {"out of order", "20 A\n10 B\n",
       "morvelan: A.BAS:2: warning: line 10 comes after line 20; the machine sorts the lines\n",
       true},
      {"tab in a string", "10 PRINT \"A\tB\"\n20 REM\tC\n",
       "morvelan: A.BAS:1: warning: TAB inside a string; the machine deletes it\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workdir dir;
    dir.write("A.BAS", c.listing);
    PipeRun r = run(dir, {"A.BAS"});
    // A case with a warning still has its image and status 0; an error means status 1 and no image
    // at all.
    EXPECT_EQ(r.status, ExitStatus::code(c.image ? 0 : 1));
    EXPECT_EQ(r.err, printed_lines(c.err));
    EXPECT_EQ(dir.exists("A.k7"), c.image);
    EXPECT_EQ(dir.temp_files(), std::vector<std::string>{});
    // --no-check writes it whatever it holds; -q silences the warnings, never the errors.
    r = run(dir, {"--no-check", "-q", "A.BAS"});
    EXPECT_EQ(r.status, ExitStatus::code(0));
    EXPECT_EQ(r.err, "");
    r = run(dir, {"-q", "A.BAS"});
    // Where the listing is sound or only warned about, -q leaves nothing; an error comes out in
    // full.
    EXPECT_EQ(r.err, c.image ? Bytes() : printed_lines(c.err));
  }
}

TEST(LineChecks, ManyFindingsOfOneKindAreCounted) {
  Workdir dir;
  Bytes listing;
  for (int i = 0; i < 12; ++i) listing += "PRINT\n";
  dir.write("A.BAS", listing);
  const PipeRun r = run(dir, {"A.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(1));
  // Of twelve findings five are printed whole, then the summary counts the other seven: three by
  // their line and 4 as others, so 5 + 3 + 4 = 12.
  Bytes expected;
  for (int i = 1; i <= 5; ++i)
    expected += "morvelan: A.BAS:" + std::to_string(i) + ": line without a line number\n";
  expected += "morvelan: A.BAS: 7 more: line 6, line 7, line 8, and 4 others\n";
  EXPECT_EQ(r.err, printed_lines(expected));
  // -v shows every one.
  const PipeRun all = run(dir, {"-v", "A.BAS"});
  expected.clear();
  for (int i = 1; i <= 12; ++i)
    expected += "morvelan: A.BAS:" + std::to_string(i) + ": line without a line number\n";
  EXPECT_EQ(all.err, printed_lines(expected));
}

// What stands for a character the model lacks keeps the program as written: « » inside a
// string become << >> (never a quote, which would end the string), ’ stays an apostrophe
// there and in a comment. Past the first few, the summary names what it hides while the
// line has room; -v shows them all.
TEST(Transliteration, KeepsTheProgramAndNamesWhatItHides) {
  Workdir dir;
  dir.write("A.BAS",
            "10 PRINT \"\xC2\xAB guillemets \xC2\xBB l\xE2\x80\x99\xC3\xA9t\xC3\xA9\"\n"
            "20 REM \xE2\x80\x9C"
            "dit\xE2\x80\x9D\n"
            "30 PRINT \"\xC2\xA3\xC2\xA3\xC2\xA3\xC2\xBD\xC2\xBC\"\n");
  const Bytes machine =
      "10 PRINT \"<< guillemets >> l'\x16\x42\x65t\x16\x42\x65\"\n"
      "20 REM ''dit''\n"
      "30 PRINT \"GBPGBPGBP1/21/4\"\n";
  // Builds one expected warning from its place, the character, its code and its replacement, so
  // the tables below hold only what differs.
  const auto warning = [](const char* place, const char* character, const char* code,
                          const char* written) {
    return Bytes("morvelan: A.BAS:") + place + ": warning: '" + character + "' (" + code +
           ") is not shown by the mo5, written as '" + written + "'\n";
  };
  // The first five findings, shown without -v. Columns count characters and not bytes: the closing
  // guillemet is at 24 although the opening one before it takes two bytes. The é gives no warning,
  // since the mo5 has it.
  const Bytes shown = warning("1:11", "\xC2\xAB", "U+00AB", "<<") +
                      warning("1:24", "\xC2\xBB", "U+00BB", ">>") +
                      warning("1:27", "\xE2\x80\x99", "U+2019", "'") +
                      warning("2:8", "\xE2\x80\x9C", "U+201C", "''") +
                      warning("2:12", "\xE2\x80\x9D", "U+201D", "''");
  // The five findings past the limit, folded into the summary by default and printed in full under
  // -v.
  const Bytes rest =
      warning("3:11", "\xC2\xA3", "U+00A3", "GBP") + warning("3:12", "\xC2\xA3", "U+00A3", "GBP") +
      warning("3:13", "\xC2\xA3", "U+00A3", "GBP") + warning("3:14", "\xC2\xBD", "U+00BD", "1/2") +
      warning("3:15", "\xC2\xBC", "U+00BC", "1/4");
  PipeRun r = run(dir, {"A.BAS"});
  EXPECT_EQ(r.status, ExitStatus::code(0));
  // The summary has room for one replacement with its place and counts the remaining four, which
  // together make the 5 it announces.
  EXPECT_EQ(r.err,
            printed_lines(shown + "morvelan: A.BAS: warning: 5 more: \xC2\xA3 \xE2\x86\x92 GBP at "
                                  "3:11, and 4 others\n"));
  EXPECT_TRUE(SameBytes(dir.read("A.k7"), k7_image_of_text("A", "BAS", machine)));
  r = run(dir, {"-v", "A.BAS"});
  EXPECT_EQ(r.err, printed_lines(shown + rest + "morvelan: A.BAS -> A.k7 (mo5, 3 blocks)\n"));
  // Two hidden, both named.
  dir.write("B.BAS", "10 PRINT \"\xC2\xAB\xC2\xAB\xC2\xAB\xC2\xAB\xC2\xAB\xC2\xBD\xC2\xBC\"\n");
  r = run(dir, {"B.BAS"});
  // The space after the last colon picks out the summary, since a located warning has a line
  // number there. Seven findings less the five shown leave two, at columns 16 and 17.
  EXPECT_EQ(r.err.substr(r.err.rfind("morvelan: B.BAS: ")),
            printed_lines("morvelan: B.BAS: warning: 2 more: \xC2\xBD \xE2\x86\x92 1/2 at 1:16, "
                          "\xC2\xBC \xE2\x86\x92 1/4 at 1:17\n"));
}

}  // namespace
}  // namespace morvelan_test

namespace morvelan_test {
namespace {

// A tape is as private as the most private of its inputs, whichever comes first.
TEST(Tape, NoWiderAccessThanAnyOfItsInputs) {
  // File modes are tested with the native program only.
  MORVELAN_NATIVE_ONLY("file modes");
  struct Case {
    const char* label;
    mode_t first;
    mode_t second;
    mode_t tape;
  };
  // The tape's mode keeps the permissions that both inputs grant: 0644 with 0640 gives 0640, since
  // others may read the first but not the second.
  const Case cases[] = {
      {"both readable", 0644, 0644, 0644},
      {"the second private", 0644, 0600, 0600},
      {"the first private", 0600, 0644, 0600},
      {"the second read by the group only", 0644, 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("A.BAS", kHello, c.first);
    dir.write("B.BAS", kOther, c.second);
    // Not named .k7: the harness's castool check takes one program an image.
    const PipeRun r = run(dir, {"-o", "T.tape", "A.BAS", "B.BAS"});
    EXPECT_EQ(r.status, ExitStatus::code(0)) << r.err;
    // Checked on the finished tape, so the mode has to hold after the temporary file has taken its
    // final name.
    EXPECT_EQ(dir.mode("T.tape"), c.tape);
  }
}

}  // namespace
}  // namespace morvelan_test

namespace morvelan_test {
namespace {

// --dry-run reads and checks every FILE as the conversion would, with its messages and its
// status, and writes nothing: no image, no tape, no sound, no temporary file.
TEST(DryRun, ChecksEveryFileAndWritesNothing) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    Bytes err;
  };
  // The same broken FILE appears alone, on a tape and in a sound run, and must give this one
  // message in each.
  const Bytes bad = "morvelan: BAD.BAS:2: line without a line number\n";
  const Bytes missing = "morvelan: MISSING.BAS: " + no_such_file_text() + "\n";
  // With a broken FILE on a tape, a dry run reports the FILE alone and leaves out the "not
  // written" line of a real run. The tape being one of its own FILEs is still an error, though
  // nothing would be overwritten.
  const Case cases[] = {
      {"sound FILEs", {"A.BAS", "B.BAS"}, 0, ""},
      {"a broken FILE among sound ones", {"A.BAS", "BAD.BAS", "B.BAS"}, 1, bad},
      {"a missing FILE", {"MISSING.BAS", "A.BAS"}, 1, missing},
      {"one tape", {"-o", "T.k7", "A.BAS", "B.BAS"}, 0, ""},
      {"one tape, a FILE broken", {"-o", "T.k7", "BAD.BAS", "A.BAS"}, 1, bad},
      {"onto standard output", {"-o", "-", "A.BAS"}, 0, ""},
      {"the tape is one of the FILEs",
       {"-o", "A.BAS", "B.BAS", "A.BAS"},
       1,
       "morvelan: A.BAS: the tape would be one of this run's FILEs\n"},
      {"sound", {"--wav", "A.BAS", "B.BAS"}, 0, ""},
      {"sound of a broken FILE", {"--wav", "-o", "S.wav", "A.BAS", "BAD.BAS"}, 1, bad},
      {"a warning",
       {"W.BAS"},
       0,
       "morvelan: W.BAS:1:11: warning: '\xC2\xA3' (U+00A3) is not shown by the mo5, written as "
       "'GBP'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("A.BAS", kHello);
    dir.write("B.BAS", kOther);
    dir.write("BAD.BAS", "10 PRINT\nPRINT\n");
    dir.write("W.BAS", "10 PRINT \"\xC2\xA3\"\n");
    // Taken once the inputs are in place and before the run, so a later comparison shows any new
    // name, whatever its extension.
    const std::vector<std::string> before = dir.entries();
    std::vector<std::string> args = {"--dry-run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PipeRun r = run(dir, args);
    EXPECT_EQ(r.status, ExitStatus::code(c.status));
    // Holds for "-o -" as well: a dry run sends no tape to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, printed_lines(c.err));
    EXPECT_EQ(dir.entries(), before);
  }
}

}  // namespace
}  // namespace morvelan_test
