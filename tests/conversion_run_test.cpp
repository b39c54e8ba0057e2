// Whole runs that convert files: the transcript, the images' exact bytes, the image names,
// how existing images are replaced, and which directory entries the answer lists.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// Whether a Windows file system can hold these names side by side: no two of them differ
// only in case, and none holds a byte above 0x7F (which is not UTF-8 there).
bool portable_names(const Names& names) {
  // Holds the upper-cased form of each name already passed. A new name whose folded form is in it
  // differs from an earlier one only in case: B.bas and b.bas both become B.BAS, so the second
  // returns false.
  std::vector<std::string> folded;
  for (const auto& name : names) {
    std::string f;
    for (const char c : name) {
      // The cast matters where char is signed: there the byte \xE9 is negative, and compared as it
      // stands it would never exceed 0x7F.
      if (static_cast<unsigned char>(c) > 0x7F) return false;
      // Folded by hand so that the result does not depend on the locale.
      f += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    if (std::find(folded.begin(), folded.end(), f) != folded.end()) return false;
    folded.push_back(f);
  }
  return true;
}

// What a run that ends normally prints after the answer line.
Bytes clean_transcript() {
  // The text has no part that depends on the files: a converted file adds no line of its own, so
  // one expectation serves a run over many files and a run that matched nothing.
  return transcript_start() + "\r\n";
}

// A normal end also means that dir.tmp is gone. Runs that stop on a missing or empty input leave
// it behind, so a test that wants to read the listing from disk has to end in a failure. The
// checks are EXPECTs: the caller goes on after a mismatch.
void expect_clean_end(const Workdir& dir, const PipeRun& run) {
  EXPECT_EQ(run.out, clean_transcript());
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, ExitStatus::code(0));
  EXPECT_FALSE(dir.exists("dir.tmp"));
  EXPECT_EQ(dir.temp_files(), Names{});
}

TEST(ConversionRun, ConvertsEveryListedFileAndPrintsOnlyTheDialogue) {
  Workdir dir;
  struct Input {
    std::string name, text, image, base, ext;
  };
  // b254.bas and b255.bas sit on either side of a block limit. 253 letters and the line end make
  // 254 content bytes, which just fill one data block; 254 letters and the line end make 255,
  // which need a second block for the last byte.
  const std::vector<Input> inputs = {
      {"crlf.bas", "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n", "crlf.k7", "crlf", "bas"},
      {"lf.bas", "10 REM LF ONLY\n20 END\n", "lf.k7", "lf", "bas"},
      {"noend.bas", "10 A=1\r\n20 B=2", "noend.k7", "noend", "bas"},
      {"eof.bas", "10 CLS\r\n\x1A", "eof.k7", "eof", "bas"},
      {"b254.bas", std::string(253, 'A') + "\n", "b254.k7", "b254", "bas"},
      {"b255.bas", std::string(254, 'B') + "\r\n", "b255.k7", "b255", "bas"},
      {"A.B.C", "10 REM ABC\n", "A.k7", "A", "B.C"},
      {"MiXed.Bas", "10 REM MIXED\r\n", "MiXed.k7", "MiXed", "Bas"},
      {"LISTING12.TEXT", "10 REM LONG\r\n", "LISTING12.k7", "LISTING12", "TEXT"},
  };
  for (const auto& input : inputs) dir.write(input.name, input.text);
  // This name and the next are listed by the answer but must give no image and no error; the full
  // directory contents compared at the end of the test would show either one's image.
  dir.write("README", "not converted: no dot\n");
  dir.write("trail.", "not converted: nothing after the dot\n");

  const PipeRun run = run_piped(dir, "*\n");
  expect_clean_end(dir, run);

  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    EXPECT_TRUE(
        SameBytes(dir.read(input.image), k7_image_of_text(input.base, input.ext, input.text)));
    if (native_program()) {
      EXPECT_EQ(dir.mode(input.image), 0644u);
    }
    EXPECT_EQ(dir.read(input.name), input.text) << "the input must stay as it was";
  }
  // `*` lists dir.tmp too, which is written before the directory is read.
  const Names listed = {"A.B.C",  "b254.bas",       "b255.bas",  "crlf.bas",  "dir.tmp", "eof.bas",
                        "lf.bas", "LISTING12.TEXT", "MiXed.Bas", "noend.bas", "README",  "trail."};
  // The list file is an input like the others here, so its image holds the listing, its own name
  // included. dir.tmp is removed when the run ends, but dir.k7 stays.
  EXPECT_TRUE(SameBytes(dir.read("dir.k7"), k7_image_of_text("dir", "tmp", listing_bytes(listed))));
  EXPECT_EQ(
      dir.entries(),
      (Names{"A.B.C",     "A.k7",     "LISTING12.TEXT", "LISTING12.k7", "MiXed.Bas", "MiXed.k7",
             "README",    "b254.bas", "b254.k7",        "b255.bas",     "b255.k7",   "crlf.bas",
             "crlf.k7",   "dir.k7",   "eof.bas",        "eof.k7",       "lf.bas",    "lf.k7",
             "noend.bas", "noend.k7", "trail."}));
}

