#include "harness/castool_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "harness/bytes.h"
#include "harness/descriptors.h"
#include "harness/executables.h"
#include "harness/exit_status.h"
#include "harness/file_tree.h"

namespace morvelan_test {

namespace {

// castool writes some 360 bytes of sound for every byte of the image and takes about 7 s a
// megabyte: larger images are left to the byte comparisons.
constexpr off_t kCastoolMaxImage = 1 << 20;

void note_once(bool& said, const std::string& text) {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  if (said) return;
  said = true;
  std::fprintf(stderr, "[ note ] %s\n", text.c_str());
}

const std::string& castool_path() {
  static const std::string path = [] {
    const char* search = env_or_null("PATH");
    return find_executable("castool", search != nullptr ? search : "", {"/usr/games", "/usr/bin"});
  }();
  return path;
}

// What the name in a header shows as in castool's report: a byte it cannot print is a '?'.
char shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u > 0x7E ? '?' : c;
}

struct ToolRun {
  Bytes out;
  ExitStatus status;
};

// Runs a tool with no input and its stdout and stderr together; killed after `timeout`.
ToolRun run_tool(const std::vector<std::string>& args, Millis timeout) {
  ToolRun run;
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string env_path = "PATH=/usr/bin:/bin";
  char* envp[] = {env_path.data(), nullptr};
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    run.out = "pipe failed";
    return run;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execve(argv[0], argv.data(), envp);
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid < 0) {
    ::close(out[0]);
    run.out = "fork failed";
    return run;
  }
  set_nonblocking(out[0]);
  const auto deadline = Clock::now() + timeout;
  bool open = true;
  while (open && Clock::now() < deadline) {
    pollfd fd = {out[0], POLLIN, 0};
    ::poll(&fd, 1, std::min(100, remaining_ms(deadline)));
    open = read_available(out[0], run.out);
  }
  ::close(out[0]);
  int wstatus = 0;
  if (open) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    run.status = ExitStatus{};
    return run;
  }
  ::waitpid(pid, &wstatus, 0);
  run.status = ExitStatus::from_wait(wstatus);
  return run;
}

// The header blocks of an image, found by their start: the sync mark, the kind 0x00 and the
// length byte of a header (MO 3C 5A 00 10, TO 01 3C 00 14).
std::size_t count_header_blocks(const Bytes& image, bool to) {
  const Bytes start = to ? Bytes("\x01\x3C\x00\x14", 4) : Bytes("\x3C\x5A\x00\x10", 4);
  std::size_t count = 0;
  for (std::size_t at = image.find(start); at != Bytes::npos; at = image.find(start, at + 1))
    ++count;
  return count;
}

}  // namespace

bool castool_available() {
  return !castool_path().empty();
}

