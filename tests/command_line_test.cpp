// The run with arguments, as a black box: help, version, usage errors and their messages
// in English and French. Conversion and tapes come with their own tests.
#include <locale.h>
#include <clocale>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/harness.h"

namespace morvelan_test {
namespace {

// The last line of each English usage error tested here. The French cases spell out their own
// hint, because it is translated along with the reason.
const char kHint[] = "Try 'morvelan --help' for more information.\n";

// A command-line run in the locale `lang`, its message catalogue the one just built.
RunOptions localized_args(std::vector<std::string> args, std::string lang = "C") {
  RunOptions options = with_args(std::move(args));
  options.lang = std::move(lang);
#ifdef MORVELAN_BUILD_LOCALEDIR
  // The program is pointed at the catalogue in the build tree, so the French tests don't depend on
  // an installed one.
  options.env.push_back(std::string("MORVELAN_LOCALEDIR=") + MORVELAN_BUILD_LOCALEDIR);
#endif
  return options;
}

// Whether the C library here knows the locale (the French tests need one).
bool locale_exists(const char* name) {
  // LC_ALL_MASK makes the call fail unless each category can be loaded for this name. The object
  // is only a probe: it is never installed with uselocale(), so the test process keeps its own
  // locale.
  locale_t locale = ::newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  ::freelocale(locale);
  return true;
}

// A program built with gettext, run as it is (a cross-built one has no catalogue).
bool has_translations() {
  return native_program() && std::string(MORVELAN_BUILD_LOCALEDIR).size() > 0;
}

// Help that was asked for is a success: status 0, text on standard output and nothing on standard
// error. A usage error is the reverse, with status 2 and only standard error used.
TEST(CommandLine, HelpGoesToStandardOutput) {
  Workdir dir;
  const PipeRun run = run_piped(dir, "", localized_args({"--help"}));
  EXPECT_EQ(run.status, ExitStatus::code(0));
  EXPECT_EQ(run.err, "");
  // rfind() with position 0 can match only at the very start, so this is a "starts with" test that
  // doesn't search the rest of the text.
  EXPECT_EQ(run.out.rfind(printed_lines("Usage: morvelan [OPTION]... FILE...\n"), 0), 0u)
      << run.out;
  for (const char* option :
       {"--output=TAPE", "--name=NAME[.EXT]", "--machine=MODEL", "--charset=NAME", "--no-check",
        "--wav", "--gap=SECONDS", "--rate=HZ", "--list", "--extract", "--directory=DIR", "--crlf",
        "--lf", "--force", "--verbose", "--quiet", "--help", "--version"}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(run.out.back(), '\n');
  // The directory was empty before the run, so even a dir.tmp left by the interactive path would
  // show here.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(CommandLine, Version) {
  Workdir dir;
  // A long option may be shortened while it stays unique. "--vers" is just long enough: "--ver"
  // would also fit --verbose.
  for (const char* args : {"--version", "--vers"}) {
    const PipeRun run = run_piped(dir, "", localized_args({args}));
    EXPECT_EQ(run.status, ExitStatus::code(0));
    EXPECT_EQ(run.out, printed_lines(std::string("morvelan ") + MORVELAN_EXPECTED_VERSION + "\n"));
    EXPECT_EQ(run.err, "");
  }
}

TEST(CommandLine, UsageErrorsSayWhyAndHintAtHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // Some cases rest on one detail. "-v" alone is an argument, so it must not fall into the
  // interactive run. "--n" fits both --name and --no-check. "-o" after A.BAS shows that options
  // are still recognised behind an operand. A gap of 11 lies just past the upper limit of 10.
  const Case cases[] = {
      {{"-v"}, "missing FILE operand"},
      {{"--list"}, "missing TAPE operand"},
      {{"-x", "A.BAS"}, "invalid option -- 'x'"},
      {{"--bogus", "A.BAS"}, "unrecognized option '--bogus'"},
      {{"--n", "A.BAS"}, "option '--n' is ambiguous"},
      {{"--quiet=1", "A.BAS"}, "option '--quiet' doesn't allow an argument"},
      {{"A.BAS", "-o"}, "option requires an argument -- 'o'"},
      {{"A.BAS", "--name"}, "option '--name' requires an argument"},
      {{"-n", "X", "A.BAS", "B.BAS"}, "option --name names one FILE, and several were given"},
      {{"--machine=zx81", "A.BAS"},
       "unknown machine 'zx81' (mo5, mo6, to7, to770, to8, to9, mo or to)"},
      {{"--charset", "koi8", "A.BAS"},
       "unknown charset 'koi8' (utf-8, latin1, cp1252, cp850, cp437 or raw)"},
      {{"--gap=11", "A.BAS"}, "invalid gap '11' (seconds, from 0.2 to 10)"},
      {{"--list", "--extract", "T.k7"}, "options --list and --extract cannot be used together"},
      {{"-C", "out", "A.BAS"}, "option --directory (-C) works with --extract only"},
      {{"--crlf", "A.BAS"}, "option --crlf works with --extract only"},
      {{"--lf", "A.BAS"}, "option --lf works with --extract only"},
      {{"--extract", "--lf", "--crlf", "T.k7"}, "options --crlf and --lf cannot be used together"},
  };
  // All cases share one directory. A refused run must write nothing, so the single check after the
  // loop covers them all: A.BAS has to be the only entry.
  Workdir dir;
  dir.write("A.BAS", "10 PRINT\n");
  for (const Case& c : cases) {
    // The line on standard input is there for a program that wrongly asks its question. The empty
    // standard output expected below shows that it didn't ask.
    const PipeRun run = run_piped(dir, "\r\n", localized_args(c.args));
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(run.status, ExitStatus::code(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, printed_lines(std::string("morvelan: ") + c.reason + "\n" + kHint));
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"A.BAS"});
}

TEST(CommandLine, AnyArgumentNeverAsksNorUsesTheListFile) {
  Workdir dir;
  dir.write("A.BAS", "10 PRINT\n");
  // Three forms of a run with arguments: a bare operand, an operand after the end of options, and
  // an option with an operand. Each has an answer waiting on standard input that the program must
  // leave alone.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"A.BAS"}, {"--", "A.BAS"}, {"-q", "A.BAS"}}) {
    const PipeRun run = run_piped(dir, "*.*\r\n", localized_args(args));
    EXPECT_EQ(run.out, "") << args.front();
    // Only a usage error is ruled out. Whether the conversion itself succeeds is left to other
    // tests, so status 1 would pass here.
    EXPECT_NE(run.status, ExitStatus::code(2)) << args.front();
    EXPECT_FALSE(dir.exists("dir.tmp"));
  }
}

TEST(CommandLine, NoArgumentIsTheInteractiveRun) {
  Workdir dir;
  PipeProcess process(dir, localized_args({}));
  // The opening text must arrive while the input is still open, which shows that the program asks
  // before it reads. EXPECT rather than ASSERT lets the test go on to close the input and collect
  // the process when the text doesn't come.
  EXPECT_TRUE(process.wait_for_output(transcript_start()));
  process.close_input();
  process.finish();
  EXPECT_EQ(process.out().rfind(transcript_start(), 0), 0u);
}

// A French locale for the program: the system's own, or else one compiled for the tests
// (localedef and the locale sources of the C library, found through LOCPATH). The empty
// name when neither exists.
struct FrenchLocale {
  std::string name;
  std::string locpath;  // "" for the system's locales
};

// Tries the system's locale first, then one compiled into a temporary directory shared by all
// calls. The caller must pass a non-empty `locpath` on as LOCPATH, or the program won't find the
// compiled locale.
FrenchLocale french_locale(const std::string& charmap) {
  const std::string name = "fr_FR." + charmap;
  if (locale_exists(name.c_str())) return {name, ""};
  // Made once, removed when the tests end.
  struct MadeDir {
    std::string path;
    MadeDir() {
      // mkdtemp() writes the final name over the X's, so this has to be a writable array and not a
      // pointer to a literal. If it fails, `path` stays empty and french_locale() returns the
      // empty name.
      char pattern[] = "/tmp/morvelan-locales.XXXXXX";
      if (::mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~MadeDir() {
      // The `!` uses the result of system(): GCC still warns about an ignored result when there is
      // only a cast to void.
      if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
    }
  };
  static const MadeDir made;
  const std::string& dir = made.path;
  if (dir.empty()) return {};
  const std::string built = dir + "/" + name;
  // An earlier call may have built this one already. The French test asks for UTF-8 twice, in its
  // first and third cases, and compiles it at most once.
  if (::access(built.c_str(), F_OK) != 0) {
    // The output name contains slashes, so localedef writes a directory at that path instead of
    // adding to the system's locale archive.
    const std::string command =
        "localedef -i fr_FR -f " + charmap + " " + built + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || ::access(built.c_str(), F_OK) != 0) return {};
  }
  return {name, dir};
}

TEST(CommandLine, FrenchMessagesInTheLocaleCharset) {
  if (!has_translations()) GTEST_SKIP() << "program built without gettext, or run under a wrapper";
  struct Case {
    const char* charmap;
    const char* lc_messages;  // set with LANG=C: messages in French, characters in ASCII
    Bytes reason;             // "missing FILE operand"
    Bytes hint;
  };
  // The same message in three encodings. The accented e is C3 A9 in UTF-8 and the single byte E9
  // in ISO-8859-1. In the third case LANG=C leaves ASCII characters, so it becomes "?" and the
  // quotation marks become "<<" and ">>".
  const Case cases[] = {
      {"UTF-8", nullptr, "op\xC3\xA9rande FICHIER manquant",
       "Saisissez \xC2\xAB morvelan --help \xC2\xBB pour plus d'informations.\n"},
      {"ISO-8859-1", nullptr, "op\xE9rande FICHIER manquant",
       "Saisissez \xAB morvelan --help \xBB pour plus d'informations.\n"},
      {"UTF-8", "fr_FR.UTF-8", "op?rande FICHIER manquant",
       "Saisissez << morvelan --help >> pour plus d'informations.\n"},
  };
  Workdir dir;
  for (const Case& c : cases) {
    const FrenchLocale locale = french_locale(c.charmap);
    // GTEST_SKIP returns from the whole test, so the cases after the first locale that can't be
    // had aren't run either.
    if (locale.name.empty())
      GTEST_SKIP() << "no French locale fr_FR." << c.charmap
                   << " here, and none can be made (install the locales package)";
    RunOptions options = localized_args({"-v"}, c.lc_messages != nullptr ? "C" : locale.name);
    if (c.lc_messages != nullptr)
      options.env.push_back(std::string("LC_MESSAGES=") + c.lc_messages);
    if (!locale.locpath.empty()) options.env.push_back("LOCPATH=" + locale.locpath);
    SCOPED_TRACE(std::string(c.charmap) + (c.lc_messages != nullptr ? " (LC_MESSAGES)" : ""));
    const PipeRun run = run_piped(dir, "", options);
    EXPECT_EQ(run.status, ExitStatus::code(2));
    EXPECT_EQ(run.err, "morvelan: " + c.reason + "\n" + c.hint);

    // Only the arguments change: the locale, LC_MESSAGES and LOCPATH set above also apply to the
    // help run.
    options.args = {"--help"};
    const PipeRun help = run_piped(dir, "", options);
    EXPECT_EQ(help.status, ExitStatus::code(0));
    EXPECT_EQ(help.out.rfind("Usage : morvelan [OPTION]... FICHIER...\n", 0), 0u) << help.out;
  }
}

// GNU gettext also takes the language from LANGUAGE in any locale but C, which lets the
// catalogue be checked where the only locale with a charset is C.UTF-8.
TEST(CommandLine, FrenchThroughLanguageVariable) {
  if (!has_translations()) GTEST_SKIP() << "program built without gettext, or run under a wrapper";
  if (!locale_exists("C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
  Workdir dir;
  // No file A exists in the directory. The complaint must still be about the gap, so option values
  // are checked before any FILE is opened.
  RunOptions options = localized_args({"--gap", "x", "A"}, "C.UTF-8");
  options.env.push_back("LANGUAGE=fr");
  const PipeRun run = run_piped(dir, "", options);
  EXPECT_EQ(run.status, ExitStatus::code(2));
  EXPECT_EQ(run.err,
            "morvelan: pause invalide \xC2\xAB x \xC2\xBB (en secondes, de 0.2 \xC3\xA0 10)\n"
            "Saisissez \xC2\xAB morvelan --help \xC2\xBB pour plus d'informations.\n");

  // In the C locale, English whatever LANGUAGE says.
  RunOptions plain = localized_args({"--gap", "x", "A"}, "C");
  plain.env.push_back("LANGUAGE=fr");
  EXPECT_EQ(run_piped(dir, "", plain).err,
            std::string("morvelan: invalid gap 'x' (seconds, from 0.2 to 10)\n") + kHint);
}

// One rule for every option: given to a run it does not change, a usage error naming both,
// before anything is read or written.
TEST(CommandLine, OptionsThatDoNotApplyAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  };
  // Each command line would be acceptable but for the one conflict. The gap of 2, for instance, is
  // within 0.2 to 10, so only the lack of --wav can be the reason. "--d" fits both --directory and
  // --dry-run.
  const Case cases[] = {
      {{"--gap=2", "A.BAS"}, "option --gap works with --wav only"},
      {{"-f", "A.BAS"}, "option --force works with --extract, --add or --output=DISK.fd only"},
      {{"-f", "-o", "T.k7", "A.BAS"},
       "option --force works with --extract, --add or --output=DISK.fd only"},
      {{"-C", "out", "A.BAS"}, "option --directory (-C) works with --extract only"},
      {{"--list", "--no-check", "T.k7"}, "option --no-check cannot be used with --list"},
      {{"--list", "--charset=cp850", "T.k7"}, "option --charset cannot be used with --list"},
      {{"--extract", "--dry-run", "T.k7"}, "option --dry-run cannot be used with --extract"},
      {{"-v", "-q", "A.BAS"}, "options --verbose and --quiet cannot be used together"},
      {{"--d", "A.BAS"}, "option '--d' is ambiguous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // A fresh directory for each case, so a stray file is blamed on the run that made it.
    Workdir dir;
    dir.write("A.BAS", "10 END\n");
    const PipeRun run = run_piped(dir, "", with_args(c.args));
    EXPECT_EQ(run.status, ExitStatus::code(2));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, printed_lines("morvelan: " + Bytes(c.reason) + "\n" + kHint));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"A.BAS"});
  }
}

// -h and -V are --help and --version; a model's name has no case; "--" ends the options.
TEST(CommandLine, ShortHelpVersionModelCaseAndTheEndOfOptions) {
  Workdir dir;
  EXPECT_EQ(run_piped(dir, "", with_args({"-h"})).out,
            run_piped(dir, "", with_args({"--help"})).out);
  EXPECT_EQ(run_piped(dir, "", with_args({"-V"})).out,
            run_piped(dir, "", with_args({"--version"})).out);
  dir.write("-x.bas", "10 END\n");
  // Without "--", the name "-x.bas" would be read as the option -x, which is refused as invalid.
  // The model is given as TO8, but the report below prints it as to8.
  PipeRun run = run_piped(dir, "", with_args({"-m", "TO8", "-v", "--", "-x.bas"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.err, printed_lines("morvelan: -x.bas -> -x.k7 (to8, 3 blocks)\n"));
  EXPECT_TRUE(SameBytes(dir.read("-x.k7"), to_image_of_text("-X", "BAS", "10 END\n")));
}

// "-" is standard input: "morvelan -" alone is a filter, its header STDIN.BAS or that of
// -n, which names "-" among several FILEs too. Standard output must not be a terminal.
TEST(CommandLine, StandardInputIsAFile) {
  const Bytes text = "10 PRINT 1\n";
  const Bytes other = "10 END\n";
  Workdir dir;
  dir.write("A.BAS", other);
  PipeRun run = run_piped(dir, text, with_args({"-"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_TRUE(SameBytes(run.out, k7_image_of_text("STDIN", "BAS", text)));
  run = run_piped(dir, text, with_args({"-n", "menu", "-"}));
  EXPECT_TRUE(SameBytes(run.out, k7_image_of_text("MENU", "BAS", text)));
  // With two ordinary FILEs, -n is a usage error. Here "-" is one of them and takes the name,
  // while A.BAS keeps its own. The tape holds the images in command-line order: A first, then
  // MENU.
  run = run_piped(dir, text, with_args({"-o", "T.tape", "-n", "menu", "A.BAS", "-"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_TRUE(SameBytes(dir.read("T.tape"), k7_image_of_text("A", "BAS", other) +
                                                k7_image_of_text("MENU", "BAS", text)));
  run = run_piped(dir, text, with_args({"--wav", "-m", "to", "-"}));
  EXPECT_EQ(run.status, ExitStatus::code(0)) << run.err;
  EXPECT_EQ(run.out.substr(0, 4), "RIFF");
  // Empty input is a failure of the run, not of the command line, so the status is 1 and no hint
  // follows. Standard output stays empty, so a reader down the pipe gets no partial tape.
  run = run_piped(dir, "", with_args({"-"}));
  EXPECT_EQ(run.status, ExitStatus::code(1));
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, printed_lines("morvelan: -: empty file, no image written\n"));
  MORVELAN_NATIVE_ONLY("a pseudo-terminal");
  // Here standard output is a terminal, so the command that worked as a filter above becomes a
  // usage error with status 2. The test sends no input before it waits for the end.
  PtyProcess pty(dir, with_args({"-"}));
  EXPECT_EQ(pty.finish(), ExitStatus::code(2));
  EXPECT_EQ(pty.out(), Bytes("morvelan: refusing to write a tape to a terminal\n") + kHint);
}

// Counts in messages take the plural forms of the language: "1 FILE", "2 FILEs".
TEST(CommandLine, CountsTakeTheirPluralForms) {
  Workdir dir;
  dir.write("A.BAS", "10 END\n");
  dir.write("B.BAS", "10 END\n");
  struct Case {
    std::vector<std::string> args;
    Bytes english;
    Bytes french;
  };
  // Both cases and both languages write the same T.tape, and each run replaces it. The block count
  // depends only on the FILEs given: 3 for one, 6 for two.
  const Case cases[] = {
      {{"-v", "-o", "T.tape", "A.BAS"},
       "morvelan: 1 FILE -> T.tape (mo5, 3 blocks)\n",
       "morvelan: 1 FICHIER -> T.tape (mo5, 3 blocs)\n"},
      {{"-v", "-o", "T.tape", "A.BAS", "B.BAS"},
       "morvelan: 2 FILEs -> T.tape (mo5, 6 blocks)\n",
       "morvelan: 2 FICHIERs -> T.tape (mo5, 6 blocs)\n"},
  };
  const bool french = has_translations() && locale_exists("C.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(run_piped(dir, "", localized_args(c.args)).err, printed_lines(c.english));
    if (!french) continue;
    RunOptions options = localized_args(c.args, "C.UTF-8");
    options.env.push_back("LANGUAGE=fr");
    EXPECT_EQ(run_piped(dir, "", options).err, c.french);
  }
  // The skip comes last so that the English counts are checked even where French can't be. At the
  // top it would drop them too.
  if (!french) GTEST_SKIP() << "no French catalogue or no C.UTF-8 locale here";
}

}  // namespace
}  // namespace morvelan_test
