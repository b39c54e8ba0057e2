/*
 * Runs the program on a 24 by 80 pseudo-terminal: the test reads and types on the master side
 * while the child has the slave side as its terminal. The parent also keeps the slave open, so the
 * master reports no hangup when the program exits; the end is known from reaping alone, followed
 * by a last read. Typing and waiting both pump, so output keeps flowing meanwhile.
 */
#include "harness/pty_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "harness/child_launch.h"
#include "harness/program_under_test.h"

namespace morvelan_test {

PtyProcess::PtyProcess(const Workdir& dir, const RunOptions& options) : Process(options) {
  if (!native_program()) ADD_FAILURE() << "a terminal test under a wrapper: the test must skip";
  const ChildPlan plan(dir, options);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    failed_to_start("openpty");
    return;
  }
  // The kernel's usual cooked settings, with output post-processing off.
  termios settings;
  ::tcgetattr(slave_, &settings);
  // With OPOST on, the usual ONLCR setting would turn each "\n" written by the program into
  // "\r\n".
  settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave_, TCSANOW, &settings);
  ::tcgetattr(slave_, &before_);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);

  start([&] {
    ::close(master_);
    // login_tty starts a new session with the slave as controlling terminal and as descriptors 0,
    // 1 and 2, so an interrupt character typed on the master can raise SIGINT. Status 125 tells
    // this failure from the 127 used in Process::start.
    if (::login_tty(slave_) != 0) ::_exit(125);
    exec_child(plan);
  });
  set_nonblocking(master_);
}

PtyProcess::~PtyProcess() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

void PtyProcess::pump(int wait_ms) {
  if (master_ >= 0) {
    pollfd fd = {master_, POLLIN, 0};
    ::poll(&fd, 1, wait_ms);
    read_available(master_, out_);
  }
  // The program may write between the read above and its end. Those bytes are read here, because
  // waits stop once reaped_ is set.
  if (!reaped_ && reap()) read_available(master_, out_);
}

bool PtyProcess::wait_for(const Bytes& needle, std::size_t from, Millis timeout) {
  // Passing the output size noted before a keystroke as `from` skips an identical text printed
  // earlier.
  return wait_until([&] { return out_.size() >= from && out_.find(needle, from) != Bytes::npos; },
                    timeout);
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
      // The terminal's input queue is full, so output is drained while the program catches up.
      pump(5);
    }
  }
}

void PtyProcess::pump_for(Millis duration) {
  const auto until = Clock::now() + duration;
  while (!reaped_ && Clock::now() < until) pump(std::min(5, remaining_ms(until)));
}

ExitStatus PtyProcess::finish() {
  return finish_pressing("", Millis(0));
}

ExitStatus PtyProcess::finish_pressing(const Bytes& key, Millis interval) {
  // The first key is due at once; each later one is due `interval` after the previous press.
  auto next_key = Clock::now();
  wait_for_end(
      [&] {
        if (!key.empty() && Clock::now() >= next_key) {
          (void)!::write(master_, key.data(), key.size());
          next_key = Clock::now() + interval;
        }
      },
      5);
  // When the deadline kills the program, no pump follows, so its remaining output is read here.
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
  // Differences accumulate, so one failure message names every field that changed; equal fields
  // add nothing, and an empty text means success.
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

}  // namespace morvelan_test
