/*
 * Exercises the task runtime through spawn, JoinHandle, make_semaphore and Permit. A spawned
 * callable runs apart from the caller, and join hands back either its result or an error whose
 * text names the task id. A handle can be moved, dropped without joining, or joined from inside
 * another task; a moved-from handle keeps the id but answers a fixed error instead of reaching the
 * task. Permits come from a semaphore's acquire and go back to its pool through release or
 * destruction, at most once for each permit.
 */
#include "platform/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qv::runtime {
namespace {

using namespace std::chrono_literals;

TEST(Spawn, JoinGivesTheResultAndFinishedNeverWaits) {
  std::atomic<bool> go{false};
  // The task spins until go is set, so the is_finished check below sees a task that is certainly
  // still running; without this wait a fast task could already be done.
  auto handle = spawn([&] {
    while (!go) std::this_thread::sleep_for(1ms);
    return 42;
  });
  EXPECT_FALSE(handle.is_finished());
  go = true;
  // join waits for the task to end, so is_finished must be true once it returns.
  auto result = handle.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
  EXPECT_TRUE(handle.is_finished());
}

TEST(Spawn, TaskIdsAreDistinct) {
  auto a = spawn([] { return 1; });
  auto b = spawn([] { return 2; });
  EXPECT_NE(a.id(), b.id());
  (void)a.join();
  (void)b.join();
}

TEST(Spawn, AThrowingTaskEndsAsPanicked) {
  // The expected text quotes the exception's message with its quotes and newline escaped, so the
  // message bad "row" followed by a newline appears as "bad \"row\"\n".
  auto with_message = spawn([]() -> int { throw std::runtime_error("bad \"row\"\n"); });
  const TaskId id = with_message.id();
  auto result = with_message.join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "task " + std::to_string(id) + " panicked with message \"bad \\\"row\\\"\\n\"");

  // A thrown int is no std::exception and carries no message, so the text stops at "panicked".
  auto without_message = spawn([]() -> int { throw 7; });
  const TaskId id2 = without_message.id();
  EXPECT_EQ(without_message.join().error().text, "task " + std::to_string(id2) + " panicked");
  EXPECT_EQ(cancelled_text(9), "task 9 was cancelled");
}

TEST(Spawn, DroppedHandleLetsTheTaskFinish) {
  std::atomic<bool> done{false};
  {
    // The handle ends with this block, before the task sets done; the loop below waits up to about
    // one second (500 × 2 ms) for the task to finish anyway.
    auto dropped = spawn([&] {
      std::this_thread::sleep_for(20ms);
      done = true;
      return 0;
    });
  }
  for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(done);
}

// A handle that gave its task away, by construction or by assignment, answers for itself:
// not finished, and a join that fails at once instead of touching the task.
TEST(Spawn, AMovedFromHandleNoLongerSeesItsTask) {
  auto source = spawn([] { return 7; });
  auto replaced = spawn([] { return 0; });
  (void)replaced.join();
  const TaskId id = source.id();
  JoinHandle<int> constructed(std::move(source));
  // source moves into constructed and constructed into replaced, whose own task was already
  // joined, leaving two moved-from handles to check below.
  replaced = std::move(constructed);
  auto result = replaced.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 7);
  ASSERT_TRUE(replaced.is_finished());

  // Both moved-from handles still report the original id, and their join fails at once with a text
  // pointing to the handle that holds the task now.
  for (JoinHandle<int>* moved : {&source, &constructed}) {
    EXPECT_EQ(moved->id(), id);
    EXPECT_FALSE(moved->is_finished());
    const auto joined = moved->join();
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error().text, "task " + std::to_string(id) + " is joined through another handle");
  }
}

// Many tasks that each wait for a task of their own must all finish: waiting inside a task
// never holds back the tasks it waits for.
TEST(Spawn, NestedWaitingDoesNotDeadlock) {
  std::vector<JoinHandle<int>> outer;
  for (int i = 0; i < 64; ++i) {
    // Each of the 64 outer tasks blocks in join on its own inner task; the answers sum to (0 + … +
    // 63) + 64 = 2016 + 64 = 2080.
    outer.push_back(spawn([i] {
      auto inner = spawn([i] {
        std::this_thread::sleep_for(5ms);
        return i;
      });
      return *inner.join() + 1;
    }));
  }
  int sum = 0;
  for (auto& h : outer) sum += *h.join();
  EXPECT_EQ(sum, 64 * 63 / 2 + 64);
}

TEST(Semaphore, BoundsThePermitsOutAtOnce) {
  auto permits = make_semaphore(3);
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  std::vector<JoinHandle<int>> tasks;
  for (int i = 0; i < 12; ++i) {
    // Each permit is taken on the test thread before its spawn and moved into the task, which
    // gives it back after its 10 ms sleep.
    Permit permit = permits->acquire();
    tasks.push_back(spawn([&, permit = std::move(permit)]() mutable {
      const int now = ++inside;
      int seen = peak.load();
      // compare_exchange_weak reloads seen when it fails, so the loop ends as soon as peak is at
      // least now; peak only ever grows.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(10ms);
      --inside;
      permit.release();
      return 0;
    }));
  }
  for (auto& t : tasks) (void)t.join();
  // A peak of exactly 3 shows both the bound and that three tasks did overlap; available()
  // afterwards shows every permit came back.
  EXPECT_EQ(peak.load(), 3);
  EXPECT_EQ(permits->available(), 3U);
}

TEST(Permit, MovesAndGivesBackOnce) {
  auto permits = make_semaphore(1);
  Permit a = permits->acquire();
  EXPECT_EQ(permits->available(), 0U);
  Permit b = std::move(a);
  EXPECT_FALSE(a.held());
  EXPECT_TRUE(b.held());
  b.release();
  // A second release of the same permit does nothing, so available stays 1 rather than 2.
  b.release();
  EXPECT_EQ(permits->available(), 1U);
  { Permit c = permits->acquire(); }
  EXPECT_EQ(permits->available(), 1U);
}

}  // namespace
}  // namespace qv::runtime
