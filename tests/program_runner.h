// Runs the built morvelan as a black box for the whole-program tests.
//
// Each test gets a fresh temporary directory (Workdir) and runs the program there with a
// fully controlled environment, either through pipes (PipeProcess, run_piped) or on a
// pseudo-terminal (PtyProcess). Every wait has a timeout, after which the program is killed,
// so that a hung program fails its test instead of hanging the suite.
//
// The file also holds a deliberately plain builder of the cassette images that the program
// is expected to write, so that the tests compare exact bytes, and a second, independent
// reader of every image the program writes: castool (Debian's mame-tools), when installed.
//
// The program run is MORVELAN_BINARY unless the environment names another one in
// MORVELAN_TEST_PROGRAM; MORVELAN_TEST_WRAPPER (words split on blanks, e.g. "wine") is put
// in front of it. Under a wrapper the tests that need POSIX behaviour of the program itself
// (a pseudo-terminal, signals, file modes, links, resource limits) skip.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace morvelan_test {

using Bytes = std::string;
using Millis = std::chrono::milliseconds;

// How the program ended.
struct ExitStatus {
  enum class Kind { exited, signaled, timed_out };
  Kind kind = Kind::timed_out;
  int value = 0;  // the exit code or the signal number

  static ExitStatus code(int c) { return {Kind::exited, c}; }
  static ExitStatus signal(int s) { return {Kind::signaled, s}; }
};
bool operator==(const ExitStatus& a, const ExitStatus& b);
inline bool operator!=(const ExitStatus& a, const ExitStatus& b) {
  return !(a == b);
}
void PrintTo(const ExitStatus& status, std::ostream* os);

// Whether the program runs as it is, with no wrapper in front of it.
bool native_program();

// Skips the current test when the program runs under a wrapper; `why` names the POSIX
// behaviour that the test needs.
#define MORVELAN_NATIVE_ONLY(why)          \
  if (::morvelan_test::native_program()) { \
  } else                                   \
    GTEST_SKIP() << "needs the native program (" << why << ")"

// A fresh directory under /tmp, removed with everything in it (write permission restored
// first) when the object goes. Before that, every image the program left in it (any
// regular "*.k7" file at any depth that the test did not write itself) is read by castool.
class Workdir {
 public:
  Workdir();
  ~Workdir();
  Workdir(const Workdir&) = delete;
  Workdir& operator=(const Workdir&) = delete;

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  // Writes exactly `bytes`, then sets exactly `mode` (whatever the umask).
  void write(const std::string& name, const Bytes& bytes, mode_t mode = 0644) const;
  // The file's bytes; a missing file is a test failure and gives "".
  Bytes read(const std::string& name) const;
  bool exists(const std::string& name) const;  // lstat: a dangling symlink exists
  bool is_regular(const std::string& name) const;
  bool is_symlink(const std::string& name) const;
  mode_t mode(const std::string& name) const;  // permission bits only
  void make_dir(const std::string& name, mode_t mode = 0755) const;
  void set_mode(const std::string& name, mode_t mode) const;
  void symlink(const std::string& target, const std::string& name) const;
  // Entries other than "." and "..", sorted by raw bytes.
  std::vector<std::string> entries() const;
  // Entries whose name starts with ".morvelan-" (the program's temporary images).
  std::vector<std::string> temp_files() const;
  // Entries whose name ends with ".k7", sorted by raw bytes.
  std::vector<std::string> images() const;
  // Entries of a directory inside this one, sorted by raw bytes.
  std::vector<std::string> entries_of(const std::string& subdir) const;

  // Has castool read every image the program left here (see ReadableByCastool). Called by
  // the destructor; call it earlier when the images will be gone by then (a file system
  // mounted for the test).
  void check_images();

 private:
  std::string path_;
  // The "*.k7" files that the test wrote itself, as it wrote them: not the program's.
  mutable std::vector<std::pair<std::string, Bytes>> own_images_;
};

// Runs castool on the image at `path` (its name ends in ".k7"): castool must print no
// warning, one file name, the one in the image's header, whose base part is the image's
// own name cut to 8 characters and upper-cased, and a BASIC type. Succeeds with a note on
// stderr, printed once, when castool is not installed or the image is too large for it to
// read in reasonable time.
::testing::AssertionResult ReadableByCastool(const std::string& path);
// Whether castool was found (on PATH, in /usr/games or in /usr/bin).
bool castool_available();

struct RunOptions {
  std::string lang = "C";
  mode_t umask = 022;
  long long file_size_limit = -1;   // RLIMIT_FSIZE in bytes; negative: no limit
  long long open_files_limit = -1;  // RLIMIT_NOFILE; negative: no limit
  Millis timeout{8000};             // for the whole run
  std::string subdir;               // where the program runs, inside the Workdir ("": itself)
  std::string path_front;           // a directory searched first in the program's PATH
  std::vector<std::string> args;    // the arguments after the program's name
  std::vector<std::string> env;     // more "NAME=VALUE" entries of its environment
};

