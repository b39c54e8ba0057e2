#include "platform/worker_thread.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "platform/system_files.h"

namespace morvelan::platform {
namespace {

// How long a side spins for the other before it sleeps: about one job's time, so that a
// steady run of jobs never sleeps, and an idle thread soon stops taking a processor.
constexpr std::chrono::microseconds kSpinTime{200};

void relax() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until `ready` holds or the spin time is over; true when it holds.
template <typename Ready>
bool spin_until(Ready ready) {
  if (ready()) return true;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      relax();
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace

WorkerThread::WorkerThread() : start_thread_(system::start_helper_thread) {}

WorkerThread::~WorkerThread() {
  if (!thread_.joinable()) return;
  wait();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  posted_wake_.notify_one();
  thread_.join();
}

bool WorkerThread::start(std::function<void()> job) {
  wait();
  if (!thread_.joinable()) {
    if (unavailable_) return false;
    try {
      thread_ = start_thread_([this] { run(); });
    } catch (const std::system_error&) {
      unavailable_ = true;  // not asked again
      return false;
    }
  }
  job_ = std::move(job);
  posted_.fetch_add(1);
  // The lock only for a thread that sleeps: it saw no job, or it is woken for this one.
  // (Both sides store, then load the other's flag, all in one order: one of them sees.)
  if (worker_sleeps_.load()) {
    { const std::lock_guard<std::mutex> lock(mutex_); }
    posted_wake_.notify_one();
  }
  return true;
}

void WorkerThread::wait() {
  const auto done = [this] { return finished_.load() == posted_.load(); };
  if (spin_until(done)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  caller_sleeps_.store(true);
  finished_wake_.wait(lock, done);
  caller_sleeps_.store(false);
}

void WorkerThread::run() {
  for (std::uint64_t taken = 0;;) {
    const auto posted = [this, taken] { return posted_.load() != taken; };
    if (!spin_until(posted)) {
      std::unique_lock<std::mutex> lock(mutex_);
      worker_sleeps_.store(true);
      posted_wake_.wait(lock, [this, &posted] { return stopping_ || posted(); });
      worker_sleeps_.store(false);
      if (!posted()) return;  // stopping, with no job left
    }
    ++taken;
    job_();
    finished_.store(taken);
    if (caller_sleeps_.load()) {
      { const std::lock_guard<std::mutex> lock(mutex_); }
      finished_wake_.notify_one();
    }
  }
}

}  // namespace morvelan::platform
