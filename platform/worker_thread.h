// A thread that runs one job at a time beside its caller: the caller hands a job over, goes
// on with work of its own, then waits for the job's end. Each side spins a moment before it
// sleeps, and a side wakes the other through the lock only when that one sleeps: while both
// are busy, handing over and waiting cost a few atomic operations.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace morvelan::platform {

class WorkerThread {
 public:
  using Starter = std::function<std::thread(std::function<void()> body)>;

  // The thread comes from `start_thread` (by default one that takes no signals), with the
  // first job.
  WorkerThread();
  explicit WorkerThread(Starter start_thread) : start_thread_(std::move(start_thread)) {}
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Starts `job` on the thread. False when no thread can be had: the caller then does the
  // job itself. The job must not throw. One job at a time: wait() comes before the next.
  [[nodiscard]] bool start(std::function<void()> job);
  // Waits for the job started last to end (at once when there is none).
  void wait();

 private:
  void run();

  Starter start_thread_;
  std::mutex mutex_;
  std::condition_variable posted_wake_;
  std::condition_variable finished_wake_;
  std::function<void()> job_;
  std::atomic<std::uint64_t> posted_{0};    // jobs handed over
  std::atomic<std::uint64_t> finished_{0};  // jobs ended
  std::atomic<bool> worker_sleeps_{false};  // the thread waits on posted_wake_
  std::atomic<bool> caller_sleeps_{false};  // the caller waits on finished_wake_
  bool stopping_ = false;
  bool unavailable_ = false;  // the thread could not be started
  std::thread thread_;
};

}  // namespace morvelan::platform
