// Answers made to attack: shell syntax, control bytes, open quotes, answers too long, and
// patterns that reach out of the work directory. Nothing is run, nothing outside the work
// directory changes, and the run ends as the answer's own meaning says.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

struct AttackCase {
  Bytes answer;
  Bytes after_start;  // stdout after the first question
  int exit_code;
  Names made;  // what the run leaves in the work directory besides prog.bas
};

// Names of programs that a shell started for the answer would run: each one, found first in
// the program's PATH, writes a line to the log.
const char* const kTrapped[] = {"sh",    "bash", "dash", "ksh",    "zsh",  "touch", "id",
                                "cat",   "ls",   "dir",  "rm",     "cp",   "mv",    "find",
                                "xargs", "env",  "echo", "printf", "true", "false", "kill"};

TEST(HostileAnswer, NothingRunsAndNothingOutsideChanges) {
  // The work directory "work" has "sibling" and "trap" beside it. Every answer tries to
  // create "pwned" somewhere: in the work directory, beside it, or in /tmp.
  const std::string tmp_marker = "/tmp/morvelan-pwned-" + std::to_string(::getpid());
  const Bytes ok = "\r\n";
  const Bytes redo = "\r\n" + Bytes(kRedo) + prompt() + "\r\n";
  const Bytes illegal = "\r\n" + failure_report("Illegal function call", "0001:0003");
  const Bytes metachars = ";|&$()<>`'\\!#~{}[]^%*?=+@";
  Bytes many;
  while (many.size() < 300) many += metachars;
  std::vector<AttackCase> cases = {
      {"$(touch pwned)", ok, 0, {}},
      {"`touch pwned`", ok, 0, {}},
      {";touch pwned", ok, 0, {}},
      {"|touch pwned", ok, 0, {}},
      {"&&touch pwned", ok, 0, {}},
      {"||touch pwned", ok, 0, {}},
      {"&touch pwned", ok, 0, {}},
      {">pwned", ok, 0, {}},
      {">>pwned", ok, 0, {}},
      {"<pwned", ok, 0, {}},
      {"2>pwned", ok, 0, {}},
      {"prog.bas>pwned", ok, 0, {}},
      {"*;touch pwned", ok, 0, {}},
      {"prog.bas|touch ../pwned", ok, 0, {}},
      {"$(touch " + tmp_marker + ")", ok, 0, {}},
      {"`touch " + tmp_marker + "`", ok, 0, {}},
      {";touch " + tmp_marker, ok, 0, {}},
      {"(touch pwned)", ok, 0, {}},
      {"{touch,pwned}", redo, 0, {}},
      {"$HOME${IFS}~!!#%COMSPEC%^pwned", ok, 0, {}},
      {"\\;touch pwned", ok, 0, {}},
      // Control characters and bytes above 0x7F.
      {"\x01;touch pwned", ok, 0, {}},
      {"prog.bas\x1b[2J;touch pwned", ok, 0, {}},
      {"\x7f$(touch pwned)", ok, 0, {}},
      {Bytes("\x00;touch pwned", 13), ok, 0, {}},
      {"\x1a|touch pwned", ok, 0, {}},
      {"\t;touch pwned", ok, 0, {}},
      {"\xff$(touch pwned)", ok, 0, {}},
      {"\xe9\xe8`touch pwned`", ok, 0, {}},
      {"\x80\x9b;touch pwned", ok, 0, {}},
      // Quotes left open.
      {"\"$(touch pwned)", ok, 0, {}},
      {"'$(touch pwned)", ok, 0, {}},
      {"\"a b;touch pwned", ok, 0, {}},
      {"\"prog.bas\";touch pwned", redo, 0, {}},
      {"\"prog.bas", ok, 0, {"prog.k7"}},
      {"\"", ok, 0, {"dir.k7", "prog.k7"}},  // an empty answer lists everything
      // Answers that a shell would run: none converts anything, none is run.
      {"x>pwned;touch evil$(id)", ok, 0, {}},
      {"`touch evil`", ok, 0, {}},
      {"$(touch evil)", ok, 0, {}},
      {"*;touch evil", ok, 0, {}},
      {"a|touch evil", ok, 0, {}},
      {"a&&touch evil", ok, 0, {}},
      {"'; touch evil; '", ok, 0, {}},
      {"a\"; touch evil; \"", ok, 0, {}},
      {"*.bas;touch evil", ok, 0, {}},
      {"-exec touch evil", ok, 0, {}},
      // Long answers of metacharacters.
      {many.substr(0, 109), ok, 0, {}},
      {many.substr(0, 110), illegal, 1, {}},
      {many.substr(0, 255), illegal, 1, {}},
      {many.substr(0, 300), illegal, 1, {}},
      // Longer than 109 bytes, whatever the bytes: no dir.tmp, no image.
      {std::string(102, '*') + "prog.bas", illegal, 1, {}},
      {std::string(200, '*') + "prog.bas", illegal, 1, {}},
      {std::string(247, '*') + "prog.bas", illegal, 1, {}},
      // Patterns reaching out of the work directory list names that are then looked for in it.
      {"../sibling/*.bas", "\r\n" + not_found(), 1, {"dir.tmp"}},
      {"..\\sibling\\*.bas", "\r\n" + not_found(), 1, {"dir.tmp"}},
      {"../*", ok, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.answer));
    Workdir top;
    top.make_dir("work");
    top.make_dir("sibling");
    top.make_dir("trap");
    top.write("work/prog.bas", "10 REM\r\n");
    top.write("sibling/keep.bas", "10 REM KEEP\r\n");
    const std::string log = top.at("trap/log");
    RunOptions options;
    options.subdir = "work";
    if (native_program()) {
      // A wrapper may run some of these names itself: the trap is set for the program alone.
      for (const char* name : kTrapped)
        top.write(std::string("trap/") + name, "#!/bin/sh\necho \"$0 $*\" >> '" + log + "'\n",
                  0755);
      options.path_front = top.at("trap");
    }
    const Names trap = top.entries_of("trap");
    const PipeRun run = run_piped(top, c.answer + "\nnothing.bas\n", options);
    EXPECT_EQ(run.out, transcript_start() + c.after_start);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, ExitStatus::code(c.exit_code));
    Names work = c.made;
    work.push_back("prog.bas");
    EXPECT_EQ(top.entries_of("work"), sorted(work));
    EXPECT_EQ(top.entries(), (Names{"sibling", "trap", "work"}));
    EXPECT_EQ(top.entries_of("sibling"), Names{"keep.bas"});
    EXPECT_EQ(top.read("sibling/keep.bas"), "10 REM KEEP\r\n");
    EXPECT_EQ(top.entries_of("trap"), trap) << "a command was run";
    EXPECT_NE(::access(tmp_marker.c_str(), F_OK), 0) << tmp_marker << " was made";
    ::unlink(tmp_marker.c_str());
    if (top.exists("work/dir.tmp")) {
      EXPECT_EQ(top.read("work/dir.tmp"), listing_bytes({"keep.bas"}));
    }
  }
}

}  // namespace
}  // namespace morvelan_test
