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
#include <cstdio>
#include <cstring>
#include <iomanip>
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
  return true;
}();

std::string hex_window(const Bytes& bytes, std::size_t at) {
  std::ostringstream os;
  const std::size_t begin = at >= 8 ? at - 8 : 0;
  const std::size_t end = std::min(bytes.size(), at + 8);
  for (std::size_t i = begin; i < end; ++i) {
    if (i == at) os << '[';
    os << std::hex << std::setw(2) << std::setfill('0')
       << static_cast<unsigned>(static_cast<unsigned char>(bytes[i]));
    if (i == at) os << ']';
    os << ' ';
  }
  if (at >= bytes.size()) os << "[end]";
  return os.str();
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    if (DIR* dir = ::opendir(path.c_str())) {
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

void set_nonblocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Everything the child needs, prepared before fork so that the child only makes system
// calls.
struct ChildPlan {
  std::string dir;
  std::vector<std::string> env_strings;
  std::vector<char*> envp;
  std::vector<char*> argv;
  mode_t umask_bits = 022;
  long long file_size_limit = -1;

  ChildPlan(const Workdir& workdir, const RunOptions& options)
      : dir(workdir.path()), umask_bits(options.umask), file_size_limit(options.file_size_limit) {
    env_strings.push_back("PATH=/usr/bin:/bin");
    env_strings.push_back("LANG=" + options.lang);
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    static char program_name[] = "morvelan";
    argv.push_back(program_name);
    argv.push_back(nullptr);
  }
};

[[noreturn]] void exec_child(const ChildPlan& plan) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::chdir(plan.dir.c_str()) != 0) ::_exit(126);
  ::umask(plan.umask_bits);
  if (plan.file_size_limit >= 0) {
    rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(plan.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(plan.file_size_limit);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  ::execve(MORVELAN_BINARY, plan.argv.data(), plan.envp.data());
  static const char message[] = "cannot run " MORVELAN_BINARY "\n";
  (void)!::write(2, message, sizeof message - 1);
  ::_exit(127);
}

ExitStatus decode(int wstatus) {
  if (WIFEXITED(wstatus)) return ExitStatus::code(WEXITSTATUS(wstatus));
  if (WIFSIGNALED(wstatus)) return ExitStatus::signal(WTERMSIG(wstatus));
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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

bool operator==(const ExitStatus& a, const ExitStatus& b) {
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
    return;
  }
  path_ = name;
}

Workdir::~Workdir() {
  if (!path_.empty()) remove_tree(path_);
}

void Workdir::write(const std::string& name, const Bytes& bytes, mode_t mode) const {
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
  return st.st_mode & 07777;
}

void Workdir::make_dir(const std::string& name, mode_t mode) const {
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

void Workdir::symlink(const std::string& target, const std::string& name) const {
  if (::symlink(target.c_str(), at(name).c_str()) != 0)
    ADD_FAILURE() << "cannot make symlink " << name << ": " << std::strerror(errno);
}

std::vector<std::string> Workdir::entries() const {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path_.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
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

// ---- PipeProcess -------------------------------------------------------------------------

PipeProcess::PipeProcess(const Workdir& dir, const RunOptions& options) {
  deadline_ = Clock::now() + options.timeout;
  ChildPlan plan(dir, options);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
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
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_fd_, out_fd_, err_fd_})
    if (fd >= 0) ::close(fd);
}

void PipeProcess::send(const Bytes& bytes) {
  pending_ += bytes;
}

void PipeProcess::close_input() {
  close_when_sent_ = true;
  pump(0);
}

void PipeProcess::pump(int wait_ms) {
  pollfd fds[3];
  int count = 0;
  if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
  if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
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
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = decode(wstatus);
    }
  }
}

bool PipeProcess::wait_until(const std::function<bool()>& done, Millis timeout) {
  const auto until = std::min(Clock::now() + timeout, deadline_);
  for (;;) {
    if (done()) return true;
    if (reaped_ && out_fd_ < 0 && err_fd_ < 0) return done();
    if (Clock::now() >= until) return done();
    pump(std::min(2, remaining_ms(until)));
  }
}

bool PipeProcess::wait_for_output(const Bytes& needle, Millis timeout) {
  return wait_until([&] { return out_.find(needle) != Bytes::npos; }, timeout);
}