TEST(ConversionRun, TheFramingOfAKnownImageIsExact) {
  // One image written out by hand, so that the reference builder itself is checked.
  Workdir dir;
  // Four bytes of content, since the LF becomes a CR. In each block the length byte counts the
  // data plus two: 0x06 for these four, 0x10 for the 14 bytes of the header record, 0x02 for the
  // empty end block.
  dir.write("hi.bas", "1 A\n");
  expect_clean_end(dir, run_piped(dir, "hi.bas\n"));
  // Every block is preceded by these 16 bytes. Literals holding a zero byte are built with an
  // explicit length, as they would otherwise stop at that byte, and the data text is a literal of
  // its own because "\x06" followed by the digit 1 would be read as one longer escape.
  const Bytes leader(16, '\x01');
  // Header checksum: the record's bytes add up to 0x425, so 0x100 - 0x25 = 0xDB.
  // Data checksum: '1' + ' ' + 'A' + CR = 0x9F, so 0x100 - 0x9F = 0x61.
  const Bytes expected = leader +
                         Bytes(
                             "\x3C\x5A\x00\x10"
                             "HI      BAS\x00\xFF\xFF",
                             18) +
                         "\xDB" + leader +
                         "\x3C\x5A\x01\x06"
                         "1 A\r"
                         "\x61" +
                         leader + Bytes("\x3C\x5A\xFF\x02\x00", 5);
  EXPECT_TRUE(SameBytes(dir.read("hi.k7"), expected));
}

