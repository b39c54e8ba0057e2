/*
 * Checks what parse_options makes of a command line: the values it stores, the mode it picks and
 * the exact sentence it gives when it refuses. The tests go through one helper, which turns a list
 * of words into the argc and argv of a real program start, so nothing is run and no FILE or TAPE
 * need exist. Accepted spellings are held in tables, and refusals in one long table of messages. A
 * new option usually needs a row on both sides: where it applies, and where it is refused.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace morvelan::driver {
namespace {

// Takes the words by value because it changes them: the program's name goes in front, as
// parse_options starts reading at argv[1]. The result holds its own strings, so it outlives the
// words the pointers refer to.
ParsedOptions parse(std::vector<std::string> words) {
  words.insert(words.begin(), "morvelan");
  std::vector<char*> argv;
  // The pointers lead into the strings themselves, so the insertion above has to come first:
  // adding a word after this loop could move the strings and leave argv dangling.
  for (std::string& w : words) argv.push_back(w.data());
  // C programs get a null pointer after the last argument, and getopt_long may permute the array,
  // so argv is a writable copy that ends the same way.
  argv.push_back(nullptr);
  // The count comes from words, not argv, whose size includes the closing null: for one FILE, argc
  // is 2 while argv has 3 entries.
  return parse_options(static_cast<int>(words.size()), argv.data());
}

TEST(Options, DefaultsAreOneImagePerFileForTheMo5) {
  const ParsedOptions p = parse({"HELLO.BAS"});
  // An assertion, not an expectation: once the parse has failed, the values below would only add
  // misleading failures.
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  EXPECT_EQ(o.mode, Mode::convert);
  EXPECT_EQ(o.model, cassette::Model::mo5);
  EXPECT_EQ(o.charset, InputCharset::utf8);
  EXPECT_DOUBLE_EQ(o.gap_seconds, 1.0);
  EXPECT_EQ(o.sample_rate, 44100u);
  // One expression covers every switch that has to start off; name counts as true when it holds a
  // value. crlf is expected false here on every system, since the platform's own line end is
  // looked for only under --extract, in the test of bundled options.
  EXPECT_FALSE(o.verbose || o.quiet || o.force || o.crlf || o.no_check || o.wav || o.name);
  // Tells the default mo5 from an mo5 asked for with -m, which the model's value alone cannot do.
  EXPECT_FALSE(o.model_given);
  EXPECT_EQ(o.operands, (std::vector<std::string>{"HELLO.BAS"}));
}

// Covers the ways to attach a value, options placed after operands, shortened long names, the "--"
// that ends the options, and "-" as an operand.
TEST(Options, GnuConventions) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    std::string output;
    std::vector<std::string> operands;
  };
  // Two rows are easily misread. After "--", the words "-o" and "--list" are plain operands, so
  // the mode stays convert and the output empty. A lone "-" becomes a tape run with output "-",
  // although no -o was given; with "-o T" beside it, the output stays T and "-" is just the first
  // operand.
  const Case cases[] = {
      {{"-o", "T.k7", "A.BAS", "B.BAS"}, Mode::tape, "T.k7", {"A.BAS", "B.BAS"}},
      {{"-oT.k7", "A.BAS"}, Mode::tape, "T.k7", {"A.BAS"}},
      {{"--output=T.k7", "A.BAS"}, Mode::tape, "T.k7", {"A.BAS"}},
      {{"--output", "T.k7", "A.BAS"}, Mode::tape, "T.k7", {"A.BAS"}},
      {{"--out", "T.k7", "A.BAS"}, Mode::tape, "T.k7", {"A.BAS"}},  // unambiguous prefix
      {{"A.BAS", "-o", "T.k7", "B.BAS"}, Mode::tape, "T.k7", {"A.BAS", "B.BAS"}},
      {{"-o", "-", "A.BAS"}, Mode::tape, "-", {"A.BAS"}},
      {{"--", "-x.bas"}, Mode::convert, "", {"-x.bas"}},
      {{"-v", "--", "-o", "--list"}, Mode::convert, "", {"-o", "--list"}},
      {{"-o", "T", "-", "A.BAS"}, Mode::tape, "T", {"-", "A.BAS"}},
      {{"-"}, Mode::tape, "-", {"-"}},  // a filter: standard input's image on standard output
      {{"--list", "-"}, Mode::list, "", {"-"}},
      {{"--list", "T.k7", "U.k7"}, Mode::list, "", {"T.k7", "U.k7"}},
      {{"--extract", "-C", "out", "T.k7"}, Mode::extract, "", {"T.k7"}},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = parse(c.args);
    // Only the first word labels a failure, and several rows start with "-o", so compare the
    // reported values to find the row. It also means that a row may not be empty.
    SCOPED_TRACE(c.args.front());
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.mode, c.mode);
    EXPECT_EQ(p.options.output, c.output);
    EXPECT_EQ(p.options.operands, c.operands);
  }
}

// In "-vmto8", v takes no value, so reading goes on to m, which takes the rest, "to8". In "-qfC"
// nothing is left after C, so its value is the next word, "dir". An option with a value can
// therefore only stand last in a bundle.
TEST(Options, BundledShortOptionsAndValues) {
  const ParsedOptions p = parse(
      {"-vmto8", "-nGAME.BIN", "--charset", "CP850", "--no-check", "--wav", "--gap=0.2", "X.BAS"});
  ASSERT_EQ(p.error, "");
  const Options& o = p.options;
  EXPECT_TRUE(o.verbose && o.no_check && o.wav);
  EXPECT_EQ(o.model, cassette::Model::to8);
  EXPECT_TRUE(o.model_given);
  EXPECT_EQ(o.name, std::optional<std::string>("GAME.BIN"));
  EXPECT_EQ(o.charset, InputCharset::cp850);
  EXPECT_DOUBLE_EQ(o.gap_seconds, 0.2);

  const ParsedOptions e = parse({"--extract", "--crlf", "-qfC", "dir", "T.k7"});
  ASSERT_EQ(e.error, "");
  EXPECT_TRUE(e.options.crlf && e.options.force && e.options.quiet);
  EXPECT_EQ(e.options.directory, "dir");
  // Without either, the system's own line end.
  EXPECT_EQ(parse({"--extract", "T.k7"}).options.crlf, platform::text_lines_end_with_crlf());
  // False on every system, even one whose text lines end with CR LF: --lf overrides the platform's
  // choice.
  EXPECT_FALSE(parse({"--extract", "--lf", "T.k7"}).options.crlf);
}

TEST(Options, MachinesCharsetsAndGaps) {
  // The last two rows are family names, each standing for one machine: "mo" gives mo5 and "to"
  // gives to7.
  const std::pair<const char*, cassette::Model> models[] = {
      {"mo5", cassette::Model::mo5}, {"mo6", cassette::Model::mo6},
      {"to7", cassette::Model::to7}, {"to770", cassette::Model::to770},
      {"to8", cassette::Model::to8}, {"to9", cassette::Model::to9},
      {"mo", cassette::Model::mo5},  {"to", cassette::Model::to7},
  };
  for (const auto& [name, model] : models)
    EXPECT_EQ(parse({std::string("--machine=") + name, "A"}).options.model, model) << name;

  // Several spellings lead to one charset, with or without the hyphen and in either case, as
  // "utf-8" and "UTF8" show.
  const std::pair<const char*, InputCharset> charsets[] = {
      {"utf-8", InputCharset::utf8},    {"UTF8", InputCharset::utf8},
      {"latin1", InputCharset::latin1}, {"ISO-8859-1", InputCharset::latin1},
      {"cp1252", InputCharset::cp1252}, {"cp850", InputCharset::cp850},
      {"cp437", InputCharset::cp437},   {"raw", InputCharset::raw},
  };
  for (const auto& [name, charset] : charsets)
    EXPECT_EQ(parse({std::string("--charset=") + name, "A"}).options.charset, charset) << name;

  // Both limits are themselves allowed, 0.2 and 10, and digits may be missing on one side of the
  // point: ".5" is 0.5 and "3." is 3.0.
  const std::pair<const char*, double> gaps[] = {
      {"0.2", 0.2}, {"10", 10.0}, {".5", 0.5}, {"3.", 3.0}};
  // Compares the value alone. These runs have no --wav, which the table of usage errors expects to
  // be refused for --gap, so the number has to be stored even when an error is returned.
  for (const auto& [text, seconds] : gaps)
    EXPECT_DOUBLE_EQ(parse({"--gap", text, "A"}).options.gap_seconds, seconds) << text;

  // The full set of rates accepted; --wav is there because these runs must also come back without
  // an error.
  for (const std::uint32_t rate : {22050u, 44100u, 48000u}) {
    const ParsedOptions p = parse({"--wav", "--rate=" + std::to_string(rate), "A"});
    EXPECT_EQ(p.error, "");
    EXPECT_EQ(p.options.sample_rate, rate);
  }
  // Wherever a recording may be read: a FILE of any run, a TAPE of --list or --extract.
  using morvelan::cassette::SoundChannel;
  EXPECT_EQ(parse({"A"}).options.channel, SoundChannel::automatic);
  // The same option in five kinds of run, since a recording can be the input of any of them.
  // "Right" also shows that case does not matter, and that the value may be a separate word.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--channel=right", "A"},
                                               {"--channel", "Right", "-o", "T", "A"},
                                               {"--list", "--channel=right", "T"},
                                               {"--extract", "--channel=right", "T"},
                                               {"--wav", "--channel=right", "A"}}) {
    const ParsedOptions parsed = parse(args);
    EXPECT_EQ(parsed.error, "") << args[0];
    EXPECT_EQ(parsed.options.channel, SoundChannel::right) << args[0];
  }
  EXPECT_EQ(parse({"--channel=left", "A"}).options.channel, SoundChannel::left);
}

TEST(Options, HelpAndVersionWinOverMissingOperands) {
  EXPECT_EQ(parse({"--help"}).options.mode, Mode::help);
  EXPECT_EQ(parse({"--version"}).options.mode, Mode::version);
  // Help wins even with --list after it and no TAPE given, which would otherwise be an error.
  EXPECT_EQ(parse({"-v", "--help", "--list"}).options.mode, Mode::help);
  // "--vers" is the shortest form that works: "--ver" would also fit --verbose.
  EXPECT_EQ(parse({"--vers"}).options.mode, Mode::version);
  EXPECT_EQ(parse({"--help"}).error, "");
}

// Each row is refused with one exact sentence. The messages are translatable, so the comparison
// holds only when the tests run with the untranslated English text.
TEST(Options, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Some rows depend on details. A pair of modes is named in the order given, but --crlf comes
  // before --lf either way. Rates are matched as text, so "044100" is refused although it equals
  // 44100. "--data --load=6000" is reported as --binary against --data, because --load implies
  // --binary. Shortened names such as "--n" fail when two options fit, here --name and --no-check,
  // so a new long option can make a working short form ambiguous.
  const Case cases[] = {
      {{}, "missing FILE operand"},
      {{"-v"}, "missing FILE operand"},
      {{"-o", "T.k7"}, "missing FILE operand"},
      {{"--list"}, "missing TAPE operand"},
      {{"--extract", "-C", "d"}, "missing TAPE operand"},
      {{"-x", "A"}, "invalid option -- 'x'"},
      {{"-vx", "A"}, "invalid option -- 'x'"},
      {{"--bogus", "A"}, "unrecognized option '--bogus'"},
      {{"--bogus=1", "A"}, "unrecognized option '--bogus'"},
      {{"--n", "A"}, "option '--n' is ambiguous"},
      {{"--verbose=yes", "A"}, "option '--verbose' doesn't allow an argument"},
      {{"--help=1"}, "option '--help' doesn't allow an argument"},
      {{"A", "-o"}, "option requires an argument -- 'o'"},
      {{"A", "--output"}, "option '--output' requires an argument"},
      {{"A", "--gap"}, "option '--gap' requires an argument"},
      {{"-o", "", "A"}, "option --output needs a file name"},
      {{"-n", "", "A"}, "option --name needs a name"},
      {{"-n", "X", "A", "B"}, "option --name names one FILE, and several were given"},
      {{"-m", "zx81", "A"}, "unknown machine 'zx81' (mo5, mo6, to7, to770, to8, to9, mo or to)"},
      {{"--charset=ebcdic", "A"},
       "unknown charset 'ebcdic' (utf-8, latin1, cp1252, cp850, cp437 or raw)"},
      {{"--gap=0.1", "A"}, "invalid gap '0.1' (seconds, from 0.2 to 10)"},
      {{"--gap=10.01", "A"}, "invalid gap '10.01' (seconds, from 0.2 to 10)"},
      {{"--gap=1,5", "A"}, "invalid gap '1,5' (seconds, from 0.2 to 10)"},
      {{"--gap=inf", "A"}, "invalid gap 'inf' (seconds, from 0.2 to 10)"},
      {{"--gap=", "A"}, "invalid gap '' (seconds, from 0.2 to 10)"},
      {{"--gap=-1", "A"}, "invalid gap '-1' (seconds, from 0.2 to 10)"},
      {{"--rate=44101", "A"}, "invalid rate '44101' (22050, 44100 or 48000)"},
      {{"--rate=44100.0", "A"}, "invalid rate '44100.0' (22050, 44100 or 48000)"},
      {{"--rate=044100", "A"}, "invalid rate '044100' (22050, 44100 or 48000)"},
      {{"--rate=", "A"}, "invalid rate '' (22050, 44100 or 48000)"},
      {{"A", "--rate"}, "option '--rate' requires an argument"},
      {{"--channel=both", "A"}, "unknown channel 'both' (left or right)"},
      {{"--ch=left", "A"}, "option '--ch' is ambiguous"},
      {{"--list", "--extract", "T"}, "options --list and --extract cannot be used together"},
      {{"-o", "T", "--list", "A"}, "options --output and --list cannot be used together"},
      {{"--extract", "-o", "T", "A"}, "options --extract and --output cannot be used together"},
      {{"-C", "d", "A"}, "option --directory (-C) works with --extract only"},
      {{"--list", "-C", "d", "T"}, "option --directory (-C) works with --extract only"},
      {{"--crlf", "A"}, "option --crlf works with --extract only"},
      {{"--lf", "-o", "T", "A"}, "option --lf works with --extract only"},
      {{"--extract", "--crlf", "--lf", "T"}, "options --crlf and --lf cannot be used together"},
      {{"--extract", "--lf", "--crlf", "T"}, "options --crlf and --lf cannot be used together"},
      {{"--list", "-n", "X", "T"}, "option --name cannot be used with --list"},
      {{"--extract", "--wav", "T"}, "option --wav cannot be used with --extract"},
      {{"--list", "--no-check", "T"}, "option --no-check cannot be used with --list"},
      // Every option given to a run it does not change.
      {{"-f", "A"}, "option --force works with --extract, --add or --output=DISK.fd only"},
      {{"-f", "-o", "T", "A"},
       "option --force works with --extract, --add or --output=DISK.fd only"},
      {{"--list", "-f", "T"},
       "option --force works with --extract, --add or --output=DISK.fd only"},
      {{"--wav", "-f", "A"}, "option --force works with --extract, --add or --output=DISK.fd only"},
      {{"--gap=2", "A"}, "option --gap works with --wav only"},
      {{"-o", "T.k7", "--gap=2", "A"}, "option --gap works with --wav only"},
      {{"--list", "--gap=2", "T"}, "option --gap works with --wav only"},
      {{"--extract", "--gap=2", "T"}, "option --gap works with --wav only"},
      {{"-C", "d", "-o", "T", "A"}, "option --directory (-C) works with --extract only"},
      {{"--crlf", "--list", "T"}, "option --crlf works with --extract only"},
      {{"--list", "--charset=latin1", "T"}, "option --charset cannot be used with --list"},
      {{"--extract", "-n", "X", "T"}, "option --name cannot be used with --extract"},
      {{"--list", "--wav", "T"}, "option --wav cannot be used with --list"},
      {{"--extract", "--no-check", "T"}, "option --no-check cannot be used with --extract"},
      {{"--list", "--dry-run", "T"}, "option --dry-run cannot be used with --list"},
      {{"--extract", "--dry-run", "T"}, "option --dry-run cannot be used with --extract"},
      {{"-v", "-q", "A"}, "options --verbose and --quiet cannot be used together"},
      // Standard input.
      {{"-", "A"}, "standard input ('-') has no place beside it for an image: give -o TAPE"},
      {{"-o", "T", "-", "-"}, "standard input ('-') can be read once only"},
      {{"--list", "-", "-"}, "standard input ('-') can be read once only"},
      {{"-n", "X", "-o", "T", "A", "B"}, "option --name names one FILE, and several were given"},
      // Kinds of file.
      {{"--list", "--binary", "T"}, "option --binary cannot be used with --list"},
      {{"--extract", "--data", "T"}, "option --data cannot be used with --extract"},
      {{"--extract", "--exec=6000", "T"}, "option --exec cannot be used with --extract"},
      {{"--list", "--raw", "T"}, "option --raw cannot be used with --list"},
      {{"--raw", "-o", "T", "A"}, "option --raw works with --data or --extract"},
      {{"--exec=6000", "--binary", "A"}, "option --exec needs --load (a bare binary's address)"},
      {{"--data", "--load=6000", "A"}, "options --binary and --data cannot be used together"},
      {{"--only=", "A"}, "invalid --only '' (NAME[,NAME], none empty)"},
      {{"--only=A,,B", "--list", "T"}, "invalid --only 'A,,B' (NAME[,NAME], none empty)"},
      {{"--load", "-1", "A"},
       "invalid address '-1' for --load (hexadecimal, 0000 to FFFF: 6000, 0x6000, $6000, &H6000)"},
      {{"--o=X", "A"}, "option '--o' is ambiguous"},
      {{"--ex", "T"}, "option '--ex' is ambiguous"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = parse(c.args);
    // The first row has no words at all, and front() on an empty vector is undefined, hence the
    // substitute label.
    EXPECT_EQ(p.error, c.error) << (c.args.empty() ? "(nothing)" : c.args.front());
  }
}

// What applies to every run, or to the runs it names, is accepted there.
TEST(Options, WhatAppliesIsAccepted) {
  // The counterpart of the refusals above, often one word apart: --gap is refused with "-o T.k7"
  // but taken with "-o T.wav", where the output's name asks for sound. Likewise -n with two
  // operands passes only because one of them is "-", which has no name of its own.
  const std::vector<std::vector<std::string>> accepted = {
      {"--extract", "-f", "T"},
      {"--list", "-m", "to8", "T"},
      {"--extract", "-m", "TO8", "--charset=cp850", "-C", "d", "--crlf", "T"},
      {"-o", "T.wav", "--gap=2", "A"},
      {"--wav", "--gap=2", "A"},
      {"--dry-run", "--wav", "-o", "T.wav", "-n", "X", "--no-check", "A"},
      {"-n", "X", "-o", "T", "A", "-"},  // --name names standard input among several
      {"-v", "--list", "T"},
      {"-q", "--extract", "T"},
      // Kinds of file.
      {"--binary", "-o", "T", "A"},
      {"--wav", "--load=6000", "--exec=0x6004", "A"},
      {"--dry-run", "--data", "--raw", "A"},
      {"--extract", "--raw", "--only=A*,B", "T"},
      {"--list", "--only=*.BIN", "T"},
      {"--only=HELLO", "--wav", "-o", "T.wav", "G.k7"},
  };
  for (const auto& args : accepted) {
    // Reads two words, so a row added to this table needs at least two.
    SCOPED_TRACE(args[0] + " " + args[1]);
    EXPECT_EQ(parse(args).error, "");
  }
  EXPECT_EQ(parse({"-m", "TO8", "A"}).options.model, cassette::Model::to8);
  EXPECT_EQ(parse({"-m", "Mo", "A"}).options.model, cassette::Model::mo5);
  EXPECT_EQ(parse({"-h"}).options.mode, Mode::help);
  EXPECT_EQ(parse({"-V"}).options.mode, Mode::version);
  EXPECT_EQ(parse({"-vh"}).options.mode, Mode::help);
  // --load implies --binary; --exec defaults to nothing, the load address being taken then.
  const Options code = parse({"--load=&HA000", "A"}).options;
  EXPECT_TRUE(code.binary);
  EXPECT_EQ(code.load, std::optional<std::uint16_t>(0xA000));
  EXPECT_FALSE(code.exec);
  // The ends of the 16-bit range. Zero is an ordinary address, which is why load and exec are
  // optionals and not numbers with 0 meaning "not given".
  EXPECT_EQ(parse({"--load=0", "--exec=$FFFF", "A"}).options.exec,
            std::optional<std::uint16_t>(0xFFFF));
  // Kept as one string, comma included: parsing checks that no name is empty but does not split
  // the list.
  EXPECT_EQ(parse({"--only=A,B", "--list", "T"}).options.only, "A,B");
}

// A later -m or -o replaces the earlier one without an error, so the last on the line wins, and
// the operand X is unaffected.
TEST(Options, RepeatedOptionsTakeTheLast) {
  const ParsedOptions p = parse({"-m", "to7", "-m", "mo6", "-o", "A.k7", "-o", "B.k7", "X"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.model, cassette::Model::mo6);
  EXPECT_EQ(p.options.output, "B.k7");
}

}  // namespace
}  // namespace morvelan::driver
