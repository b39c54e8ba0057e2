/*
 * Turns the command line into a ParsedOptions: either an error text or the settings, the mode and
 * the operands. parse_options works in two stages. The getopt_long loop checks each value by
 * itself and records each option's code in the order given; after it come the checks that need the
 * whole line, such as options that exclude each other or do not suit the run. The run is a set of
 * Runs bits, which inapplicable compares with the kApplicability table. header_name_option then
 * tells which operand the -n name belongs to, and usage_text builds the help.
 */
#include "driver/options.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cassette/file_selection.h"
#include "cassette/machine_code.h"
#include "driver/input_kind.h"
#include "driver/messages.h"
#include "driver/sound_output.h"
#include "platform/files.h"

namespace morvelan::driver {

namespace {

// The long options that have no short form take codes above any character.
enum LongOnly : int {
  // Starting at 256 also serves the error handling in parse_options, where an optopt of 256 or
  // more can only come from a long option.
  kCrlf = 256,
  kLf,
  kCharset,
  kNoCheck,
  kWav,
  kGap,
  kRate,
  kList,
  kExtract,
  kHelp,
  kVersion,
  kDryRun,
  // Disk images: begin
  kLabel,
  kAdd,
  kDelete,
  kFace,
  // Disk images: end
  kTokenize,
  kBasic,
  kRaw,
  kChannel,  // reading recordings
  // Kinds of file.
  kBinary,
  kLoad,
  kExec,
  kData,
  kOnly,
};

// The leading ':' makes getopt_long return ':' for a missing argument, apart from the '?' of an
// unknown option. A ':' after a letter means that the option takes an argument.
constexpr char kShortOptions[] = ":o:n:vqfm:C:hV";

// With a null flag field, getopt_long returns the last field as the option's code, so a long form
// that shares a letter runs the same case as the short one. The all-zero entry must stay last:
// getopt_long and matching_long_options both stop there.
const option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"name", required_argument, nullptr, 'n'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"force", no_argument, nullptr, 'f'},
    {"machine", required_argument, nullptr, 'm'},
    {"directory", required_argument, nullptr, 'C'},
    {"crlf", no_argument, nullptr, kCrlf},
    {"lf", no_argument, nullptr, kLf},
    {"charset", required_argument, nullptr, kCharset},
    {"no-check", no_argument, nullptr, kNoCheck},
    {"wav", no_argument, nullptr, kWav},
    {"gap", required_argument, nullptr, kGap},
    {"rate", required_argument, nullptr, kRate},
    {"list", no_argument, nullptr, kList},
    {"extract", no_argument, nullptr, kExtract},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"dry-run", no_argument, nullptr, kDryRun},
    // Disk images: begin
    {"label", required_argument, nullptr, kLabel},
    {"add", required_argument, nullptr, kAdd},
    {"delete", required_argument, nullptr, kDelete},
    {"face", required_argument, nullptr, kFace},
    // Disk images: end
    {"tokenize", no_argument, nullptr, kTokenize},
    {"basic", required_argument, nullptr, kBasic},
    {"raw", no_argument, nullptr, kRaw},
    {"channel", required_argument, nullptr, kChannel},
    // Kinds of file.
    {"binary", no_argument, nullptr, kBinary},
    {"load", required_argument, nullptr, kLoad},
    {"exec", required_argument, nullptr, kExec},
    {"data", no_argument, nullptr, kData},
    {"only", required_argument, nullptr, kOnly},
    {nullptr, 0, nullptr, 0},
};