TEST(ConversionRun, LineEndsAndTheLastByteFollowTheContentRule) {
  struct Case {
    std::string text, content;
  };
  // CR LF, a lone LF and a lone CR each become one CR, so "\r\r\n\n\r" gives four. A CR is added
  // when the last byte is neither a line end nor 0x1A. A 0x1A further in is an ordinary byte: the
  // text after it is kept and gets its closing CR.
  const std::vector<Case> cases = {
      {"10 A\r\n20 B\r\n", "10 A\r20 B\r"},
      {"10 A\n20 B\n", "10 A\r20 B\r"},
      {"10 A\r20 B\r", "10 A\r20 B\r"},
      {"10 A\r\n20 B", "10 A\r20 B\r"},
      {"10 A\n\n20 B\n", "10 A\r\r20 B\r"},
      {"10 A\r\n\n", "10 A\r\r"},
      {"10 A\n\r\n", "10 A\r\r"},
      {"\r\r\n\n\r", "\r\r\r\r"},
      {"\n", "\r"},
      {"x", "x\r"},
      {"10 A\r\n\x1A", "10 A\r\x1A"},
      {"10 A\x1A", "10 A\x1A"},
      {"\x1A", "\x1A"},
      {"a\x1A"
       "b",
       "a\x1A"
       "b\r"},
      {"10 A\n\x1A\n", "10 A\r\x1A\r"},
      {Bytes("\x00\x7F\x80\xFF\t\x1B\n", 7), Bytes("\x00\x7F\x80\xFF\t\x1B\r", 7)},
      // Content sizes around the 254-byte data block.
      {std::string(253, 'A') + "\n", std::string(253, 'A') + "\r"},
      {std::string(254, 'B') + "\r\n", std::string(254, 'B') + "\r"},
      {std::string(254, 'C'), std::string(254, 'C') + "\r"},
      {std::string(253, 'D') + "\r\nE\n", std::string(253, 'D') + "\rE\r"},
      {std::string(507, 'F') + "\r", std::string(507, 'F') + "\r"},
      {std::string(508, 'G') + "\n", std::string(508, 'G') + "\r"},
  };
  Workdir dir;
  // All cases go through one run, so anything carried over from one file to the next, such as a
  // pending CR, would show in the following image. Numbers from 100 keep the names the same
  // length.
  for (std::size_t i = 0; i < cases.size(); ++i)
    dir.write("c" + std::to_string(100 + i) + ".bas", cases[i].text);
  // The pattern takes in the case files only: neither dir.tmp nor the images match it.
  expect_clean_end(dir, run_piped(dir, "c*.bas\n"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string base = "c" + std::to_string(100 + i);
    SCOPED_TRACE("case " + std::to_string(i) + " (" + base + ".bas)");
    // The expected content comes straight from the table, so the check does not lean on the
    // line-end rule of k7_image_of_text.
    EXPECT_TRUE(SameBytes(dir.read(base + ".k7"), k7_image(base, "bas", cases[i].content)));
  }
}

TEST(ConversionRun, LargeInputWithLineEndsAcrossReadBoundaries) {
  // Random bytes, with CR LF pairs split exactly at the 64 KiB marks where a buffered reader
  // refills, and lone LFs right after them.
  std::mt19937 random(20261201);
  // The distribution is over int because the standard does not allow it a character type; the
  // value is narrowed to a byte when stored.
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes text(300000, '\0');
  for (auto& c : text) c = static_cast<char>(byte(random));
  // The marks are 65536, 131072, 196608 and 262144, so mark + 1 stays inside the 300000 bytes. A
  // CR that ends one buffer and the LF that starts the next must count as one line end, and the LF
  // after them as a second.
  for (std::size_t mark = 65536; mark < text.size(); mark += 65536) {
    text[mark - 1] = '\r';
    text[mark] = '\n';
    text[mark + 1] = '\n';
  }
  text.back() = 'Z';  // ends without a line end
  Workdir dir;
  dir.write("big.bas", text);
  expect_clean_end(dir, run_piped(dir, "big.bas\n"));
  EXPECT_TRUE(SameBytes(dir.read("big.k7"), k7_image_of_text("big", "bas", text)));
}

TEST(ConversionRun, ImageNameAndHeaderRecordComeFromTheInputName) {
  struct Case {
    std::string input, image, base, ext;
  };
  const std::vector<Case> cases = {
      {"prog.bas", "prog.k7", "prog", "bas"},
      {"A.B.C", "A.k7", "A", "B.C"},
      {"1.2.3.4", "1.k7", "1", "2.3.4"},
      {"LISTING12.TEXT", "LISTING12.k7", "LISTING12", "TEXT"},
      {"very_long_file_name.bas", "very_long_file_name.k7", "very_long_file_name", "bas"},
      {"MiXed.Bas", "MiXed.k7", "MiXed", "Bas"},
      {"a b.bas", "a b.k7", "a b", "bas"},
      {"x.y", "x.k7", "x", "y"},
      {"k.k7x", "k.k7", "k", "k7x"},
      // Only a to z are upper-cased in the record; other bytes stay as they are.
      {"\xe9t\xe9.bas", "\xe9t\xe9.k7", "\xe9t\xe9", "bas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    if (!native_program() && !portable_names({c.input})) {
      skipped_case(c.input, "a Windows file system cannot hold this name");
      continue;
    }
    // A new directory for each case, so that the one image found can only come from this input.
    Workdir dir;
    const Bytes text = "10 REM " + c.input + "\n";
    dir.write(c.input, text);
    expect_clean_end(dir, run_piped(dir, c.input + "\n"));
    EXPECT_EQ(dir.images(), Names{c.image});
    // The header block is 35 bytes: 16 of leader, 4 of block start, 14 of record and 1 of
    // checksum. Comparing it first tells a wrong name record from wrong data.
    EXPECT_EQ(dir.read(c.image).substr(0, 35), k7_image_of_text(c.base, c.ext, text).substr(0, 35))
        << "header block";
    EXPECT_TRUE(SameBytes(dir.read(c.image), k7_image_of_text(c.base, c.ext, text)));
  }
}

TEST(ConversionRun, ExistingImageIsReplacedAndKeepsItsMode) {
  MORVELAN_NATIVE_ONLY("file modes");
  for (const mode_t mode : {0600u, 0640u, 0755u, 0200u}) {
    // to_string prints decimal, so mode 0600 appears in the trace as 384.
    SCOPED_TRACE("mode " + std::to_string(mode));
    Workdir dir;
    dir.write("prog.bas", "10 NEW\r\n");
    // The length matters: if the new bytes were written over the old file without cutting it, the
    // rest of the old image would follow the end block and the comparison would fail.
    dir.write("prog.k7",
              "an older image, longer than the new one ........................"
              "..............................................................",
              mode);
    expect_clean_end(dir, run_piped(dir, "prog.bas\n"));
    dir.set_mode("prog.k7", 0644);  // so that a write-only image can be read back
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), k7_image_of_text("prog", "bas", "10 NEW\r\n")));
    dir.set_mode("prog.k7", mode);
    EXPECT_EQ(dir.mode("prog.k7"), mode);
  }
}

