#include "driver/run_program.h"

#include <new>

#include "driver/answer.h"
#include "driver/convert_listed_file.h"
#include "driver/failure.h"
#include "driver/failure_report.h"
#include "driver/file_streams.h"
#include "driver/list_reader.h"
#include "driver/locations.h"
#include "driver/version.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/process.h"

namespace morvelan::driver {
namespace {

const char kListFile[] = "dir.tmp";
// In code page 437, as the program's every text: "Fichier(s) à convertir (jokers autorisés) ? ".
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

void greet() {
  say("\r\n");
  say("Morvelan - Conversion fichiers texte en fichiers k7\r\n");
  say(credit_line() + "\r\n");
  say("\r\n");
}

// Lists the files that match the answer into the list file, and gives it back open.
void list_matching_files(const std::string& answer, platform::InputFile& list) {
  if (answer.size() > kMaxAnswer) fail(Fault::illegal_function_call, location::kAnswerLength);
  require(platform::write_listing(answer, kListFile, list), location::kRunListing);
}

// Converts every file the list names, in the list's order.
void convert_listed_files(platform::InputFile& list) {
  InputSource source(list);
  ListReader reader(source);
  std::string name;
  while (reader.next_line(name)) convert_listed_file(name);
  if (reader.failed()) fail(read_failure(source.fault()), location::kReadList);
}

Outcome converse_and_convert() {
  greet();
  std::string answer;
  if (!ask(answer)) return Outcome::broken;
  // Another run in this directory finishes with its list before this one starts its own.
  platform::DirectoryTurn turn;
  require(turn.take(), location::kRunListing);
  {
    platform::InputFile list;
    list_matching_files(answer, list);
    convert_listed_files(list);
  }
  require(platform::remove_file(kListFile), location::kDeleteList);
  return Outcome::done;
}

}  // namespace

std::string credit_line() {
  // Code page 437 (\202 is é, \226 is û): janvier, février, mars, avril, mai, juin, juillet,
  // août, septembre, octobre, novembre, décembre.
  static const char* const kMonths[] = {"janvier",   "f\202vrier", "mars",     "avril",
                                        "mai",       "juin",       "juillet",  "ao\226t",
                                        "septembre", "octobre",    "novembre", "d\202cembre"};
  return std::string(11, ' ') + "Version " MORVELAN_VERSION " - " +
         kMonths[MORVELAN_RELEASE_MONTH - 1] + " " MORVELAN_RELEASE_YEAR;
}

void run_program() {
  platform::start_process();
  int status = 0;
  bool waited = false;  // for the key, after Break or the failure report
  try {
    if (converse_and_convert() == Outcome::broken) {
      closing_key_wait();
      waited = true;
    }
  } catch (const Failure& failure) {
    report_failure(failure);
    waited = true;
    status = 1;
  } catch (const FileNotFoundStop&) {
    status = 1;
  } catch (const std::bad_alloc&) {
    report_failure(Failure(Fault::out_of_memory, location::kOutOfMemory));
    waited = true;
    status = 1;
  }
  // A console that closes with the program: every end waits, so that what the run printed
  // can be read.
  if (!waited && platform::console_closes_with_program()) closing_key_wait();
  platform::end_process(status);
}

}  // namespace morvelan::driver
