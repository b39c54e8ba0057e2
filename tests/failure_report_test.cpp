// Runs that fail: the report's exact bytes and location, the exit status, and what is left
// on disk (an earlier image byte-identical, no temporary file, dir.tmp kept). Also the
// "Fichier non trouvé" stop and the signals.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

using Names = std::vector<std::string>;

// Plain text that differs from the image a run would write, so any replacement or partial
// overwrite shows up in a comparison.
const Bytes kOldImage = "an earlier image that must survive a failed run\r\n";

// Meant for runs that fail after an answer was accepted: the line end before the report is the one
// that follows the answer. Runs that stop while still reading the answer compare their output
// themselves. The report belongs on stdout, so stderr must stay empty.
void expect_failure(const PipeRun& run, const std::string& message, const std::string& where) {
  EXPECT_EQ(run.out, transcript_start() + "\r\n" + failure_report(message, where));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, ExitStatus::code(1));
}

TEST(FailureReport, ReadOnlyImageIsAnAccessErrorAndStaysAsItWas) {
  MORVELAN_NATIVE_ONLY("file modes");
  // None of these modes has a write bit. Unlike the unreadable input test, this one does not skip
  // for root, so the refusal must follow from the file's mode: root could open such a file for
  // writing without an error.
  for (const mode_t mode : {0444u, 0400u, 0555u}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    dir.write("prog.k7", kOldImage, mode);
    // The second number tells the failing steps apart: an image that cannot be replaced is
    // reported at 0002:0004, an input that cannot be opened at 0002:0002.
    expect_failure(run_piped(dir, "prog.bas\n"), "Path/File access error", "0002:0004");
    EXPECT_EQ(dir.read("prog.k7"), kOldImage);
    EXPECT_EQ(dir.mode("prog.k7"), mode);
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"prog.bas"}));
    EXPECT_EQ(dir.temp_files(), Names{});
  }
}

// The directory's name matches the answer and is listed like a file, which the dir.tmp check
// confirms; the failure comes only when it is used as input.
TEST(FailureReport, DirectoryAsInputIsAnAccessError) {
  MORVELAN_NATIVE_ONLY("DIR lists what a named directory holds");
  Workdir dir;
  dir.make_dir("prog.bas");
  expect_failure(run_piped(dir, "prog.bas\n"), "Path/File access error", "0002:0002");
  EXPECT_EQ(dir.entries(), (Names{"dir.tmp", "prog.bas"}));
  EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"prog.bas"}));
}

TEST(FailureReport, UnreadableInputIsAnAccessError) {
  MORVELAN_NATIVE_ONLY("file modes");
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file whatever its mode";
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n", 0000);
  dir.write("prog.k7", kOldImage);
  expect_failure(run_piped(dir, "prog.bas\n"), "Path/File access error", "0002:0002");
  // The run stops at the input, before anything is done about the image, so the earlier one must
  // be untouched.
  EXPECT_EQ(dir.read("prog.k7"), kOldImage);
  EXPECT_EQ(dir.temp_files(), Names{});
}

TEST(FailureReport, InputWhoseImageIsItselfIsAlreadyOpen) {
  // An image takes its input's base name and the extension .k7. For prog.k7 that is the very same
  // name; PROG.K7 would give PROG.k7, which differs only in case and must be refused as well, even
  // where the file system tells the two apart.
  for (const char* name : {"prog.k7", "PROG.K7", "Prog.K7", "prog.K7"}) {
    SCOPED_TRACE(name);
    Workdir dir;
    const Bytes text = "10 REM I AM BOTH\r\n";
    dir.write(name, text);
    expect_failure(run_piped(dir, std::string(name) + "\n"), "File already open", "0002:0004");
    EXPECT_EQ(dir.read(name), text);
    Names expected = {name, "dir.tmp"};
    // Where dir.tmp falls depends on the spelling, because capitals sort before small letters:
    // PROG.K7 comes before dir.tmp, prog.k7 after it.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.entries(), expected);
  }
}