TEST(ConversionRun, NewImageModeFollowsTheUmask) {
  MORVELAN_NATIVE_ONLY("the umask");
  struct Case {
    mode_t umask, mode;
  };
  // The expected mode is 0666 without the bits of the umask: 0666 with umask 077 leaves 0600.
  for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{002, 0664}, Case{0, 0666}}) {
    SCOPED_TRACE("umask " + std::to_string(c.umask));
    Workdir dir;
    dir.write("prog.bas", "10 REM\n");
    RunOptions options;
    options.umask = c.umask;
    expect_clean_end(dir, run_piped(dir, "prog.bas\n", options));
    EXPECT_EQ(dir.mode("prog.k7"), c.mode);
  }
}

// The image must take over the name and not be written through it. This holds for links to
// unrelated files; a link to the input itself is refused instead.
TEST(ConversionRun, ImageNameThatIsALinkIsReplacedByAFileAndTheTargetIsUntouched) {
  MORVELAN_NATIVE_ONLY("symbolic and hard links");
  const Bytes image = k7_image_of_text("prog", "bas", "10 REM\n");
  {
    SCOPED_TRACE("symlink to a file");
    Workdir dir;
    dir.write("prog.bas", "10 REM\n");
    dir.write("target.dat", "TARGET BYTES");
    dir.symlink("target.dat", "prog.k7");
    expect_clean_end(dir, run_piped(dir, "prog.bas\n"));
    EXPECT_TRUE(dir.is_regular("prog.k7"));
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), image));
    EXPECT_EQ(dir.read("target.dat"), "TARGET BYTES");
  }
  {
    SCOPED_TRACE("dangling symlink");
    Workdir dir;
    dir.write("prog.bas", "10 REM\n");
    // Opening this name for writing would follow the link and create nowhere.dat, which is why its
    // absence is checked below.
    dir.symlink("nowhere.dat", "prog.k7");
    expect_clean_end(dir, run_piped(dir, "prog.bas\n"));
    EXPECT_TRUE(dir.is_regular("prog.k7"));
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), image));
    EXPECT_FALSE(dir.exists("nowhere.dat"));
  }
  {
    SCOPED_TRACE("second hard link");
    Workdir dir;
    dir.write("prog.bas", "10 REM\n");
    dir.write("other.dat", "SHARED BYTES");
    // Both names now share one file, so an image written in place would also change other.dat.
    // ASSERT stops the test if the link cannot be made, as the checks would then prove nothing.
    ASSERT_EQ(::link(dir.at("other.dat").c_str(), dir.at("prog.k7").c_str()), 0);
    expect_clean_end(dir, run_piped(dir, "prog.bas\n"));
    EXPECT_TRUE(SameBytes(dir.read("prog.k7"), image));
    EXPECT_EQ(dir.read("other.dat"), "SHARED BYTES");
  }
}

