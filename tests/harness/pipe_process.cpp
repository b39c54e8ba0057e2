/*
 * Runs the program on three pipes from a single thread. Sending only queues bytes; pump writes the
 * queue, collects both outputs and reaps the child, and every wait works by calling pump
 * repeatedly. Because reading and writing share that loop, a program that fills its output pipe
 * while input is still queued does not deadlock with the test.
 */
#include "harness/pipe_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "harness/child_launch.h"

namespace morvelan_test {
namespace {

// A write to the program's stdin after it has gone must not kill the test binary.
[[maybe_unused]] const bool kSigpipeIgnored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

}  // namespace

PipeProcess::PipeProcess(const Workdir& dir, const RunOptions& options) : Process(options) {
  const ChildPlan plan(dir, options);
  int in[2], out[2], err[2];
  // The dup2 copies on 0, 1 and 2 survive the exec, while these originals close. Otherwise the
  // child would hold the write end of its own stdin and never see it end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    failed_to_start("pipe");
    return;
  }
  start([&] {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    exec_child(plan);
  });
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The child's ends are closed in the parent by now; a write end kept here would stop stdout or
  // stderr from ever reaching its end.
  in_fd_ = in[1];
  out_fd_ = out[0];
  err_fd_ = err[0];
  set_nonblocking(in_fd_);
  set_nonblocking(out_fd_);
  set_nonblocking(err_fd_);
}

PipeProcess::~PipeProcess() {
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
  // Polled only when bytes are queued, since an idle pipe is writable and would make poll return
  // at once, turning the waits into busy loops.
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
  // A write may take only part of the queue. What was taken is erased, and a full pipe leaves the
  // rest for the next pump.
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
  reap();
}

bool PipeProcess::wait_for_output(const Bytes& needle, Millis timeout) {
  // Searches everything received since the start, so text that was already printed matches
  // immediately.
  return wait_until([&] { return out_.find(needle) != Bytes::npos; }, timeout);
}

ExitStatus PipeProcess::finish() {
  wait_for_end(nullptr, 10);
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

}  // namespace morvelan_test