// The image's name is another name of the input itself: writing the image would replace the
// listing being read, so the run refuses it as it refuses the same name.
TEST(FailureReport, ImageNameThatIsALinkToItsInputIsAlreadyOpen) {
  MORVELAN_NATIVE_ONLY("symbolic and hard links");
  const Bytes text = "10 REM I AM READ, NOT WRITTEN\r\n";
  for (const bool symbolic : {false, true}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    Workdir dir;
    dir.write("PROG.BAS", text);
    if (symbolic)
      dir.symlink("PROG.BAS", "PROG.k7");
    else
      dir.hard_link("PROG.BAS", "PROG.k7");
    expect_failure(run_piped(dir, "PROG.BAS\n"), "File already open", "0002:0004");
    EXPECT_EQ(dir.read("PROG.BAS"), text);
    // Reading PROG.k7 gives the input's text whether it is a link or a copy, so the kind of link
    // is checked too: the symbolic link must still be one.
    EXPECT_EQ(dir.is_symlink("PROG.k7"), symbolic);
    EXPECT_EQ(dir.read("PROG.k7"), text);
    EXPECT_EQ(dir.entries(), (Names{"PROG.BAS", "PROG.k7", "dir.tmp"}));
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"PROG.BAS"}));
  }
}

TEST(FailureReport, DiskFullLeavesTheEarlierImage) {
  MORVELAN_NATIVE_ONLY("a file size limit");
  // A small image stays in the output buffer until the image is completed; a large one is
  // flushed while its data blocks are written.
  struct Case {
    const char* label;
    std::size_t lines;
    // 0002:0006 is where the failure shows when the output is first written out at completion;
    // 0003:0001 is where it shows while data blocks are being written.
    const char* where;
    bool earlier_image;
  };
  const Case cases[] = {
      {"small image, earlier image kept", 400, "0002:0006", true},  // ~10 KiB
      {"small image, no earlier image", 400, "0002:0006", false},
      {"large image, earlier image kept", 40000, "0003:0001", true},  // ~1 MiB
      {"large image, no earlier image", 40000, "0003:0001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    Bytes text;
    // Each line is 27 bytes, so 400 lines make 10,800 bytes and 40,000 make 1,080,000. Both are
    // above the 4096 byte limit set below, while the list, a single short name, stays well under
    // it and can be written whole.
    for (std::size_t i = 0; i < c.lines; ++i) text += "10 PRINT \"DISK FULL TEST\"\r\n";
    dir.write("prog.bas", text);
    if (c.earlier_image) dir.write("prog.k7", kOldImage);
    RunOptions options;
    options.file_size_limit = 4096;
    expect_failure(run_piped(dir, "prog.bas\n", options), "Disk full", c.where);
    if (c.earlier_image)
      EXPECT_EQ(dir.read("prog.k7"), kOldImage);
    else
      EXPECT_FALSE(dir.exists("prog.k7"));
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"prog.bas"}));
  }
}

// Each name is listed before z.bas, which the stop leaves unconverted.
void expect_bad_name_stop(const Bytes& name) {
  Workdir dir;
  dir.write(name, "10 REM\r\n");
  dir.write("z.bas", "10 REM\r\n");
  // The answer itself is acceptable; it is the name taken from the list that is refused. That is
  // why dir.tmp is complete, with the bad name in it, when the run stops.
  expect_failure(run_piped(dir, "*.bas\n"), "Bad file name", "0002:0001");
  EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({name, "z.bas"}));
  // Empty for two reasons: the bad name gets no image, and z.bas is not reached.
  EXPECT_EQ(dir.images(), Names{});
}