// ---- Listing --------------------------------------------------------------------------------

// A listing case ends on an empty file that sorts last among the listed names: the run
// stops there with "Fichier non trouvé" and leaves dir.tmp, which shows the whole listing.
struct ListingCase {
  const char* label;
  Names files;  // plain files holding a line of text; a trailing '/' makes a directory
  Names empty_files;
  Bytes answer_line;
  Names listed;  // dir.tmp, in order
  // Sorted by raw bytes, unlike `listed`, which folds case: B.k7 stands before a.k7 here, while
  // a.bas stands before B.bas there.
  Names images;  // the images made before the run stopped
};

void make_entries(const Workdir& dir, const ListingCase& c) {
  for (const auto& name : c.files) {
    // The slash only marks the entry as a directory and is cut off before the name is used.
    if (!name.empty() && name.back() == '/')
      dir.make_dir(name.substr(0, name.size() - 1));
    else
      dir.write(name, "10 REM " + name + "\r\n");
  }
  for (const auto& name : c.empty_files) dir.write(name, "");
}

TEST(Listing, AnswerSelectsAndOrdersTheEntries) {
  MORVELAN_NATIVE_ONLY("the built-in listing's rules; DIR has rules of its own");
  const Names mixed = {"a.bas",   "_x.bas", "Z.bas",       "B.bas",        "b.bas",
                       "subdir/", "noext",  ".hidden.bas", "\xe9t\xe9.bas"};
  // The places of _x.bas and \xE9t\xE9.bas show how names are compared. Letters fold to upper
  // case, so the underscore (0x5F) comes after Z (0x5A); folded to lower case it would come before
  // a. Bytes count as unsigned, so 0xE9 comes after the tilde (0x7E). B.bas and b.bas tie once
  // folded, and the raw bytes put B first.
  const Names mixed_listed = {"a.bas",  "B.bas", "b.bas",  "dir.tmp",  "noext",
                              "subdir", "Z.bas", "_x.bas", "~end.bas", "\xe9t\xe9.bas"};
  // noext and subdir have no dot and are passed over. The name starting with \xE9 is listed after
  // the empty file that stops the run, so it has no image either.
  const Names mixed_images = {"B.k7", "Z.k7", "_x.k7", "a.k7", "b.k7", "dir.k7"};
  const std::vector<ListingCase> cases = {
      {"star lists every entry but dot names, a-z folded, ties by raw bytes",
       mixed,
       {"~end.bas"},
       "*\n",
       mixed_listed,
       mixed_images},
      {"an empty answer lists like a star", mixed, {"~end.bas"}, "\n", mixed_listed, mixed_images},
      {"star dot star also lists names without a dot",
       mixed,
       {"~end.bas"},
       "*.*\n",
       mixed_listed,
       mixed_images},
      {"letters match either case",
       {"prog.bas", "PROG2.BAS", "other.txt", "prog.basx", "noext"},
       {"~end.bas"},
       "*.BAS\n",
       {"prog.bas", "PROG2.BAS", "~end.bas"},
       {"PROG2.k7", "prog.k7"}},
      {"question mark is one byte",
       {"a.bas", "ab.bas", "B.bas", ".c.bas"},
       {"~.bas"},
       "?.bas\n",
       {"a.bas", "B.bas", "~.bas"},
       {"B.k7", "a.k7"}},
      {"name dot star also lists the bare name",
       {"prog", "prog.bas", "progx.bas", "xprog.bas"},
       {"prog.~"},
       "prog.*\n",
       {"prog", "prog.bas", "prog.~"},
       {"prog.k7"}},
      {"star matches inside a name",
       {"box.bas", "BOX2.BAS", "xyz.bas", "abc.bas"},
       {"~x.bas"},
       "*x*\n",
       {"box.bas", "BOX2.BAS", "xyz.bas", "~x.bas"},
       {"BOX2.k7", "box.k7", "xyz.k7"}},
      {"a directory is listed like a file",
       {"data/", "prog.bas"},
       {"~.bas"},
       "*\n",
       {"data", "dir.tmp", "prog.bas", "~.bas"},
       {"dir.k7", "prog.k7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (!native_program() && !portable_names(c.files)) {
      skipped_case(c.label, "a Windows file system cannot hold these names side by side");
      continue;
    }
    Workdir dir;
    make_entries(dir, c);
    const PipeRun run = run_piped(dir, c.answer_line);
    // Each case is meant to fail: the empty file stops the run after the files listed before it
    // have been converted.
    EXPECT_EQ(run.out, transcript_start() + "\r\n" + not_found());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes(c.listed));
    EXPECT_EQ(dir.images(), c.images);
    EXPECT_EQ(dir.temp_files(), Names{});
  }
}