// A number of seconds written the plain way ("1", "0.5", ".5"), whatever the locale.
std::optional<double> parse_seconds(const char* text) {
  // Digits are counted apart from the position so that "." alone is refused, while "1." and ".5"
  // pass. A sign, a blank, an exponent or an empty text fails too, since the scan must end exactly
  // at the terminating NUL.
  std::size_t digits = 0, i = 0;
  for (; text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (text[i] == '.') {
    for (++i; text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  if (digits == 0 || text[i] != '\0') return std::nullopt;
  return std::strtod(text, nullptr);
}

// The long option as the user wrote it, without its "=VALUE".
std::string written_long_option(const char* element) {
  const char* equals = std::strchr(element, '=');
  return equals == nullptr ? std::string(element) : std::string(element, equals);
}

// The long options that "--NAME" (as written) may stand for: the exact one, or every
// option that NAME abbreviates.
int matching_long_options(const std::string& written, const option** match) {
  // `written` must start with its two dashes, as substr throws on a shorter text. "--lo" matches
  // load alone and returns 1; "--l" matches lf, list, label and load and returns 4. With no match
  // *match is left as it was, and with several it holds the last, so callers use it only when the
  // result is 1.
  const std::string_view name = std::string_view(written).substr(2);
  int matches = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    // A name written in full counts as one match, even if some longer option were to begin with
    // it.
    if (std::string_view(o->name) == name) {
      *match = o;
      return 1;
    }
    if (std::string_view(o->name).substr(0, name.size()) == name) {
      *match = o;
      ++matches;
    }
  }
  return matches;
}

// "--" alone is not a long option but the end of the options. The tests run left to right, so a
// shorter element is not read past its NUL.
bool is_long(const char* element) {
  return element[0] == '-' && element[1] == '-' && element[2] != '\0';
}

std::string short_text(int c) {
  return std::string(1, static_cast<char>(c));
}

// The runs an option changes. Given to any other run it is a usage error that names both,
// so that nothing given is ever ignored in silence. -o, --list and --extract choose the run;
// -m, -v, -q, --help and --version apply to every run.
enum Runs : unsigned {
  // The values are bits because one run can be several things at once: converting with --wav and
  // --tokenize is kConverting | kSounding | kTokenizing.
  kConverting = 1u << 0,  // one image beside each FILE
  kTaping = 1u << 1,      // -o: one tape
  kListing = 1u << 2,     // --list
  kExtracting = 1u << 3,  // --extract
  kSounding = 1u << 4,    // writing sound: --wav, or -o NAME.wav
  // Disk images: begin
  kDisking = 1u << 5,   // -o NAME.fd: a new disk image
  kAdding = 1u << 6,    // --add
  kDeleting = 1u << 7,  // --delete
  // Disk images: end
  kTokenizing = 1u << 8,  // writing with --tokenize
};
// New disk images and --add are not part of this mask, so table rows that also cover them name
// kDisking and kAdding beside it.
constexpr unsigned kWriting = kConverting | kTaping;

// One row says in which runs an option has an effect; a single bit shared with the current run is
// enough.
struct Applicability {
  const char* shown;  // in the message
  int code;           // as getopt_long gives it
  unsigned runs;
};

// An option without a row is accepted in every run, so a new option that changes only some runs
// needs a row here besides its entry in kLongOptions and its case in parse_options.
constexpr Applicability kApplicability[] = {
    {"--name", 'n', kWriting | kDisking | kAdding},
    // Where a file may be replaced: --extract, adding to or writing onto an existing disk
    // image.
    {"--force", 'f', kExtracting | kDisking | kAdding},
    {"--directory (-C)", 'C', kExtracting},
    {"--crlf", kCrlf, kExtracting},
    {"--lf", kLf, kExtracting},
    {"--charset", kCharset, kWriting | kExtracting | kDisking | kAdding},
    {"--no-check", kNoCheck, kWriting | kDisking | kAdding},
    {"--wav", kWav, kWriting},
    {"--gap", kGap, kSounding},
    {"--rate", kRate, kSounding},
    {"--dry-run", kDryRun, kWriting},
    // Disk images: begin
    {"--label", kLabel, kDisking},
    {"--face", kFace, kAdding | kDeleting},
    // Disk images: end
    {"--tokenize", kTokenize, kWriting | kDisking | kAdding},
    {"--basic", kBasic, kTokenizing | kListing | kExtracting},
    // Wherever a recording may be read: a FILE, or a TAPE of --list and --extract.
    {"--channel", kChannel, kWriting | kListing | kExtracting | kDisking | kAdding},
    // Kinds of file.
    {"--binary", kBinary, kWriting | kDisking | kAdding},
    {"--load", kLoad, kWriting | kDisking | kAdding},
    {"--exec", kExec, kWriting | kDisking | kAdding},
    {"--data", kData, kWriting | kDisking | kAdding},
    {"--raw", kRaw, kWriting | kDisking | kAdding | kExtracting},
    {"--only", kOnly, kWriting | kDisking | kAdding | kListing | kExtracting},
};

// The option that chooses the one run of `runs`, for "works with ... only".
const char* run_option(unsigned runs) {
  // The whole mask is compared, not its separate bits. A combination that is not listed gives
  // nullptr, and inapplicable then names the current mode instead. Widening a row of
  // kApplicability can therefore change the wording of its message.
  switch (runs) {
    case kTaping:
      return "--output";
    case kListing:
      return "--list";
    case kExtracting:
      return "--extract";
    case kSounding:
      return "--wav";
    case kDisking:
      return "--output=DISK.fd";
    case kExtracting | kDisking | kAdding:
      return "--extract, --add or --output=DISK.fd";
    case kTokenizing:
      return "--tokenize";
    default:
      return nullptr;
  }
}

// Declared ahead because inapplicable uses it before its definition.
const char* mode_option(Mode mode);

// The first option given (in `given`, in the order given) that does not change `runs`,
// said; empty when every one does.
std::string inapplicable(const std::vector<int>& given, Mode mode, unsigned runs) {
  // Going through the options in the order given makes the message name the first offending one on
  // the line.
  for (const int code : given) {
    for (const Applicability& rule : kApplicability) {
      // For example, --gap with a plain conversion compares kSounding with kConverting, shares no
      // bit and is reported as working with --wav only.
      if (rule.code != code || (rule.runs & runs) != 0) continue;
      // Written without --tokenize, --basic needs it.
      const bool writing = (runs & kWriting) != 0;
      // The row of --basic combines three runs, for which run_option has no text. When writing, it
      // is narrowed to kTokenizing, so "--basic=128 A.BAS" is told that it needs --tokenize.
      if (const char* only =
              run_option(writing && (rule.runs & kTokenizing) != 0 ? kTokenizing : rule.runs))
        return format_message(_("option %s works with %s only"), {rule.shown, only});
      // Reached when no single option can be named: --wav with --list gives "option --wav cannot
      // be used with --list".
      return format_message(_("option %s cannot be used with %s"), {rule.shown, mode_option(mode)});
    }
  }
  return {};
}

std::string folded_to_lower(const char* text) {
  std::string folded(text);
  // Only A to Z are folded, by arithmetic, so the result does not depend on the locale and other
  // bytes stay as they are.
  for (char& c : folded) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return folded;
}

// The address of --load or --exec (`shown`), or why it is none.
std::string read_address(const char* text, const char* shown, std::optional<std::uint16_t>& out) {
  // `out` is written only after a successful parse, and an empty result means success. The local
  // variable keeps a refused address out of the options.
  std::uint16_t address = 0;
  if (cassette::parse_address(text, address) != cassette::AddressFault::none)
    return format_message(
        _("invalid address '%s' for %s (hexadecimal, 0000 to FFFF: 6000, 0x6000, $6000, &H6000)"),
        {text, shown});
  out = address;
  return {};
}

const char* mode_option(Mode mode) {
  switch (mode) {
    case Mode::tape:
      return "--output";
    case Mode::list:
      return "--list";
    case Mode::extract:
      return "--extract";
    case Mode::add:
      return "--add";
    case Mode::remove:
      return "--delete";
    default:
      return "";
  }
}

}  // namespace

ParsedOptions parse_options(int argc, char** argv) {
  ParsedOptions result;
  // `o` refers into `result`, so what the loop stores is already in the value returned.
  Options& o = result.options;
  // fail only fills in the error and hands back a copy of the result; parsing stops because each
  // caller returns that value.
  const auto fail = [&result](std::string reason) {
    result.error = std::move(reason);
    return result;
  };
  // Which of the three modes that exclude each other was asked for (convert is none).
  Mode chosen = Mode::convert;
  const auto choose = [&chosen](Mode mode) -> std::string {
    // The same mode may be asked for twice, so a repeated -o passes and its last name counts.
    // "--list --extract" is refused.
    if (chosen != Mode::convert && chosen != mode)
      return format_message(_("options %s and %s cannot be used together"),
                            {mode_option(chosen), mode_option(mode)});
    chosen = mode;
    return {};
  };
  std::vector<int> given;  // each option's code, in the order given
  // The platform's line ending is set before the scan so that --crlf or --lf can replace it.
  o.crlf = platform::text_lines_end_with_crlf();

  // Stops getopt_long from printing its own messages; the ':' and '?' cases below build them
  // instead.
  opterr = 0;
  optind = 0;  // a fresh scan: the parser may run more than once in one process
  for (;;) {
    const int c = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (c == -1) break;
    given.push_back(c);
    switch (c) {
      case 'o': {
        if (std::string error = choose(Mode::tape); !error.empty()) return fail(error);
        // An empty argument can still arrive, as in "--output=", since getopt_long only requires
        // that one is present.
        if (*optarg == '\0') return fail(_("option --output needs a file name"));
        o.output = optarg;
        break;
      }
      case 'n':
        if (*optarg == '\0') return fail(_("option --name needs a name"));
        o.name = optarg;
        break;
      case 'v':
        o.verbose = true;
        break;
      case 'q':
        o.quiet = true;
        break;
      case 'f':
        o.force = true;
        break;
      case 'm': {
        // The name is folded first, so "MO5" and "mo5" are the same model, but the message shows
        // it as it was typed.
        const auto model = cassette::parse_model(folded_to_lower(optarg));
        if (!model)
          return fail(format_message(
              _("unknown machine '%s' (mo5, mo6, to7, to770, to8, to9, mo or to)"), {optarg}));
        o.model = *model;
        // Records that the user named the model, which the value of o.model alone cannot show.
        o.model_given = true;
        break;
      }
      case 'C':
        if (*optarg == '\0') return fail(_("option --directory needs a directory name"));
        o.directory = optarg;
        break;
      case kCrlf:
      case kLf:
        // The last of the two wins here; giving both is refused after the loop.
        o.crlf = c == kCrlf;
        break;
      case kCharset: {
        const auto charset = text::parse_charset(optarg);
        if (!charset)
          return fail(format_message(
              _("unknown charset '%s' (utf-8, latin1, cp1252, cp850, cp437 or raw)"), {optarg}));
        o.charset = *charset;
        break;
      }
      case kNoCheck:
        o.no_check = true;
        break;
      case kWav:
        o.wav = true;
        break;
      case kDryRun:
        o.dry_run = true;
        break;
      case kTokenize:
        o.tokenize = true;
        break;
      case kBasic: {
        // Only the version's spelling is checked here. Whether the model has that BASIC must wait
        // until the loop ends, because -m may come later.
        const auto version = basic::parse_version(optarg);
        if (!version)
          return fail(format_message(_("unknown BASIC '%s' (1.0, 128 or 512)"), {optarg}));
        o.basic_version = *version;
        break;
      }
      // Kinds of file.
      case kBinary:
        o.binary = true;
        break;
      case kLoad:
      case kExec: {
        std::string error =
            read_address(optarg, c == kLoad ? "--load" : "--exec", c == kLoad ? o.load : o.exec);
        if (!error.empty()) return fail(error);
        // A load address implies machine code, so --load with --data is caught later by the check
        // on --binary and --data.
        if (c == kLoad) o.binary = true;
        break;
      }
      case kData:
        o.data = true;
        break;
      case kRaw:
        o.raw = true;
        break;
      case kOnly: {
        // The selection is parsed only to refuse a bad list early and is then dropped; the options
        // keep the text itself.
        cassette::FileSelection selection;
        if (!selection.parse(optarg))
          return fail(format_message(_("invalid --only '%s' (NAME[,NAME], none empty)"), {optarg}));
        o.only = optarg;
        break;
      }
      case kGap: {
        const auto seconds = parse_seconds(optarg);
        // The message and the help text spell these limits out, so they have to change together
        // with kMinGap and kMaxGap.
        if (!seconds || *seconds < kMinGap || *seconds > kMaxGap)
          return fail(format_message(_("invalid gap '%s' (seconds, from 0.2 to 10)"), {optarg}));
        o.gap_seconds = *seconds;
        break;
      }
      // Disk images: begin
      case kLabel:
        o.label = optarg;
        break;
      case kAdd:
      case kDelete: {
        if (std::string error = choose(c == kAdd ? Mode::add : Mode::remove); !error.empty())
          return fail(error);
        if (*optarg == '\0')
          return fail(format_message(_("option %s needs a disk image's name"),
                                     {c == kAdd ? "--add" : "--delete"}));
        o.disk = optarg;
        break;
      }
      case kFace:
        // The whole text is compared, so "01" or "1x" is refused and the first character is enough
        // to tell the faces apart below.
        if (std::strcmp(optarg, "0") != 0 && std::strcmp(optarg, "1") != 0)
          return fail(format_message(_("invalid face '%s' (0 or 1)"), {optarg}));
        o.face = optarg[0] == '1' ? 1 : 0;
        break;
      // Disk images: end
      case kRate: {
        // Only these exact spellings pass, so "044100" is refused and the strtoul below has a
        // plain decimal number to read.
        const char* const rates[] = {"22050", "44100", "48000"};
        const auto known = std::find_if(std::begin(rates), std::end(rates), [](const char* rate) {
          return std::strcmp(rate, optarg) == 0;
        });
        if (known == std::end(rates))
          return fail(format_message(_("invalid rate '%s' (22050, 44100 or 48000)"), {optarg}));
        o.sample_rate = static_cast<std::uint32_t>(std::strtoul(optarg, nullptr, 10));
        break;
      }
      case kChannel: {
        const std::string channel = folded_to_lower(optarg);
        if (channel == "left") {
          o.channel = cassette::SoundChannel::left;
        } else if (channel == "right") {
          o.channel = cassette::SoundChannel::right;
        } else {
          return fail(format_message(_("unknown channel '%s' (left or right)"), {optarg}));
        }
        break;
      }
      case kList:
      case kExtract: {
        if (std::string error = choose(c == kList ? Mode::list : Mode::extract); !error.empty())
          return fail(error);
        break;
      }
      case 'h':
      case kHelp:
        // Returning here skips the rest of the line and the checks after the loop, so "--list
        // --help" needs no operand. An error earlier on the line is still reported first.
        o.mode = Mode::help;
        return result;
      case 'V':
      case kVersion:
        o.mode = Mode::version;
        return result;
      case ':': {
        // optind has already moved past the element that getopt_long was reading, so the one
        // before it is the option at fault.
        const char* element = argv[optind - 1];
        if (is_long(element)) {
          // Some parsers report "--verbose=1" here too.
          const std::string written = written_long_option(element);
          const option* match = nullptr;
          // An exact count of one guarantees that `match` was set before it is read. "--verb=1"
          // matches verbose alone, which takes no argument, so that is what the message says.
          if (matching_long_options(written, &match) == 1 && match->has_arg == no_argument)
            return fail(format_message(_("option '%s' doesn't allow an argument"), {written}));
          return fail(format_message(_("option '%s' requires an argument"), {written}));
        }
        // In a cluster such as "-vo" only the last letter lacks its argument; optopt holds that
        // letter, while the element is the whole cluster.
        return fail(format_message(_("option requires an argument -- '%s'"), {short_text(optopt)}));
      }
      default: {  // '?'
        const char* element = argv[optind - 1];
        // A zero optopt means that a long option's name was not resolved. Counting the matches
        // again separates the two causes: "--l" fits several options and is ambiguous, "--foo"
        // fits none and is unrecognized.
        if (optopt == 0) {
          const std::string written = written_long_option(element);
          const option* match = nullptr;
          if (matching_long_options(written, &match) > 1)
            return fail(format_message(_("option '%s' is ambiguous"), {written}));
          return fail(format_message(_("unrecognized option '%s'"), {written}));
        }
        // A known code here comes from a long option given a value it does not take: "--wav=1"
        // leaves a code above 255 and "--verbose=1" leaves 'v'. The search starts after the
        // leading ':' of kShortOptions. An unknown letter such as 'x' falls through to the last
        // message.
        if (optopt >= 256 || std::strchr(kShortOptions + 1, optopt) != nullptr)
          return fail(format_message(_("option '%s' doesn't allow an argument"),
                                     {written_long_option(element)}));
        return fail(format_message(_("invalid option -- '%s'"), {short_text(optopt)}));
      }
    }
  }
  // What is left from optind on are the operands; GNU getopt_long has by then moved options
  // written after a FILE in front of it.
  for (int i = optind; i < argc; ++i) o.operands.emplace_back(argv[i]);
  o.mode = chosen;

  const bool reading = o.mode == Mode::list || o.mode == Mode::extract;
  // --add and --delete also fall into the last branch and get kExtracting for a moment; the
  // assignments below replace it before the mask is used.
  unsigned runs = o.mode == Mode::convert ? kConverting
                  : o.mode == Mode::tape  ? kTaping
                  : o.mode == Mode::list  ? kListing
                                          : kExtracting;
  // Disk images: begin
  if (o.mode == Mode::tape && output_kind(o.output) == OutputKind::disk) runs = kDisking;
  if (o.mode == Mode::add) runs = kAdding;
  if (o.mode == Mode::remove) runs = kDeleting;
  // Disk images: end
  if (!reading && runs != kAdding && runs != kDeleting && (o.wav || is_sound_name(o.output)))
    runs |= kSounding;
  // Added on top of the run's own bit, this lets --basic through: "--tokenize --basic=128" shares
  // kTokenizing with its row.
  if (!reading && o.tokenize) runs |= kTokenizing;
  if (std::string error = inapplicable(given, o.mode, runs); !error.empty()) return fail(error);
  if (o.basic_version && !basic::basic_of(o.model, o.basic_version))
    return fail(
        format_message(_("model %s has no BASIC %s (see --basic)"),
                       {cassette::model_name(o.model), basic::version_name(*o.basic_version)}));
  // Kinds of file.
  if (o.binary && o.data)
    return fail(
        format_message(_("options %s and %s cannot be used together"), {"--binary", "--data"}));
  // Checked after the loop so that --exec may stand before --load on the line.
  if (o.exec && !o.load) return fail(_("option --exec needs --load (a bare binary's address)"));
  // --list with --raw has already been refused by the table, so a reading run that gets this far
  // with --raw is --extract.
  if (o.raw && !reading && !o.data) return fail(_("option --raw works with --data or --extract"));
  if (o.verbose && o.quiet)
    return fail(
        format_message(_("options %s and %s cannot be used together"), {"--verbose", "--quiet"}));
  // The list of codes is searched because o.crlf keeps only the last choice and cannot show that
  // both were given.
  if (std::count(given.begin(), given.end(), kCrlf) > 0 &&
      std::count(given.begin(), given.end(), kLf) > 0)
    return fail(format_message(_("options %s and %s cannot be used together"), {"--crlf", "--lf"}));
  if (o.operands.empty())
    return fail(reading                  ? _("missing TAPE operand")
                : o.mode == Mode::remove ? _("missing NAME operand")
                                         : _("missing FILE operand"));
  const auto standard_inputs = std::count(o.operands.begin(), o.operands.end(), "-");
  if (standard_inputs > 1) return fail(_("standard input ('-') can be read once only"));
  // With '-' among several operands the name is allowed, because header_name_option gives it to
  // standard input alone.
  if (o.name && o.operands.size() > 1 && standard_inputs == 0)
    return fail(_("option --name names one FILE, and several were given"));
  if (o.mode == Mode::convert && standard_inputs != 0) {
    // "morvelan -" alone is a filter: the image of standard input on standard output.
    if (o.operands.size() > 1)
      return fail(_("standard input ('-') has no place beside it for an image: give -o TAPE"));
    // The mode changes only after the applicability check, which ran with kConverting. The table
    // rows take converting and taping together through kWriting, so the same options are accepted
    // either way.
    o.mode = Mode::tape;
    o.output = "-";
  }
  return result;
}

// The pointer refers into `options` and lasts only as long as that object; nullptr means that -n
// does not apply to this file. With "-n GAME - B.BAS" the operand "-" gets GAME and B.BAS gets
// nullptr.
const std::string* header_name_option(const Options& options, const std::string& file) {
  if (!options.name) return nullptr;
  return options.operands.size() == 1 || file == "-" ? &*options.name : nullptr;
}

std::string usage_text() {
  // The text is put together from separately translated blocks. Defaults, limits and accepted
  // values are written out by hand, so a change to the option checks has to be repeated here.
  std::string text =
      _("Usage: morvelan [OPTION]... FILE...\n"
        "  or:  morvelan [OPTION]... -o TAPE FILE...\n"
        "  or:  morvelan --list TAPE...\n"
        "  or:  morvelan --extract [-C DIR] TAPE...\n"
        "  or:  morvelan --add=DISK.fd FILE...  |  --delete=DISK.fd NAME...\n"
        "Turn BASIC listings into cassette images for the Thomson MO and TO computers.\n"
        "With no argument at all, ask which files to convert, as the interactive run does.\n"
        "\n");
  text +=
      _("Converting:\n"
        "  -o, --output=TAPE     put every FILE, in the order given, on one tape\n"
        "                          (TAPE '-' is standard output; a device or a pipe\n"
        "                          that exists is written into, never replaced)\n"
        "  -n, --name=NAME[.EXT] the name in the header block (one FILE only)\n"
        "  -m, --machine=MODEL   mo5 (default), mo6, to7, to770, to8, to9, mo or to\n"
        "      --charset=NAME    the FILEs' charset: utf-8 (default), latin1, cp1252,\n"
        "                          cp850, cp437, or raw to keep every byte\n"
        "      --no-check        write the image whatever its lines hold\n"
        "      --wav             write sound (NAME.wav) to play into the machine\n"
        "      --gap=SECONDS     the pause after each block of sound (0.2 to 10, default 1)\n"
        "      --rate=HZ         the sound's samples a second: 22050, 44100 (default)\n"
        "                          or 48000\n"
        "      --dry-run         read and check every FILE, write nothing\n"
        "\n");
  // Kinds of file.
  text +=
      _("Kinds of file (a FILE in the chunked form of machine code, or a tape, is known\n"
        "from its content; a tape FILE is copied file by file):\n"
        "      --binary          every FILE is machine code in the chunked form\n"
        "      --load=ADDR       every FILE is a bare binary loaded at ADDR (hexadecimal:\n"
        "                          6000, 0x6000, $6000, &H6000); implies --binary\n"
        "      --exec=ADDR       with --load, where it starts (default the load address)\n"
        "      --data            every FILE is a data file of text (no BASIC line checks)\n"
        "      --raw             with --data, bytes as they stand; with --extract, every\n"
        "                          file's bytes exactly as stored\n"
        "      --only=NAME[,NAME]  only these files of each tape (* and ? as wildcards)\n"
        "\n");
  // The use of --basic with --list and --extract described here rests on its row in
  // kApplicability.
  text +=
      _("Tokenized BASIC:\n"
        "      --tokenize        write each listing tokenized, as the machine's own\n"
        "                          SAVE\"NAME\" (it loads about twelve times faster, on\n"
        "                          the BASIC it was made for only)\n"
        "      --basic=VERSION   the model's BASIC where it has two: 1.0 or 128 on the\n"
        "                          MO6 (default 128), 1.0 or 512 on the TO8 and TO9\n"
        "                          (default 512); with --list and --extract, -m and\n"
        "                          --basic name the BASIC that tokenized programs are\n"
        "                          read as, else their links tell it\n"
        "\n");
  // --raw appears here and under the kinds of file because it has two uses: with --data when
  // writing and with --extract when reading.
  text +=
      _("Reading tapes:\n"
        "      --list            show what each TAPE holds, checking every block\n"
        "      --extract         write the files of each TAPE back as files\n"
        "  -C, --directory=DIR   with --extract, write them into DIR\n"
        "      --crlf            with --extract, end text lines with CR LF (the\n"
        "                          default on Windows)\n"
        "      --lf              with --extract, end text lines with LF (the default\n"
        "                          elsewhere)\n"
        "  -f, --force           with --extract, replace files that exist\n"
        "      --raw             with --extract, write each file's data exactly as\n"
        "                          stored (a tokenized program is otherwise listed)\n"
        "\n");
  // Disk images: begin
  text +=
      _("Disk images (.fd):\n"
        "  -o DISK.fd FILE...    a new disk image holding every FILE (one face, for the\n"
        "                          DOS of -m; -f to replace an image that holds files)\n"
        "      --label=LABEL     the new image's label (default: its name)\n"
        "      --add=DISK FILE...   put the FILEs on DISK (-f replaces files of one name)\n"
        "      --delete=DISK NAME...  delete files from DISK as KILL does\n"
        "      --face=0|1        the face that --add and --delete change (default 0)\n"
        "  --list and --extract read a DISK as they read a TAPE, both faces.\n"
        "\n");
  // Disk images: end
  text +=
      _("Reading recordings (a WAV file of a tape, wherever a FILE or TAPE is read):\n"
        "  -m, --machine=MODEL   read it as a tape of MODEL's family (else found from\n"
        "                          the sound)\n"
        "      --channel=WHICH   left or right: the channel of a stereo recording to\n"
        "                          read (else the one that decodes)\n"
        "\n");
  // The rule for a lone '-' describes the step at the end of parse_options that turns such a
  // conversion into a tape on standard output.
  text +=
      _("  -v, --verbose         say what was written, and every warning\n"
        "  -q, --quiet           no warnings (errors are still shown)\n"
        "  -h, --help            show this help and exit\n"
        "  -V, --version         show the version and exit\n"
        "\n"
        "The image of sub/HELLO.BAS is sub/HELLO.k7. A FILE or TAPE '-' is standard\n"
        "input (its header name STDIN.BAS, or that of -n); 'morvelan -' alone writes\n"
        "the image of standard input to standard output. Exit status: 0 if every FILE\n"
        "was done, 1 if any failed, 2 for a usage error.\n");
  return text;
}

}  // namespace morvelan::driver
