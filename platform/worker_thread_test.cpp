/*
 * Runs real threads through the hand-over between a caller and its worker, with short sleeps that
 * outlast the spin time so that the sleeping paths are tried too. The jobs write plain variables
 * without a lock, and the tests read them only after wait() or the destructor has returned. A
 * missing thread is played by a starter that throws.
 */
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace morvelan::platform {
namespace {

TEST(WorkerThread, EachJobEndsBeforeWaitReturnsAndJobsRunInTurn) {
  WorkerThread worker;
  std::vector<int> done;
  std::thread::id where;
  for (int job = 0; job < 2000; ++job) {
    ASSERT_TRUE(worker.start([&done, &where, job] {
      where = std::this_thread::get_id();
      // Now and then the caller is long done first and sleeps in wait().
      if (job % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      done.push_back(job);
    }));
    worker.wait();
    ASSERT_EQ(done.size(), static_cast<std::size_t>(job) + 1);
    ASSERT_EQ(done.back(), job);
    ASSERT_NE(where, std::this_thread::get_id());
  }
  // A thread left idle long enough to sleep is woken by the next job.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(worker.start([&done] { done.push_back(-1); }));
  worker.wait();
  EXPECT_EQ(done.back(), -1);
  worker.wait();  // with no job: at once
}

TEST(WorkerThread, StartWaitsForTheJobBefore) {
  WorkerThread worker;
  int value = 0;
  ASSERT_TRUE(worker.start([&value] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    value = 1;
  }));
  // No wait() in between: start() itself must wait for the first job. In turn, value goes 0, 1, 1
  // * 10 + 2 = 12; the other way round it would end as 1.
  ASSERT_TRUE(worker.start([&value] { value = value * 10 + 2; }));
  worker.wait();
  EXPECT_EQ(value, 12);
}

TEST(WorkerThread, WithoutAThreadTheCallerIsToldAndNotAskedAgain) {
  int tries = 0;
  WorkerThread worker([&tries](std::function<void()>) -> std::thread {
    ++tries;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  bool ran = false;
  EXPECT_FALSE(worker.start([&ran] { ran = true; }));
  EXPECT_FALSE(worker.start([&ran] { ran = true; }));
  // A refused job is not counted as posted, so this returns at once.
  worker.wait();
  EXPECT_FALSE(ran);
  EXPECT_EQ(tries, 1);
}

TEST(WorkerThread, EndsWithAJobStillRunning) {
  // Declared outside the block so that it outlives the worker, whose destructor waits for the job
  // before it joins.
  bool ran = false;
  {
    WorkerThread worker;
    ASSERT_TRUE(worker.start([&ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ran = true;
    }));
  }
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace morvelan::platform