TEST(Listing, PatternInAnotherDirectoryListsBareNamesThatAreReadHere) {
  for (const char* answer : {"sub/*.bas\n", "sub\\*.bas\n"}) {
    SCOPED_TRACE(answer);
    Workdir dir;
    dir.make_dir("sub");
    dir.write("sub/one.bas", "10 REM SUB ONE\n");
    dir.write("sub/two.bas", "10 REM SUB TWO\n");
    dir.write("sub/x.txt", "10 REM X\n");
    // Same name as in sub but other text, so the image's bytes tell which of the two files was
    // read.
    dir.write("one.bas", "10 REM HERE\n");
    const PipeRun run = run_piped(dir, answer);
    // one.bas is converted from the current directory; two.bas is not here.
    EXPECT_EQ(run.out, transcript_start() + "\r\n" + not_found());
    EXPECT_EQ(run.status, ExitStatus::code(1));
    // The directory part of the answer is not kept in the list. The names are then opened in the
    // current directory, where one.bas exists and two.bas does not, and that ends the run.
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"one.bas", "two.bas"}));
    EXPECT_EQ(dir.images(), Names{"one.k7"});
    EXPECT_TRUE(SameBytes(dir.read("one.k7"), k7_image_of_text("one", "bas", "10 REM HERE\n")));
    EXPECT_FALSE(dir.exists("sub/one.k7"));
    EXPECT_FALSE(dir.exists("sub/dir.tmp"));
  }
}

TEST(Listing, NoMatchConvertsNothingAndEndsNormally) {
  Workdir dir;
  dir.write("prog.bas", "10 REM\n");
  // An empty listing is not an error: the status is 0 and dir.tmp is removed as after any normal
  // run.
  expect_clean_end(dir, run_piped(dir, "nothing*.bas\n"));
  EXPECT_EQ(dir.entries(), Names{"prog.bas"});
}

}  // namespace
}  // namespace morvelan_test