TEST(FailureReport, BadListedNameStopsTheRun) {
  // Linux allows all of these bytes in a file name, and "*.bas" matches every one of these names.
  // They differ in a single character, so the trace shows which one was not refused.
  for (const Bytes name :
       {"a+b.bas", "a,b.bas", "a:b.bas", "a;b.bas", "a<b.bas", "a=b.bas", "a>b.bas", "a[b.bas",
        "a]b.bas", "a|b.bas", "a\\b.bas", "a*b.bas", "a?b.bas", "a\"b.bas"}) {
    SCOPED_TRACE(name);
    // A Windows file system cannot hold these bytes in a name.
    if (!native_program() && name.find_first_of(":<>|\\*?\"") != Bytes::npos) continue;
    expect_bad_name_stop(name);
  }
}

// The literals are split after \x01 and \x1F because the "b" that follows is a hexadecimal digit
// and would otherwise be taken into the escape.
TEST(FailureReport, NameWithAControlCharacterIsNeverListed) {
  MORVELAN_NATIVE_ONLY("control characters in file names");
  // Such a name cannot be written as one line of the list, so the listing leaves it out
  // and the other names are converted.
  for (const Bytes name : {"a\x01"
                           "b.bas",
                           "a\tb.bas",
                           "a\x1F"
                           "b.bas"}) {
    SCOPED_TRACE(name);
    Workdir dir;
    dir.write(name, "10 REM\r\n");
    dir.write("z.bas", "10 REM\r\n");
    const PipeRun run = run_piped(dir, "*.bas\n");
    // Leaving a name out of the list is not an error: the run ends normally and prints nothing
    // about it.
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.out, transcript_start() + "\r\n");
    EXPECT_EQ(dir.images(), Names{"z.k7"});
    EXPECT_FALSE(dir.exists("dir.tmp"));
  }
}

TEST(FailureReport, ListingThatCannotCreateDirTmp) {
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  // A directory under the list's own name cannot be replaced by a file, so the run fails while
  // making the list and prog.bas is not converted.
  dir.make_dir("dir.tmp");
  expect_failure(run_piped(dir, "prog.bas\n"), "Path/File access error", "0001:0004");
  EXPECT_EQ(dir.entries(), (Names{"dir.tmp", "prog.bas"}));
  EXPECT_FALSE(dir.is_regular("dir.tmp")) << "dir.tmp is still the directory it was";
}

TEST(FailureReport, ListingInAReadOnlyDirectoryFindsNoDirTmp) {
  MORVELAN_NATIVE_ONLY("directory permissions");
  // The listing cannot create dir.tmp there, as a redirection would fail; opening the list
  // then finds no file.
  if (::geteuid() == 0) GTEST_SKIP() << "root creates files in a read-only directory";
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  // Mode 0555 still lets the program enter the directory and read its names; only creating a file
  // in it fails.
  dir.set_mode(".", 0555);
  // The location is one step later than in the previous test, 0001:0005 against 0001:0004: here
  // the failed creation is not reported itself, and the error comes from opening the list.
  expect_failure(run_piped(dir, "prog.bas\n"), "File not found", "0001:0005");
  // Write permission is put back because files cannot be removed from a directory without it.
  dir.set_mode(".", 0755);
  EXPECT_EQ(dir.entries(), Names{"prog.bas"});
}

TEST(FailureReport, DotNamesListedByADotPatternAreBadNames) {
  MORVELAN_NATIVE_ONLY("the built-in listing hides dot names; DIR does not");
  Workdir dir;
  dir.write(".a.bas", "10 REM\r\n");
  dir.write("b.bas", "10 REM\r\n");
  expect_failure(run_piped(dir, ".*\n"), "Bad file name", "0002:0001");
  // The list is searched for names and not compared whole, so further names beginning with a dot
  // would not upset the test.
  const Bytes listing = dir.read("dir.tmp");
  EXPECT_NE(listing.find(".a.bas\r\n"), Bytes::npos) << listing;
  EXPECT_EQ(listing.find("b.bas"), Bytes::npos) << "b.bas is not listed: " << listing;
  EXPECT_EQ(listing.find("dir.tmp"), Bytes::npos);
  // b.bas is an ordinary listing that could be converted, but the pattern does not match it, so no
  // image may appear.
  EXPECT_EQ(dir.images(), Names{});
}

