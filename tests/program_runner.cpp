/*
 * Runs the program under test as a child process and examines what it prints and leaves behind.
 * program_command chooses the program or a wrapper, ChildPlan prepares arguments and environment
 * before fork, and exec_child sets up the child and executes it. PipeProcess and PtyProcess
 * collect the output by repeated calls of pump, which also reaps the child, and one deadline set
 * at the start bounds the waits. Workdir supplies the directory and has castool read the images in
 * it. The functions at the end build the texts and image bytes that tests compare against.
 */
#include "program_runner.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef MORVELAN_BINARY
#error "MORVELAN_BINARY must name the built program"
#endif

namespace morvelan_test {

namespace {

using Clock = std::chrono::steady_clock;

// A write to the program's stdin after it has gone must not kill the test binary.
[[maybe_unused]] const bool kSigpipeIgnored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // The lambda runs during static initialisation. With the signal ignored, a write to a closed
  // pipe fails with EPIPE, which PipeProcess::pump handles. An ignored signal stays ignored across
  // execve, so exec_child has to restore the default.
  return true;
}();

// Shows the bytes around an offset in hex, from 8 before it to 7 after it, with the byte itself in
// brackets. For offset 20 that is 12 to 27, cut at the end of the data; an offset at or past the
// end shows as "[end]".
std::string hex_window(const Bytes& bytes, std::size_t at) {
  std::ostringstream os;
  const std::size_t begin = at >= 8 ? at - 8 : 0;
  const std::size_t end = std::min(bytes.size(), at + 8);
  for (std::size_t i = begin; i < end; ++i) {
    if (i == at) os << '[';
    // The cast through unsigned char keeps a byte such as 0x82 at two digits; a negative char
    // would be extended to ffffff82.
    os << std::hex << std::setw(2) << std::setfill('0')
       << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    if (i == at) os << ']';
    os << ' ';
  }
  if (at >= bytes.size()) os << "[end]";
  return os.str();
}

// Deletes depth first, because rmdir needs an empty directory. lstat makes a symbolic link count
// as a plain entry, so the link goes and its target stays. Directories are given mode 0700 first,
// since a test may have taken away the permission to list or change them.
void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
      // The names are gathered before anything is deleted, so that the removals do not disturb
      // readdir and no directory stays open during the recursion.
      std::vector<std::string> names;
      while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
      for (const auto& name : names) remove_tree(path + "/" + name);
    }
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

// read_available reads until the descriptor would block, so it relies on this flag being set.
void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A variable that is set but empty counts as unset, so an empty MORVELAN_TEST_WRAPPER means no
// wrapper.
const char* env_or_null(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Splits at runs of blanks and tabs; quotes have no special meaning. "tool  -x" gives "tool" and
// "-x", and a blank text gives no words.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The test for a regular file matters because a directory usually has execute permission too.
bool is_executable_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first executable `name` in the directories of `search`, then of `extra`; "" if none.
std::string find_executable(const std::string& name, const std::string& search,
                            const std::vector<std::string>& extra = {}) {
  // As in a shell, a name with a slash is a path and is not searched for.
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
  std::vector<std::string> dirs;
  std::string dir;
  // The added colon ends the last directory in the same way as the others. Empty parts are
  // dropped: "/a::/b" gives "/a" and "/b".
  for (const char c : search + ":") {
    if (c == ':') {
      if (!dir.empty()) dirs.push_back(dir);
      dir.clear();
    } else {
      dir += c;
    }
  }
  dirs.insert(dirs.end(), extra.begin(), extra.end());
  for (const auto& d : dirs)
    if (is_executable_file(d + "/" + name)) return d + "/" + name;
  return {};
}

// The program runs in its work directory: a name relative to the test's own directory is
// made absolute first.
std::string absolute(const std::string& name) {
  // A bare name comes back unchanged, since it stands for something to be searched for. With the
  // test in /t, "bin/x" becomes "/t/bin/x".
  if (name.empty() || name[0] == '/' || name.find('/') == std::string::npos) return name;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr) return name;
  return std::string(here) + "/" + name;
}

// What is executed: the program, or the wrapper with the program as its arguments.
struct ProgramCommand {
  std::string file;               // the path given to execve
  std::vector<std::string> argv;  // argv[0] included
  // False under a wrapper; native_program passes it on to tests that need signals, a terminal or
  // special file names.
  bool native = true;
};