::testing::AssertionResult ReadableByCastool(const std::string& path, bool several) {
  static bool said_missing = false, said_large = false;
  const std::string& tool = castool_path();
  if (tool.empty()) {
    note_once(said_missing,
              "castool not found (PATH, /usr/games, /usr/bin): images are not read by an "
              "independent reader; install mame-tools to have them read");
    return ::testing::AssertionSuccess();
  }
  Bytes image;
  if (!read_whole_file(path, image)) return ::testing::AssertionFailure() << "cannot read " << path;
  if (static_cast<off_t>(image.size()) > kCastoolMaxImage) {
    note_once(said_large, "castool does not read images over 1 MiB (" + path + ", " +
                              std::to_string(image.size()) + " bytes)");
    return ::testing::AssertionSuccess();
  }
  if (image.size() < 31)
    return ::testing::AssertionFailure() << path << " is too short to hold a header block";

  // A TO image starts with its leader of 0xFF, an MO one with 0x01: castool reads each
  // with its own family's reader.
  const bool to = static_cast<unsigned char>(image[0]) == 0xFF;
  const std::size_t record = to ? 14 : 20;
  // The name as the header holds it, and as the image's own name says it should be.
  std::string header_name;
  for (std::size_t i = record; i < record + 8; ++i) header_name += shown(image[i]);
  header_name += '.';
  for (std::size_t i = record + 8; i < record + 11; ++i) header_name += shown(image[i]);
  std::string leaf = path.substr(path.rfind('/') + 1);
  leaf.erase(leaf.size() - 3);  // ".k7"
  std::string base_from_name;
  for (std::size_t i = 0; i < 8; ++i) {
    char c = i < leaf.size() ? leaf[i] : ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    base_from_name += shown(c);
  }

  char wav[] = "/tmp/morvelan-castool-XXXXXX.wav";
  const int fd = ::mkstemps(wav, 4);
  if (fd < 0) return ::testing::AssertionFailure() << "mkstemps: " << std::strerror(errno);
  ::close(fd);
  const ToolRun run = run_tool({tool, "convert", to ? "to7" : "mo5", path, wav}, Millis(60000));
  ::unlink(wav);

  const auto failure = [&]() {
    return ::testing::AssertionFailure() << "castool on " << path << ": ";
  };
  if (run.status != ExitStatus::code(0)) {
    std::ostringstream status;
    PrintTo(run.status, &status);
    return failure() << status.str() << "\n" << run.out;
  }
  Bytes lower = run.out;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("warning") != Bytes::npos) return failure() << "a warning\n" << run.out;
  const std::string length = "length: " + std::to_string(image.size()) + " bytes";
  if (run.out.find(length) == Bytes::npos)
    return failure() << "it did not read all " << image.size() << " bytes\n" << run.out;
  const std::string file_mark = "file \"";
  const std::size_t first = run.out.find(file_mark);
  if (first == Bytes::npos) return failure() << "no file found\n" << run.out;
  // A tape of several programs: castool must find each header block the tape holds, and each
  // as a BASIC program; the names are the programs' own, not the tape's.
  const std::size_t header_blocks = count_header_blocks(image, to);
  if (several) {
    std::size_t found = 0;
    for (std::size_t at = first; at != Bytes::npos; at = run.out.find(file_mark, at + 1)) {
      const std::size_t end = run.out.find('"', at + file_mark.size());
      if (end == Bytes::npos || (run.out.compare(end, 11, "\" type=bas,") != 0 &&
                                 run.out.compare(end, 11, "\" type=dat,") != 0 &&
                                 run.out.compare(end, 11, "\" type=bin,") != 0))
        return failure() << "a file of no kind the machines keep\n" << run.out;
      ++found;
    }
    if (found != header_blocks)
      return failure() << "it found " << found << " programs of " << header_blocks << "\n"
                       << run.out;
    return ::testing::AssertionSuccess();
  }
  if (run.out.find(file_mark, first + 1) != Bytes::npos)
    return failure() << "more than one header block\n" << run.out;
  const std::size_t name_at = first + file_mark.size();
  const std::size_t name_end = run.out.find('"', name_at);
  const std::string name =
      run.out.substr(name_at, name_end == Bytes::npos ? Bytes::npos : name_end - name_at);
  if (name != header_name)
    return failure() << "it read the name \"" << name << "\", the header holds \"" << header_name
                     << "\"\n"
                     << run.out;
  if (name.compare(0, 8, base_from_name) != 0)
    return failure() << "the header names \"" << name << "\", the image's name gives \""
                     << base_from_name << "\"\n"
                     << run.out;
  // The kind that the header's type byte says: a BASIC program, a data file, machine code.
  const unsigned char type = static_cast<unsigned char>(image[record + 11]);
  const char* kind = type == 0x01 ? "\" type=dat," : type == 0x02 ? "\" type=bin," : "\" type=bas,";
  if (run.out.compare(name_end, 11, kind) != 0)
    return failure() << "not the kind its header says (" << kind << ")\n" << run.out;
  return ::testing::AssertionSuccess();
}

}  // namespace morvelan_test