TEST(FailureReport, AnswerLongerThan109BytesIsAnIllegalFunctionCall) {
  // The name adds 8 bytes to the stars. 102 gives 110, the first length refused, one more than the
  // longest answer that the parsing table accepts; 247 gives 255, the longest line that is kept
  // whole.
  for (const std::size_t stars : {102u, 200u, 247u}) {
    SCOPED_TRACE(std::to_string(stars + 8) + " bytes");
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    // Without the length limit the pattern would match prog.bas, since a run of stars matches like
    // a single one. The location comes before that of the listing, which is why no dir.tmp is
    // expected.
    expect_failure(run_piped(dir, std::string(stars, '*') + "prog.bas\n"), "Illegal function call",
                   "0001:0003");
    EXPECT_EQ(dir.entries(), Names{"prog.bas"}) << "no dir.tmp, no image";
  }
}

TEST(FailureReport, EndOfInputBeforeALineEndIsInputPastEndOfFile) {
  struct Case {
    const char* label;
    Bytes input, before_report;
  };
  const Case cases[] = {
      {"no input at all", "", ""},
      {"a line without its end", "prog.bas", ""},
      {"end of input after a refused answer", "a,b\n", "\r\n" + Bytes(kRedo) + prompt()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Workdir dir;
    dir.write("prog.bas", "10 REM\r\n");
    const PipeRun run = run_piped(dir, c.input);
    EXPECT_EQ(run.out, transcript_start() + c.before_report +
                           failure_report("Input past end of file", "0001:0002"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    // The run stops before the listing, so neither dir.tmp nor an image may appear.
    EXPECT_EQ(dir.entries(), Names{"prog.bas"});
  }
}

// ---- Fichier non trouvé ------------------------------------------------------------------

TEST(NotFound, MissingOrEmptyInputEndsTheRunAtOnce) {
  struct Case {
    const char* label;
    bool dangling_link;
  };
  // An input that is empty and one whose link leads nowhere are both listed, and both must end the
  // run in the same way.
  for (const Case c : {Case{"empty input", false}, Case{"missing input", true}}) {
    SCOPED_TRACE(c.label);
    if (c.dangling_link && !native_program()) continue;  // a symbolic link
    Workdir dir;
    dir.write("a.bas", "10 REM A\r\n");
    if (c.dangling_link)
      dir.symlink("gone.bas", "b.bas");
    else
      dir.write("b.bas", "");
    dir.write("c.bas", "10 REM C\r\n");
    dir.write("b.k7", kOldImage);
    const PipeRun run = run_piped(dir, "?.bas\n");
    // The output ends with the not_found() text and not with a failure report, yet the exit status
    // is 1 as for the failures.
    EXPECT_EQ(run.out, transcript_start() + "\r\n" + not_found());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    // a.bas was converted before the stop, and its finished image is kept.
    EXPECT_TRUE(SameBytes(dir.read("a.k7"), k7_image_of_text("a", "bas", "10 REM A\r\n")));
    EXPECT_EQ(dir.read("b.k7"), kOldImage);
    EXPECT_FALSE(dir.exists("c.k7")) << "later names are not processed";
    // For the dangling link this asks about the link itself, since its target does not exist.
    EXPECT_TRUE(dir.exists("b.bas"));
    if (!c.dangling_link) {
      EXPECT_EQ(dir.read("b.bas"), "");
    }
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"a.bas", "b.bas", "c.bas"}));
    EXPECT_EQ(dir.temp_files(), Names{});
  }
}

// ---- Signals -----------------------------------------------------------------------------