const ProgramCommand& program_command() {
  // The lambda runs on the first call and its result is kept, so later changes of the environment
  // variables have no effect.
  static const ProgramCommand command = [] {
    ProgramCommand c;
    const char* program = env_or_null("MORVELAN_TEST_PROGRAM");
    std::string program_path = program != nullptr ? program : MORVELAN_BINARY;
    // A bare program name means a file in the current directory; without the "./", absolute would
    // return it unchanged and the child's chdir would lose it.
    if (program_path.find('/') == std::string::npos) program_path = "./" + program_path;
    program_path = absolute(program_path);
    const char* wrapper = env_or_null("MORVELAN_TEST_WRAPPER");
    const std::vector<std::string> words = split_words(wrapper != nullptr ? wrapper : "");
    if (words.empty()) {
      c.file = program_path;
      c.argv = {"morvelan"};
      return c;
    }
    c.native = false;
    const char* path = env_or_null("PATH");
    c.file = absolute(find_executable(words[0], path != nullptr ? path : "/usr/bin:/bin"));
    if (c.file.empty()) c.file = words[0];  // execve fails and the child says so
    c.argv = words;
    // With the wrapper text "tool -x" the child's arguments are "tool", "-x" and the program's
    // absolute path, followed by those from RunOptions.
    c.argv.push_back(program_path);
    return c;
  }();
  return command;
}

// The environment variables that a wrapper such as wine needs and that pass through to it.
// DISPLAY is never among them: no window may open.
const char* const kWrapperEnvironment[] = {
    "HOME",      "USER",        "LOGNAME",          "TMPDIR",     "XDG_RUNTIME_DIR", "WINEARCH",
    "WINEDEBUG", "WINEDLLPATH", "WINEDLLOVERRIDES", "WINELOADER", "WINEPREFIX",      "WINESERVER",
};

// Everything the child needs, prepared before fork so that the child only makes system
// calls.
struct ChildPlan {
  std::string dir;
  std::string file;
  std::string cannot_run;
  std::vector<std::string> env_strings;
  // envp and argv point into the two string vectors beside them, so those vectors must not change
  // once the pointers are taken.
  std::vector<char*> envp;
  std::vector<std::string> argv_strings;
  std::vector<char*> argv;
  mode_t umask_bits = 022;
  // A negative limit means that exec_child leaves the inherited limit as it is.
  long long file_size_limit = -1;
  long long open_files_limit = -1;

  // Builds the environment from nothing instead of copying the test's own. A native run gets PATH,
  // LANG, the entries of options.env and, if MORVELAN_TEST_COMSPEC is set, COMSPEC. A wrapper also
  // gets the listed variables that are set, and the inherited PATH if there is one.
  ChildPlan(const Workdir& workdir, const RunOptions& options)
      : dir(options.subdir.empty() ? workdir.path() : workdir.at(options.subdir)),
        umask_bits(options.umask),
        file_size_limit(options.file_size_limit),
        open_files_limit(options.open_files_limit) {
    const ProgramCommand& command = program_command();
    file = command.file;
    // The message is put together here because the child, between fork and execve, should not
    // allocate memory.
    cannot_run = "cannot run " + file + "\n";
    std::string path = "/usr/bin:/bin";
    if (!command.native) {
      if (const char* inherited = env_or_null("PATH")) path = inherited;
      for (const char* name : kWrapperEnvironment)
        if (const char* value = env_or_null(name))
          env_strings.push_back(name + ("=" + std::string(value)));
    }
    // The test's directory goes in front, so that a command looked up through PATH is found there
    // first.
    if (!options.path_front.empty()) path = options.path_front + ":" + path;
    env_strings.push_back("PATH=" + path);
    env_strings.push_back("LANG=" + options.lang);
    for (const std::string& entry : options.env) env_strings.push_back(entry);
    if (const char* comspec = env_or_null("MORVELAN_TEST_COMSPEC"))
      env_strings.push_back(std::string("COMSPEC=") + comspec);
    // Pointers are taken after the last push_back, since a growing vector moves its strings and
    // would leave earlier pointers dangling. The null pointer that follows marks the end for
    // execve.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    argv_strings = command.argv;
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
};

// Turns the forked child into the program and does not return. Failed setup ends with status 126
// and a failed execve with 127, after a message on standard error. Descriptors 0 to 2 must already
// be in place, because those from 3 to 1023 are closed here.
[[noreturn]] void exec_child(const ChildPlan& plan) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Handlers and ignored signals go back to their defaults, so the program does not inherit the
  // ignored SIGPIPE. The calls for SIGKILL and SIGSTOP fail, which does no harm as those cannot be
  // changed.
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(plan.dir.c_str()) != 0) ::_exit(126);
  ::umask(plan.umask_bits);
  if (plan.file_size_limit >= 0) {
    rlimit limit;
    // Setting the hard limit along with the soft one keeps an unprivileged program from raising it
    // again.
    limit.rlim_cur = static_cast<rlim_t>(plan.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(plan.file_size_limit);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  if (plan.open_files_limit >= 0) {
    rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(plan.open_files_limit);
    limit.rlim_max = static_cast<rlim_t>(plan.open_files_limit);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  ::execve(plan.file.c_str(), plan.argv.data(), plan.envp.data());
  (void)!::write(2, plan.cannot_run.data(), plan.cannot_run.size());
  ::_exit(127);
}

ExitStatus decode(int wstatus) {
  if (WIFEXITED(wstatus)) return ExitStatus::code(WEXITSTATUS(wstatus));
  if (WIFSIGNALED(wstatus)) return ExitStatus::signal(WTERMSIG(wstatus));
  // Neither an exit nor a death by signal: the result is the same default status that give_up
  // stores.
  return ExitStatus{};
}

// Reads what is there without waiting; false at end of file or on an error.
bool read_available(int fd, Bytes& into) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // An interrupted read is repeated; EAGAIN means that everything available has been taken and
    // the descriptor is still open.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// The result is never negative, because poll takes a negative time as waiting without end. Part of
// a millisecond is cut off, so 0.4 ms gives 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool native_program() {
  return program_command().native;
}

bool operator==(const ExitStatus& a, const ExitStatus& b) {
  // Two timeouts are equal whatever their values, since value has a meaning just for an exit code
  // or a signal number.
  return a.kind == b.kind && (a.kind == ExitStatus::Kind::timed_out || a.value == b.value);
}

void PrintTo(const ExitStatus& status, std::ostream* os) {
  switch (status.kind) {
    case ExitStatus::Kind::exited:
      *os << "exit code " << status.value;
      break;
    case ExitStatus::Kind::signaled:
      *os << "killed by signal " << status.value << " (" << strsignal(status.value) << ")";
      break;
    case ExitStatus::Kind::timed_out:
      *os << "timed out (killed by the test)";
      break;
  }
}

// ---- Workdir -----------------------------------------------------------------------------

Workdir::Workdir() {
  char name[] = "/tmp/morvelan-test-XXXXXX";
  if (::mkdtemp(name) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    // With path_ left empty, the destructor returns early and does not touch the disk.
    return;
  }
  path_ = name;
}

Workdir::~Workdir() {
  if (path_.empty()) return;
  check_images();
  remove_tree(path_);
}

void Workdir::write(const std::string& name, const Bytes& bytes, mode_t mode) const {
  if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".k7") == 0) {
    // A second write of the same image drops the first record, so that check_images compares with
    // the latest bytes alone.
    own_images_.erase(std::remove_if(own_images_.begin(), own_images_.end(),
                                     [&](const auto& own) { return own.first == name; }),
                      own_images_.end());
    own_images_.emplace_back(name, bytes);
  }
  // The requested mode is applied by fchmod after the data is written; passing it to open would
  // subject it to the umask.
  const int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << name << ": " << std::strerror(errno);
    return;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << name << ": " << std::strerror(errno);
      break;
    }
    // A write may take fewer bytes than asked for, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