void PipeProcess::kill(int sig) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

bool PipeProcess::running() {
  pump(0);
  return !reaped_;
}

ExitStatus PipeProcess::finish() {
  while (!reaped_) {
    if (Clock::now() >= deadline_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      status_ = ExitStatus{};
      ADD_FAILURE() << "the program did not end in time; output so far:\n" << out_;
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
  ChildPlan plan(dir, options);
  winsize size{};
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
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave_, TCSANOW, &settings);
  ::tcgetattr(slave_, &before_);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(master_);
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
    read_available(master_, out_);
  }
  if (!reaped_ && pid_ > 0) {
    int wstatus = 0;
    if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
      reaped_ = true;
      status_ = decode(wstatus);
      read_available(master_, out_);
    }
  }
}

bool PtyProcess::wait_for(const Bytes& needle, std::size_t from, Millis timeout) {
  const auto until = std::min(Clock::now() + timeout, deadline_);
  const auto found = [&] { return out_.size() >= from && out_.find(needle, from) != Bytes::npos; };
  for (;;) {
    if (found()) return true;
    if (reaped_ || Clock::now() >= until) {
      pump(0);
      return found();
    }
    pump(std::min(5, remaining_ms(until)));
  }
}

void PtyProcess::send(const Bytes& keys) {
  std::size_t done = 0;
  while (done < keys.size() && Clock::now() < deadline_) {
    const ssize_t n = ::write(master_, keys.data() + done, keys.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      ADD_FAILURE() << "cannot send keys: " << std::strerror(errno);
      return;
    } else {
      pump(5);
    }
  }
}

void PtyProcess::kill(int sig) {
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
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
  return finish_pressing("", Millis(0));
}

ExitStatus PtyProcess::finish_pressing(const Bytes& key, Millis interval) {
  auto next_key = Clock::now();
  while (!reaped_) {
    if (Clock::now() >= deadline_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      reaped_ = true;
      status_ = ExitStatus{};
      ADD_FAILURE() << "the program did not end in time; output so far:\n" << out_;
      break;
    }
    if (!key.empty() && Clock::now() >= next_key) {
      (void)!::write(master_, key.data(), key.size());
      next_key = Clock::now() + interval;
    }
    pump(std::min(5, remaining_ms(deadline_)));
  }
  read_available(master_, out_);
  return status_;
}

termios PtyProcess::settings_now() const {
  termios now{};
  if (::tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return now;
}

::testing::AssertionResult SameTerminalSettings(const termios& before, const termios& after) {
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
  Bytes block(16, '\x01');
  block += '\x3C';
  block += '\x5A';
  block += static_cast<char>(kind);
  block += static_cast<char>((payload.size() + 2) & 0xFF);
  block += payload;
  unsigned sum = 0;
  for (char c : payload) sum += static_cast<unsigned char>(c);
  block += static_cast<char>((256 - (sum & 0xFF)) & 0xFF);
  return block;
}

Bytes k7_header_record(const std::string& base, const std::string& ext) {
  const auto field = [](const std::string& text, std::size_t width) {
    Bytes out;
    for (std::size_t i = 0; i < width; ++i) {
      char c = i < text.size() ? text[i] : ' ';
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      out += c;
    }
    return out;
  };
  return field(base, 8) + field(ext, 3) + Bytes("\x00\xFF\xFF", 3);
}

Bytes k7_content(const Bytes& text) {
  Bytes out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (i > 0 && text[i - 1] == '\r') continue;
      out += '\r';
    } else {
      out += text[i];
    }
  }
  if (!text.empty()) {
    const char last = text.back();
    if (last != '\r' && last != '\n' && last != '\x1A') out += '\r';
  }
  return out;
}

Bytes k7_image(const std::string& base, const std::string& ext, const Bytes& content) {
  Bytes image = k7_block(0x00, k7_header_record(base, ext));
  for (std::size_t at = 0; at < content.size(); at += 254)
    image += k7_block(0x01, content.substr(at, 254));
  image += k7_block(0xFF, "");
  return image;
}

Bytes listing_bytes(const std::vector<std::string>& names) {
  Bytes out;
  for (const auto& name : names) out += name + "\r\n";
  return out;
}

}  // namespace morvelan_test