TEST(Interruption, BreakWhileTheQuestionWaitsThroughAPipe) {
  MORVELAN_NATIVE_ONLY("signals");
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  PipeProcess process(dir);
  // The signal is sent only once the whole question has been read from the pipe. Sent earlier, it
  // could end the program before its opening text was out, and the exact comparison below would
  // depend on timing.
  ASSERT_TRUE(process.wait_for_output(prompt())) << process.out();
  process.kill(SIGINT);
  // At the question an interrupt counts as a normal way out: status 0, with *Break* written
  // directly after the question and no line end.
  EXPECT_EQ(process.finish(), ExitStatus::code(0));
  EXPECT_EQ(process.out(), transcript_start() + "*Break*");
  EXPECT_EQ(process.err(), "");
  EXPECT_EQ(dir.entries(), Names{"prog.bas"});
}

TEST(Interruption, TerminateWhileTheQuestionWaits) {
  MORVELAN_NATIVE_ONLY("signals");
  Workdir dir;
  dir.write("prog.bas", "10 REM\r\n");
  PipeProcess process(dir);
  ASSERT_TRUE(process.wait_for_output(prompt())) << process.out();
  process.kill(SIGTERM);
  // SIGTERM, in contrast, ends the process by the signal itself, and nothing is added after the
  // question.
  EXPECT_EQ(process.finish(), ExitStatus::signal(SIGTERM));
  EXPECT_EQ(process.out(), transcript_start());
  EXPECT_EQ(dir.entries(), Names{"prog.bas"});
}

// About 200 MiB of CR LF text, written in 1 MiB chunks.
void write_large_text(const Workdir& dir, const std::string& name) {
  Bytes line = "10 PRINT \"A LINE OF A VERY LONG LISTING\"\r\n";
  // The chunk grows by whole lines of 42 bytes until it reaches 1 MiB, which takes 24,967 lines or
  // 1,048,614 bytes. It therefore ends at a line end, and writing it repeatedly leaves no broken
  // line at the joins.
  Bytes chunk;
  while (chunk.size() < (1u << 20)) chunk += line;
  const int fd = ::open(dir.at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(::write(fd, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  ::close(fd);
}

TEST(Interruption, SignalWhileAnImageIsWrittenRemovesTheTemporaryFile) {
  MORVELAN_NATIVE_ONLY("signals");
  // SIGINT is tried again because it acts differently here: at the question it gives *Break* and
  // status 0, but during a conversion the process must end by the signal, as with SIGTERM.
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Workdir dir;
    // The listing is this large so that writing its image takes long enough for the signal to
    // arrive before it is complete.
    write_large_text(dir, "big.bas");
    dir.write("big.k7", kOldImage);
    RunOptions options;
    options.timeout = Millis(20000);
    PipeProcess process(dir, options);
    process.send("big.bas\n");
    // The answer already has its line end, so closing the input does not cause an end of input
    // error.
    process.close_input();
    // A temporary file in the directory is the sign that the image is being written. Waiting for
    // it, and not for a fixed time, makes the signal hit that phase on slow and fast machines
    // alike.
    ASSERT_TRUE(process.wait_until([&] { return !dir.temp_files().empty(); }, Millis(10000)))
        << "no temporary image appeared; output: " << process.out();
    process.kill(sig);
    EXPECT_EQ(process.finish(), ExitStatus::signal(sig));
    EXPECT_EQ(process.out(), transcript_start() + "\r\n");
    // The process ends by the signal, yet the partial image must be gone, so it has to be removed
    // before the process dies.
    EXPECT_EQ(dir.temp_files(), Names{});
    EXPECT_EQ(dir.read("big.k7"), kOldImage);
    // An interrupted run keeps its list, as a failed one does.
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"big.bas"}));
    EXPECT_EQ(dir.entries(), (Names{"big.bas", "big.k7", "dir.tmp"}));
  }
}

}  // namespace
}  // namespace morvelan_test