Bytes Workdir::read(const std::string& name) const {
  const int fd = ::open(at(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    return {};
  }
  Bytes bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool Workdir::exists(const std::string& name) const {
  struct stat st;
  return ::lstat(at(name).c_str(), &st) == 0;
}

bool Workdir::is_regular(const std::string& name) const {
  struct stat st;
  return ::lstat(at(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Workdir::is_symlink(const std::string& name) const {
  struct stat st;
  return ::lstat(at(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

mode_t Workdir::mode(const std::string& name) const {
  struct stat st;
  if (::lstat(at(name).c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << name << ": " << std::strerror(errno);
    return 0;
  }
  // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
  return st.st_mode & 07777;
}

void Workdir::make_dir(const std::string& name, mode_t mode) const {
  // Created private and then given the exact mode, which mkdir would have reduced by the umask.
  if (::mkdir(at(name).c_str(), 0700) != 0) {
    ADD_FAILURE() << "cannot make directory " << name << ": " << std::strerror(errno);
    return;
  }
  ::chmod(at(name).c_str(), mode);
}

void Workdir::set_mode(const std::string& name, mode_t mode) const {
  if (::chmod(at(name).c_str(), mode) != 0)
    ADD_FAILURE() << "cannot chmod " << name << ": " << std::strerror(errno);
}

namespace {

// The entries of a directory other than "." and "..", sorted by raw bytes, so that nothing
// depends on the order in which the file system returns them.
std::vector<std::string> sorted_entries(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void Workdir::symlink(const std::string& target, const std::string& name) const {
  if (::symlink(target.c_str(), at(name).c_str()) != 0)
    ADD_FAILURE() << "cannot make symlink " << name << ": " << std::strerror(errno);
}

std::vector<std::string> Workdir::entries() const {
  return sorted_entries(path_);
}

std::vector<std::string> Workdir::temp_files() const {
  std::vector<std::string> found;
  for (const auto& name : entries())
    if (name.compare(0, 10, ".morvelan-") == 0) found.push_back(name);
  return found;
}

std::vector<std::string> Workdir::images() const {
  std::vector<std::string> found;
  for (const auto& name : entries())
    if (name.size() >= 3 && name.compare(name.size() - 3, 3, ".k7") == 0) found.push_back(name);
  return found;
}

std::vector<std::string> Workdir::entries_of(const std::string& subdir) const {
  return sorted_entries(at(subdir));
}

namespace {

bool read_whole_file(const std::string& path, Bytes& bytes) {
  // O_NOFOLLOW makes a symbolic link fail to open, so bytes are not taken from a file elsewhere.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The regular "*.k7" files under `dir`, as paths relative to `root`.
void find_images(const std::string& root, const std::string& rel, std::vector<std::string>& found) {
  // An empty rel stands for the root itself. In the subdirectory "sub" the entry "a.k7" is
  // recorded as "sub/a.k7", the form in which write records names. lstat keeps links from being
  // followed, so a link to a parent directory cannot cause endless recursion.
  for (const auto& name : sorted_entries(rel.empty() ? root : root + "/" + rel)) {
    const std::string child = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (::lstat((root + "/" + child).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      find_images(root, child, found);
    else if (S_ISREG(st.st_mode) && name.size() >= 3 &&
             name.compare(name.size() - 3, 3, ".k7") == 0)
      found.push_back(child);
  }
}

}  // namespace

void Workdir::check_images() {
  if (path_.empty()) return;
  std::vector<std::string> found;
  find_images(path_, "", found);
  for (const auto& name : found) {
    const std::string path = at(name);
    // A write-only image, as a test may leave one, is made readable for the check.
    struct stat st;
    // The mode read here is used twice: to add read permission for the owner and, after the check,
    // to put back what was there.
    if (::stat(path.c_str(), &st) != 0) continue;
    const bool unreadable = ::access(path.c_str(), R_OK) != 0;
    if (unreadable) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR);
    Bytes bytes;
    // The tests run from cheap to costly: name, size, then the content. An image that the program
    // wrote over the test's own differs in its bytes and is checked by castool like the others.
    const bool own = std::any_of(own_images_.begin(), own_images_.end(), [&](const auto& o) {
      return o.first == name && static_cast<off_t>(o.second.size()) == st.st_size &&
             read_whole_file(path, bytes) && bytes == o.second;
    });
    if (!own) {
      EXPECT_TRUE(ReadableByCastool(path)) << "image " << name;
    }
    if (unreadable) ::chmod(path.c_str(), st.st_mode & 07777);
  }
}

// ---- castool -----------------------------------------------------------------------------

namespace {

// castool writes some 360 bytes of sound for every byte of the image and takes about 7 s a
// megabyte: larger images are left to the byte comparisons.
constexpr off_t kCastoolMaxImage = 1 << 20;

// The flag belongs to the caller, one for each kind of note, while the one mutex guards them all.
// Later calls with the same flag print nothing.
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
  // execve wants writable char pointers, so they point into copies that last until the child has
  // been forked.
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
  // The parent's write end has just been closed; while it was open, reading could not reach end of
  // file.
  if (pid < 0) {
    ::close(out[0]);
    run.out = "fork failed";
    return run;
  }
  set_nonblocking(out[0]);
  const auto deadline = Clock::now() + timeout;
  bool open = true;
  while (open && Clock::now() < deadline) {
    // The wait is at most 100 ms at a time, after which the deadline is looked at again.
    pollfd fd = {out[0], POLLIN, 0};
    ::poll(&fd, 1, std::min(100, remaining_ms(deadline)));
    open = read_available(out[0], run.out);
  }
  ::close(out[0]);
  int wstatus = 0;
  // The output was still open when the deadline passed, so the tool is taken as hung.
  if (open) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    run.status = ExitStatus{};
    return run;
  }
  ::waitpid(pid, &wstatus, 0);
  run.status = decode(wstatus);
  return run;
}

}  // namespace

bool castool_available() {
  return !castool_path().empty();
}

::testing::AssertionResult ReadableByCastool(const std::string& path) {
  // The flags are static so that the two notes appear once in a test run and not once for each
  // image.
  static bool said_missing = false, said_large = false;
  const std::string& tool = castool_path();
  if (tool.empty()) {
    note_once(said_missing,
              "castool not found (PATH, /usr/games, /usr/bin): images are not read by an "
              "independent reader; install mame-tools to have them read");
    // A missing castool passes the check, so the tests can run on a machine without it; the note
    // tells the reader that nothing was verified.
    return ::testing::AssertionSuccess();
  }
  Bytes image;
  if (!read_whole_file(path, image)) return ::testing::AssertionFailure() << "cannot read " << path;
  if (static_cast<off_t>(image.size()) > kCastoolMaxImage) {
    note_once(said_large, "castool does not read images over 1 MiB (" + path + ", " +
                              std::to_string(image.size()) + " bytes)");
    return ::testing::AssertionSuccess();
  }
  // k7_block puts 20 bytes before the payload: 16 of 0x01, two fixed bytes, the kind and the
  // length. The name then takes offsets 20 to 27 and the extension 28 to 30, so 31 bytes are
  // needed.
  if (image.size() < 31)
    return ::testing::AssertionFailure() << path << " is too short to hold a header block";

  // The name as the header holds it, and as the image's own name says it should be.
  std::string header_name;
  for (std::size_t i = 20; i < 28; ++i) header_name += shown(image[i]);
  header_name += '.';
  for (std::size_t i = 28; i < 31; ++i) header_name += shown(image[i]);
  std::string leaf = path.substr(path.rfind('/') + 1);
  // Relies on the path ending in ".k7", which holds for the paths that check_images passes.
  leaf.erase(leaf.size() - 3);  // ".k7"
  std::string base_from_name;
  // Pads or cuts the name to 8 characters and raises ASCII letters, as the header does: "ab"
  // becomes "AB" and six spaces, "longfilename" becomes "LONGFILE".
  for (std::size_t i = 0; i < 8; ++i) {
    char c = i < leaf.size() ? leaf[i] : ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    base_from_name += shown(c);
  }

  // The 4 given to mkstemps is the length of the ".wav" suffix, which has to stay behind the
  // replaced X characters. The file is closed at once because just its unique name is needed for
  // castool's output.
  char wav[] = "/tmp/morvelan-castool-XXXXXX.wav";
  const int fd = ::mkstemps(wav, 4);
  if (fd < 0) return ::testing::AssertionFailure() << "mkstemps: " << std::strerror(errno);
  ::close(fd);
  const ToolRun run = run_tool({tool, "convert", "mo5", path, wav}, Millis(60000));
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
  // The text is lowered so that "Warning" is found in any spelling. tolower needs the value of an
  // unsigned char; a negative one is undefined.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("warning") != Bytes::npos) return failure() << "a warning\n" << run.out;
  // The reported length must be that of the whole file, which shows up an image that castool
  // stopped reading early.
  const std::string length = "length: " + std::to_string(image.size()) + " bytes";
  if (run.out.find(length) == Bytes::npos)
    return failure() << "it did not read all " << image.size() << " bytes\n" << run.out;
  const std::string file_mark = "file \"";
  const std::size_t first = run.out.find(file_mark);
  if (first == Bytes::npos) return failure() << "no file found\n" << run.out;
  // A second mark after the first means that the image holds another header, and a single program
  // has one.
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
  // Compares the first 8 characters, leaving out the dot and the extension, with the name derived
  // from the path.
  if (name.compare(0, 8, base_from_name) != 0)
    return failure() << "the header names \"" << name << "\", the image's name gives \""
                     << base_from_name << "\"\n"
                     << run.out;
  // The 11 characters are the closing quote, a space and "type=bas" with its comma, so the
  // comparison starts at the quote itself.
  if (run.out.compare(name_end, 11, "\" type=bas,") != 0)
    return failure() << "not a BASIC program\n" << run.out;
  return ::testing::AssertionSuccess();
}

// ---- PipeProcess -------------------------------------------------------------------------

PipeProcess::PipeProcess(const Workdir& dir, const RunOptions& options) {
  // The deadline counts from here and covers the whole life of the program, not the single waits.
  deadline_ = Clock::now() + options.timeout;
  ChildPlan plan(dir, options);
  int in[2], out[2], err[2];
  // The ends are close-on-exec so that another child started meanwhile does not hold them open.
  // dup2 clears that flag on descriptors 0 to 2 of this child.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    // Marking a child that was never started as reaped keeps finish, kill and the destructor from
    // waiting for it or signalling it.
    reaped_ = true;
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    exec_child(plan);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed the child's ends above, so that end of file on the outputs depends on
  // the child's side alone.
  in_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    reaped_ = true;
  }
  set_nonblocking(in_fd_);
  set_nonblocking(out_fd_);
  set_nonblocking(err_fd_);
}

PipeProcess::~PipeProcess() {
  // The test of pid_ matters: after a failed fork it is -1, and kill with -1 would signal every
  // process the user may reach.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_})
    if (fd >= 0) ::close(fd);
}

// Only queues the bytes; pump writes them as the pipe takes them, so a long input cannot block the
// test while the program waits to write.
void PipeProcess::send(const Bytes& bytes) {
  pending_ += bytes;
}

void PipeProcess::close_input() {
  // The pipe is closed by pump once the queue is empty, so input sent earlier still arrives before
  // end of file. Bytes sent after the close would be lost.
  close_when_sent_ = true;
  pump(0);
}

// Performs one step of the exchange: waits up to wait_ms for something to happen, takes the
// output, writes queued input and looks whether the child has ended. The waiting methods are loops
// around it.
void PipeProcess::pump(int wait_ms) {
  pollfd fds[3];
  int count = 0;
  if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
  // Standard input is watched just while something is queued. An idle pipe is nearly always
  // writable, so poll would return at once and the loop would spin.
  if (in_fd_ >= 0 && !pending_.empty()) fds[count++] = {in_fd_, POLLOUT, 0};
  ::poll(fds, static_cast<nfds_t>(count), wait_ms);
  if (out_fd_ >= 0 && !read_available(out_fd_, out_)) {
    ::close(out_fd_);
    out_fd_ = -1;
  }
  if (err_fd_ >= 0 && !read_available(err_fd_, err_)) {
    ::close(err_fd_);
    err_fd_ = -1;
  }
  while (in_fd_ >= 0 && !pending_.empty()) {
    const ssize_t n = ::write(in_fd_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The pipe is full; the rest stays queued for the next call, after the program has read some.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    pending_.clear();  // the program closed its stdin
    ::close(in_fd_);
    in_fd_ = -1;
  }
  if (in_fd_ >= 0 && pending_.empty() && close_when_sent_) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
  if (!reaped_ && pid_ > 0) {
    int wstatus = 0;
    // WNOHANG makes waitpid return 0 while the child runs. The output was read before this point,
    // so bytes written just before the end may still be in the pipes; finish reads on for them.
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = decode(wstatus);
    }
  }
}

bool PipeProcess::wait_until(const std::function<bool()>& done, Millis timeout) {
  // The caller's timeout can shorten the wait but cannot take it past the deadline of the run.
  const auto until = std::min(Clock::now() + timeout, deadline_);
  for (;;) {
    if (done()) return true;
    // The program is gone and both outputs are closed, so its output can no longer change. The
    // condition is asked one last time, since its final actions may have fulfilled it.
    if (reaped_ && out_fd_ < 0 && err_fd_ < 0) return done();
    if (Clock::now() >= until) return done();
    // Steps are at most 2 ms because the condition may concern the disk, where a change does not
    // wake poll.
    pump(std::min(2, remaining_ms(until)));
  }
}

bool PipeProcess::wait_for_output(const Bytes& needle, Millis timeout) {
  // The search covers the output from its beginning, so text that was printed before the call
  // matches at once.
  return wait_until([&] { return out_.find(needle) != Bytes::npos; }, timeout);
}

void PipeProcess::kill(int sig) {
  if (!native_program()) ADD_FAILURE() << "a signal would reach the wrapper: the test must skip";
  // Once the child is reaped its process number may be given to another process, so no signal is
  // sent then.
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

bool PipeProcess::running() {
  // One pump without waiting brings reaped_ up to date before it is read.
  pump(0);
  return !reaped_;
}

namespace {

// Kills a program that has not ended in time, so that the test fails instead of hanging.
void give_up(pid_t pid, const Bytes& out, bool& reaped, ExitStatus& status) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The child is already waited for, so the destructor must not kill or wait for that number
  // again.
  reaped = true;
  status = ExitStatus{};
  ADD_FAILURE() << "the program did not end in time; output so far:\n" << out;
}

}  // namespace

ExitStatus PipeProcess::finish() {
  // Pumping goes on until the child is reaped, since a program with much to print would otherwise
  // block on a full pipe and not end.
  while (!reaped_) {
    if (Clock::now() >= deadline_) {
      give_up(pid_, out_, reaped_, status_);
      break;
    }
    pump(std::min(10, remaining_ms(deadline_)));
  }
  // Whatever the program wrote is in the pipes now; a process it left behind must not keep
  // the test waiting.
  const auto grace = Clock::now() + Millis(500);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < grace) pump(10);
  return status_;
}

PipeRun run_piped(const Workdir& dir, const Bytes& input, const RunOptions& options) {
  PipeProcess process(dir, options);
  // The whole input is queued and its end marked before the first wait. The output is copied after
  // finish, which has drained the pipes by then.
  process.send(input);
  process.close_input();
  PipeRun run;
  run.status = process.finish();
  run.out = process.out();
  run.err = process.err();
  return run;
}

// ---- PtyProcess --------------------------------------------------------------------------

PtyProcess::PtyProcess(const Workdir& dir, const RunOptions& options) {
  deadline_ = Clock::now() + options.timeout;
  if (!native_program()) ADD_FAILURE() << "a terminal test under a wrapper: the test must skip";
  ChildPlan plan(dir, options);
  winsize size{};
  // A fixed size keeps the program's output independent of the terminal in which the tests run.
  size.ws_row = 24;
  size.ws_col = 80;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    reaped_ = true;
    return;
  }
  // The kernel's usual cooked settings, with output post-processing off.
  termios settings;
  ::tcgetattr(slave_, &settings);
  // With output processing on, the terminal would turn "\n" into "\r\n" and out_ would not hold
  // the bytes the program wrote. before_ is read back after this change, so the later comparison
  // starts from these settings.
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave_, TCSANOW, &settings);
  ::tcgetattr(slave_, &before_);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(master_);
    // login_tty starts a new session, makes the slave its controlling terminal and puts it on
    // descriptors 0 to 2, as exec_child expects. Status 125 tells this failure from the 126 and
    // 127 of exec_child.
    if (::login_tty(slave_) != 0) ::_exit(125);
    exec_child(plan);
  }
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    reaped_ = true;
  }
  set_nonblocking(master_);
}

PtyProcess::~PtyProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtyProcess::pump(int wait_ms) {
  if (master_ >= 0) {
    pollfd fd = {master_, POLLIN, 0};
    ::poll(&fd, 1, wait_ms);
    // The result is not used: the test keeps slave_ open, so the end of the program shows in
    // waitpid and not as end of file on the master.
    read_available(master_, out_);
  }
  if (!reaped_ && pid_ > 0) {
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = decode(wstatus);
      // Takes what the program wrote between the read above and its end.
      read_available(master_, out_);
    }
  }
}

bool PtyProcess::wait_for(const Bytes& needle, std::size_t from, Millis timeout) {
  const auto until = std::min(Clock::now() + timeout, deadline_);
  // The offset lets a test skip text that is already there: with the length of the opening text as
  // from, an echoed "ab" is looked for after the question alone.
  const auto found = [&] { return out_.size() >= from && out_.find(needle, from) != Bytes::npos; };
  for (;;) {
    if (found()) return true;
    if (reaped_ || Clock::now() >= until) {
      // A last pump and a last search catch output that arrived as the program ended or the time
      // ran out.
      pump(0);
      return found();
    }
    pump(std::min(5, remaining_ms(until)));
  }
}

void PtyProcess::send(const Bytes& keys) {
  std::size_t done = 0;
  while (done < keys.size() && Clock::now() < deadline_) {
    // Keys go to the terminal at once, unlike PipeProcess::send, which leaves the writing to pump.
    const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "cannot send keys: " << std::strerror(errno);
      return;
    } else {
      // The terminal's input queue has no room; reading the output gives the program a chance to
      // go on and take keys.
      pump(5);
    }
  }
}

void PtyProcess::kill(int sig) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

bool PtyProcess::wait_until(const std::function<bool()>& done, Millis timeout) {
  const auto until = std::min(Clock::now() + timeout, deadline_);
  for (;;) {
    if (done()) return true;
    // The program's end is enough to stop here, without waiting for a closed output as PipeProcess
    // does.
    if (reaped_ || Clock::now() >= until) {
      pump(0);
      return done();
    }
    pump(std::min(2, remaining_ms(until)));
  }
}

bool PtyProcess::running() {
  pump(0);
  return !reaped_;
}

void PtyProcess::pump_for(Millis duration) {
  const auto until = Clock::now() + duration;
  while (!reaped_ && Clock::now() < until) pump(std::min(5, remaining_ms(until)));
}

ExitStatus PtyProcess::finish() {
  // An empty key means that nothing is typed while waiting.
  return finish_pressing("", Millis(0));
}

// Types the key at once and again after each interval until the program ends, so that one
// discarded before the program waits for it is followed by another. A program still running at the
// deadline is killed and reported.
ExitStatus PtyProcess::finish_pressing(const Bytes& key, Millis interval) {
  auto next_key = Clock::now();
  while (!reaped_) {
    if (Clock::now() >= deadline_) {
      give_up(pid_, out_, reaped_, status_);
      break;
    }
    if (!key.empty() && Clock::now() >= next_key) {
      (void)!::write(master_, key.data(), key.size());
      next_key = Clock::now() + interval;
    }
    pump(std::min(5, remaining_ms(deadline_)));
  }
  // Empties the terminal before the status is returned, so that out() is complete for the caller.
  read_available(master_, out_);
  return status_;
}

termios PtyProcess::settings_now() const {
  termios now{};
  // Reads the settings through the slave end, which the test holds open, so they can still be read
  // after the program has ended.
  if (::tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return now;
}

::testing::AssertionResult SameTerminalSettings(const termios& before, const termios& after) {
  // Compares the four flag words and four of the control characters, and names those that differ
  // with both values in hex. Line speeds and the other control characters are not looked at.
  std::ostringstream diff;
  const auto field = [&diff](const char* name, unsigned long a, unsigned long b) {
    if (a != b) diff << name << " was 0x" << std::hex << a << ", now 0x" << b << std::dec << "; ";
  };
  field("c_iflag", before.c_iflag, after.c_iflag);
  field("c_oflag", before.c_oflag, after.c_oflag);
  field("c_cflag", before.c_cflag, after.c_cflag);
  field("c_lflag", before.c_lflag, after.c_lflag);
  field("VMIN", before.c_cc[VMIN], after.c_cc[VMIN]);
  field("VTIME", before.c_cc[VTIME], after.c_cc[VTIME]);
  field("VINTR", before.c_cc[VINTR], after.c_cc[VINTR]);
  field("VERASE", before.c_cc[VERASE], after.c_cc[VERASE]);
  if (diff.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "terminal not restored: " << diff.str();
}

::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Stops at the first difference or at the end of the shorter text: for "abc" against "abcd" the
  // offset is 3, and the actual side shows "[end]".
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "sizes " << actual.size() << " (actual) vs " << expected.size()
         << " (expected), first difference at offset " << at
         << "\n  actual:   " << hex_window(actual, at)
         << "\n  expected: " << hex_window(expected, at);
}

// ---- What the program prints --------------------------------------------------------------

namespace {

Bytes e_acute(Charset charset) {
  // utf8 gives two bytes; the other charsets get the single byte that the letter has in code page
  // 437.
  return charset == Charset::utf8 ? "\xc3\xa9" : "\x82";
}
Bytes a_grave(Charset charset) {
  return charset == Charset::utf8 ? "\xc3\xa0" : "\x85";
}

}  // namespace

const char kRedo[] = "\r\nRedo from start\r\n";
const char kHitAnyKey[] = "\r\nHit any key to return to system";

Bytes prompt(Charset charset) {
  return "Fichier(s) " + a_grave(charset) + " convertir (jokers autoris" + e_acute(charset) +
         "s) ? ";
}

// Ends with the prompt, so a test adds just what follows the question.
Bytes transcript_start(Charset charset) {
  return "\r\nMorvelan - Conversion fichiers texte en fichiers k7\r\n"
         "           Version 0.1.0 - d" +
         e_acute(charset) + "cembre 2026\r\n\r\n" + prompt(charset);
}

Bytes not_found(Charset charset) {
  return "Fichier non trouv" + e_acute(charset) + "\r\n";
}

Bytes failure_report(const std::string& message, const std::string& where) {
  return "\r\n" + message + " in module MORVELAN at address " + where + "\r\n";
}

// ---- Reference cassette images ----------------------------------------------------------

Bytes k7_block(unsigned kind, const Bytes& payload) {
  // A block is 21 bytes longer than its payload: 16 of 0x01, two fixed bytes, the kind, the length
  // and the checksum. The 14-byte header record gives 35 bytes.
  Bytes block(16, '\x01');
  block += '\x3C';
  block += '\x5A';
  block += static_cast<char>(kind);
  // The length byte is the payload size plus 2, modulo 256: 14 bytes give 0x10, an empty payload
  // gives 2 and the full 254 bytes give 0.
  block += static_cast<char>((payload.size() + 2) & 0xFF);
  block += payload;
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  // Payload and checksum add up to 0 modulo 256. For "A" and a carriage return the sum is 0x41 +
  // 0x0D = 0x4E, so the byte is 0xB2; the outer mask turns 256 into 0 when the sum is already a
  // multiple.
  block += static_cast<char>((256 - (sum & 0xFF)) & 0xFF);
  return block;
}

Bytes k7_header_record(const std::string& base, const std::string& ext) {
  // Pads with spaces or cuts to the width, and raises just the letters a to z whatever the locale.
  // "a" and "bas" give "A", seven spaces and "BAS".
  const auto field = [](const std::string& text, std::size_t width) {
    Bytes out;
    for (std::size_t i = 0; i < width; ++i) {
      char c = i < text.size() ? text[i] : ' ';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += c;
    }
    return out;
  };
  // The length 3 is given because the literal starts with a zero byte, at which a plain conversion
  // would stop and yield nothing.
  return field(base, 8) + field(ext, 3) + Bytes("\x00\xFF\xFF", 3);
}

// Turns line ends into single carriage returns and ends the last line if it is open: "A\r\nB\nC"
// becomes "A\rB\rC\r".
Bytes k7_content(const Bytes& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      // The carriage return before this line feed has been copied already, so the pair yields one.
      if (i > 0 && text[i - 1] == '\r') continue;
      out += '\r';
    } else {
      out += text[i];
    }
  }
  // back() on an empty text is undefined, and an empty text stays empty.
  if (!text.empty()) {
    const char last = text.back();
    // A text ending in byte 0x1A gets no carriage return after it.
    if (last != '\r' && last != '\n' && last != '\x1A') out += '\r';
  }
  return out;
}

Bytes k7_image(const std::string& base, const std::string& ext, const Bytes& content) {
  Bytes image = k7_block(0x00, k7_header_record(base, ext));
  // Data goes into blocks of at most 254 bytes: 300 bytes make payloads of 254 and 46, and empty
  // content makes none. The text "10 REM\r\n" has 7 bytes of content, so its image takes 35 + 28 +
  // 21 = 84 bytes.
  for (std::size_t at = 0; at < content.size(); at += 254)
    image += k7_block(0x01, content.substr(at, 254));
  // The closing block has no payload, so its length byte is 2 and its checksum 0.
  image += k7_block(0xFF, "");
  return image;
}

// The names keep the order given, so the caller must pass them as the program lists them. The last
// line ends in "\r\n" too, and no names give an empty text.
Bytes listing_bytes(const std::vector<std::string>& names) {
  Bytes out;
  for (const auto& name : names) out += name + "\r\n";
  return out;
}

}  // namespace morvelan_test