// The program with stdin a pipe and stdout, stderr captured separately.
class PipeProcess {
 public:
  PipeProcess(const Workdir& dir, const RunOptions& options = {});
  ~PipeProcess();
  PipeProcess(const PipeProcess&) = delete;
  PipeProcess& operator=(const PipeProcess&) = delete;

  // Queues bytes for stdin; they are written while the other calls wait.
  void send(const Bytes& bytes);
  // Closes stdin once everything queued has been written.
  void close_input();
  // Pumps the pipes until `done` holds or the timeout runs out; says whether it holds.
  bool wait_until(const std::function<bool()>& done, Millis timeout = Millis(5000));
  bool wait_for_output(const Bytes& needle, Millis timeout = Millis(5000));
  void kill(int sig);
  // Waits for the end of the program (killing it when the run's timeout has passed).
  ExitStatus finish();
  bool running();

  const Bytes& out() const { return out_; }
  const Bytes& err() const { return err_; }

 private:
  void pump(int wait_ms);

  pid_t pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  Bytes pending_;
  bool close_when_sent_ = false;
  Bytes out_, err_;
  bool reaped_ = false;
  ExitStatus status_;
  std::chrono::steady_clock::time_point deadline_;
};

struct PipeRun {
  Bytes out, err;
  ExitStatus status;
};

// Feeds `input` then closes stdin, and collects everything until the program ends.
PipeRun run_piped(const Workdir& dir, const Bytes& input, const RunOptions& options = {});

// The program with a pseudo-terminal on stdin, stdout and stderr. The terminal starts in
// the usual cooked mode, with output post-processing off so that the bytes arrive exactly
// as written. The test keeps the terminal's slave side open so that its settings can be
// read after the program has ended.
class PtyProcess {
 public:
  PtyProcess(const Workdir& dir, const RunOptions& options = {});
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Waits until `needle` appears in the output at or after `from`.
  bool wait_for(const Bytes& needle, std::size_t from = 0, Millis timeout = Millis(5000));
  void send(const Bytes& keys);
  void kill(int sig);
  bool running();
  // Pumps the output for `duration` (or until the program ends).
  void pump_for(Millis duration);
  // Pumps the output until `done` holds or the timeout runs out; says whether it holds.
  bool wait_until(const std::function<bool()>& done, Millis timeout = Millis(5000));
  // Waits for the end of the program (killing it when the run's timeout has passed).
  ExitStatus finish();
  // Sends `key` every `interval` until the program ends.
  ExitStatus finish_pressing(const Bytes& key, Millis interval = Millis(200));

  const Bytes& out() const { return out_; }
  // The terminal's settings as the program found them, and as they are now.
  const termios& settings_before() const { return before_; }
  termios settings_now() const;

 private:
  void pump(int wait_ms);

  pid_t pid_ = -1;
  int master_ = -1, slave_ = -1;
  termios before_{};
  Bytes out_;
  bool reaped_ = false;
  ExitStatus status_;
  std::chrono::steady_clock::time_point deadline_;
};

// Compares the settings that matter for a restored terminal.
::testing::AssertionResult SameTerminalSettings(const termios& before, const termios& after);

// Exact byte comparison that names the first difference (for images too long to print).
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected);

// ---- What the program prints --------------------------------------------------------------

enum class Charset { cp437, utf8 };

// The credit lines and the question with its "? ".
Bytes transcript_start(Charset charset = Charset::cp437);
Bytes prompt(Charset charset = Charset::cp437);  // question + "? "
extern const char kRedo[];                       // "\r\nRedo from start\r\n"
Bytes not_found(Charset charset = Charset::cp437);
// "\r\n" + message + " in module MORVELAN at address " + where + "\r\n"
Bytes failure_report(const std::string& message, const std::string& where);
extern const char kHitAnyKey[];  // "\r\nHit any key to return to system"

// ---- Reference cassette images ----------------------------------------------------------

// Leader, sync mark, kind, length, payload, checksum.
Bytes k7_block(unsigned kind, const Bytes& payload);
// The 14-byte header record of a file of that base name and extension.
Bytes k7_header_record(const std::string& base, const std::string& ext);
// The content that a text file becomes (line ends turned into CR, one CR appended when the
// text ends with no line end and no 0x1A).
Bytes k7_content(const Bytes& text);
// A whole image holding `content` as it is.
Bytes k7_image(const std::string& base, const std::string& ext, const Bytes& content);
inline Bytes k7_image_of_text(const std::string& base, const std::string& ext, const Bytes& text) {
  return k7_image(base, ext, k7_content(text));
}

// The names joined as dir.tmp holds them (each followed by CR LF).
Bytes listing_bytes(const std::vector<std::string>& names);

}  // namespace morvelan_test
