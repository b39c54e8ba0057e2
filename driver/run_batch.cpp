/*
 * Runs one conversion dialogue from greeting to process exit. The typed answer selects files,
 * whose names are written to a list file and then read back one at a time, each converted before
 * the next is read. Failures travel as exceptions from any step up to `run_batch`, which turns
 * them into a report and an exit status.
 */
#include "driver/run_batch.h"

#include <new>

#include "cassette/text_conversion.h"
#include "driver/answer.h"
#include "driver/list_reader.h"
#include "driver/locations.h"
#include "driver/version.h"
#include "platform/console.h"
#include "platform/failure_report.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/process.h"

namespace morvelan::driver {
namespace {

using platform::Fault;
using platform::require;

const char kListFile[] = "dir.tmp";
// In code page 437, \x85 is à and \x82 is é.
const char kQuestion[] = "Fichier(s) \x85 convertir (jokers autoris\x82s) ? ";

enum class Outcome { done, broken };

void say(const std::string& text) {
  require(platform::write_text(text), location::kConsoleOutput);
}

// Asks until the line gives an answer. False after Break ("*Break*" printed).
bool ask(std::string& answer) {
  std::string line;
  for (;;) {
    const platform::LineRead read = platform::read_line(kQuestion, line, kMaxLine);
    if (read.interrupted) {
      say("*Break*");
      return false;
    }
    require(read.fault, location::kReadAnswer);
    if (std::optional<std::string> parsed = parse_answer(line)) {
      answer = std::move(*parsed);
      return true;
    }
    say("\r\nRedo from start\r\n");
  }
}

Outcome converse_and_convert() {
  say("\r\n");
  say("Morvelan - Conversion fichiers texte en fichiers k7\r\n");
  say(credit_line() + "\r\n");
  say("\r\n");

  std::string answer;
  if (!ask(answer)) return Outcome::broken;
  // Tested before the turn is taken, so an overlong answer fails without touching the list file.
  if (answer.size() > kMaxAnswer) {
    platform::fail(Fault::illegal_function_call, location::kAnswerLength);
  }
  // Another run in this directory finishes with its list before this one starts its own.
  platform::DirectoryTurn turn;
  require(turn.take(), location::kRunListing);
  {
    // This scope destroys the reader and the list before the file is removed below, while `turn`
    // is still held.
    platform::InputFile list;
    require(platform::write_listing(answer, kListFile, list), location::kRunListing);
    ListReader reader(list);
    std::string name;
    Fault fault = Fault::none;
    while (reader.next_line(name, fault)) cassette::convert_text_file(name);
    // `next_line` returns false both at the end and on failure; only `fault` tells them apart.
    require(fault, location::kReadList);
  }
  require(platform::remove_file(kListFile), location::kDeleteList);
  return Outcome::done;
}

}  // namespace

// Octal escapes stop at three digits, whereas a hexadecimal one in "décembre" would swallow the
// following "ce". The month must be 1 to 12: 8 picks index 7, août.
std::string credit_line() {
  // Code page 437: \202 is é, \226 is û.
  static const char* const kMonths[] = {"janvier",   "f\202vrier", "mars",     "avril",
                                        "mai",       "juin",       "juillet",  "ao\226t",
                                        "septembre", "octobre",    "novembre", "d\202cembre"};
  return std::string(11, ' ') + "Version " MORVELAN_VERSION " - " +
         kMonths[MORVELAN_RELEASE_MONTH - 1] + " " MORVELAN_RELEASE_YEAR;
}

void run_batch() {
  platform::start_process();
  int status = 0;
  try {
    // Break waits for a key but leaves the status at 0.
    if (converse_and_convert() == Outcome::broken) platform::closing_key_wait();
  } catch (const platform::Failure& failure) {
    platform::report_failure(failure);
    status = 1;
  } catch (const platform::FileNotFoundStop&) {
    status = 1;
  } catch (const std::bad_alloc&) {
    platform::report_failure(platform::Failure(Fault::out_of_memory, {0x0000, 0x0000}));
    status = 1;
  }
  platform::end_process(status);
}

}  // namespace morvelan::driver
