// The names that the listing gives: names the run refuses ("Bad file name"), names the
// listing leaves out, and listed files that are missing or empty ("Fichier non trouvé").
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// Each name is listed before z.bas, which the stop leaves unconverted.
void expect_bad_name_stop(const Bytes& name) {
  // The refused name is the first line of the list and z.bas the second, so an image of either
  // would show that the run went on too far.
  Workdir dir;
  dir.write(name, "10 REM\r\n");
  dir.write("z.bas", "10 REM\r\n");
  expect_failure(run_piped(dir, "*.bas\n"), "Bad file name", "0002:0001");
  // The list is still on the disk after the stop, with the refused name in it.
  EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({name, "z.bas"}));
  EXPECT_EQ(dir.images(), Names{});
}

// Covers punctuation that the file system accepts but the program refuses in a listed name.
TEST(ListedName, BadListedNameStopsTheRun) {
  for (const Bytes name :
       {"a+b.bas", "a,b.bas", "a:b.bas", "a;b.bas", "a<b.bas", "a=b.bas", "a>b.bas", "a[b.bas",
        "a]b.bas", "a|b.bas", "a\\b.bas", "a*b.bas", "a?b.bas", "a\"b.bas"}) {
    SCOPED_TRACE(name);
    // Under a wrapper just the names without these bytes are tried: "a+b.bas" still runs, while
    // "a:b.bas" is reported as skipped.
    if (!native_program() && name.find_first_of(":<>|\\*?\"") != Bytes::npos) {
      skipped_case(name, "a Windows file system cannot hold these bytes in a name");
      continue;
    }
    expect_bad_name_stop(name);
  }
}

// Two literals are split in the middle because a hex escape takes in as many hex digits as follow:
// "\x01b" would be read as one escape. The tab needs no split.
TEST(ListedName, NameWithAControlCharacterIsNeverListed) {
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
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.out, transcript_start() + "\r\n");
    EXPECT_EQ(dir.images(), Names{"z.k7"});
    // A run that succeeds removes its list, whereas the stopped runs in the other tests leave
    // dir.tmp behind.
    EXPECT_FALSE(dir.exists("dir.tmp"));
  }
}

TEST(ListedName, DotNamesListedByADotPatternAreBadNames) {
  MORVELAN_NATIVE_ONLY("the built-in listing hides dot names; DIR does not");
  Workdir dir;
  dir.write(".a.bas", "10 REM\r\n");
  dir.write("b.bas", "10 REM\r\n");
  expect_failure(run_piped(dir, ".*\n"), "Bad file name", "0002:0001");
  // The list is searched for single names rather than compared whole, so other entries that the
  // pattern matches do not matter. The search for "b.bas" cannot match inside ".a.bas".
  const Bytes listing = dir.read("dir.tmp");
  EXPECT_NE(listing.find(".a.bas\r\n"), Bytes::npos) << listing;
  EXPECT_EQ(listing.find("b.bas"), Bytes::npos) << "b.bas is not listed: " << listing;
  EXPECT_EQ(listing.find("dir.tmp"), Bytes::npos);
  EXPECT_EQ(dir.images(), Names{});
}

// The three names are processed in order: a.bas is converted, b.bas ends the run and c.bas is not
// reached.
TEST(NotFound, MissingOrEmptyInputEndsTheRunAtOnce) {
  struct Case {
    const char* label;
    bool dangling_link;
  };
  for (const Case c : {Case{"empty input", false}, Case{"missing input", true}}) {
    SCOPED_TRACE(c.label);
    if (c.dangling_link && !native_program()) {
      skipped_case(c.label, "needs the native program (a symbolic link)");
      continue;
    }
    Workdir dir;
    dir.write("a.bas", "10 REM A\r\n");
    if (c.dangling_link)
      dir.symlink("gone.bas", "b.bas");
    else
      dir.write("b.bas", "");
    dir.write("c.bas", "10 REM C\r\n");
    // An earlier image of the failing input shows whether the run touches an output before it has
    // accepted the input.
    dir.write("b.k7", kOldImage);
    // The pattern takes one character before ".bas", so b.k7 and dir.tmp stay out of the list.
    const PipeRun run = run_piped(dir, "?.bas\n");
    EXPECT_EQ(run.out, transcript_start() + "\r\n" + not_found());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(1));
    EXPECT_TRUE(SameBytes(dir.read("a.k7"), k7_image_of_text("a", "bas", "10 REM A\r\n")));
    EXPECT_EQ(dir.read("b.k7"), kOldImage);
    EXPECT_FALSE(dir.exists("c.k7")) << "later names are not processed";
    // exists uses lstat, so the dangling link counts as present although its target is missing.
    EXPECT_TRUE(dir.exists("b.bas"));
    if (!c.dangling_link) {
      EXPECT_EQ(dir.read("b.bas"), "");
    }
    EXPECT_EQ(dir.read("dir.tmp"), listing_bytes({"a.bas", "b.bas", "c.bas"}));
    EXPECT_EQ(dir.temp_files(), Names{});
  }
}

}  // namespace
}  // namespace morvelan_test
