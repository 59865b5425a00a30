#pragma once
// The task runtime the commands and batch tasks run on. Every spawned task gets a worker
// thread at once: an idle worker is reused, otherwise a new one is started. A task may
// therefore block (on the network, a file, a permit or a join) without ever starving
// another task, so no number of commands running at once can deadlock the runtime.
// All functions are safe to call from any thread.

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace qv::runtime {

using TaskId = std::uint64_t;

// Why a task gave no result: "task {id} panicked", "task {id} panicked with message \"...\""
// or "task {id} was cancelled"; or why a handle has none to give: "task {id} is joined
// through another handle".
struct TaskFailure {
  std::string text;
};

[[nodiscard]] std::string panicked_text(TaskId id);
[[nodiscard]] std::string panicked_text(TaskId id, std::string_view message);
[[nodiscard]] std::string cancelled_text(TaskId id);
[[nodiscard]] std::string moved_text(TaskId id);

namespace detail {
TaskId next_task_id();
// Hands the job to a worker; false when no worker could be started.
bool submit(std::move_only_function<void()> job);

template <class T>
struct TaskState {
  std::mutex mutex;
  std::condition_variable finished_cv;
  std::optional<std::expected<T, TaskFailure>> outcome;  // guarded by mutex

  void finish(std::expected<T, TaskFailure> result) {
    {
      std::lock_guard lock(mutex);
      outcome.emplace(std::move(result));
    }
    finished_cv.notify_all();
  }
};
}  // namespace detail

// The owner's view of a spawned task. Dropping a handle detaches the task: it runs on and
// its result is released unread. Move-only; a moved-from handle keeps its id but no longer
// sees the task: it never reports it finished, and joining it fails at once (moved_text).
template <class T>
class JoinHandle {
 public:
  JoinHandle(TaskId id, std::shared_ptr<detail::TaskState<T>> state) : id_(id), state_(std::move(state)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;
  JoinHandle(const JoinHandle&) = delete;
  JoinHandle& operator=(const JoinHandle&) = delete;

  [[nodiscard]] TaskId id() const { return id_; }

  // Whether the task has ended; never waits.
  [[nodiscard]] bool is_finished() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->outcome.has_value();
  }

  // Waits for the task to end and takes its result. Call at most once.
  [[nodiscard]] std::expected<T, TaskFailure> join() {
    if (!state_) return std::unexpected(TaskFailure{moved_text(id_)});
    std::unique_lock lock(state_->mutex);
    state_->finished_cv.wait(lock, [&] { return state_->outcome.has_value(); });
    return std::move(*state_->outcome);
  }

 private:
  TaskId id_;
  std::shared_ptr<detail::TaskState<T>> state_;
};

// Runs `task` on a worker. A task that throws ends as "panicked"; a task that could not be
// started (no thread available) ends as "cancelled".
template <class F>
[[nodiscard]] JoinHandle<std::invoke_result_t<F&>> spawn(F task) {
  using T = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<T>, "use spawn_detached for tasks without a result");
  const TaskId id = detail::next_task_id();
  auto state = std::make_shared<detail::TaskState<T>>();
  auto job = [id, state, task = std::move(task)]() mutable {
    try {
      state->finish(task());
    } catch (const std::exception& e) {
      state->finish(std::unexpected(TaskFailure{panicked_text(id, e.what())}));
    } catch (...) {
      state->finish(std::unexpected(TaskFailure{panicked_text(id)}));
    }
  };
  if (!detail::submit(std::move(job))) state->finish(std::unexpected(TaskFailure{cancelled_text(id)}));
  return JoinHandle<T>(id, std::move(state));
}

// Runs `task` on a worker with nobody waiting for it. Returns false when it could not be
// started. An exception escaping the task is swallowed: a detached task answers for itself.
bool spawn_detached(std::move_only_function<void()> task);

class Semaphore;

// One unit of a Semaphore, given back when released or destroyed. Move-only; empty after
// a move or a release.
class Permit {
 public:
  Permit() = default;
  Permit(Permit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }

  void release();
  [[nodiscard]] bool held() const { return owner_ != nullptr; }

 private:
  friend class Semaphore;
  explicit Permit(std::shared_ptr<Semaphore> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<Semaphore> owner_;  // keeps the semaphore alive while the permit is out
};

// A counting semaphore whose permits are owned objects that can move to another task.
// Make it with make_semaphore; it lives as long as any of its permits.
class Semaphore : public std::enable_shared_from_this<Semaphore> {
 public:
  explicit Semaphore(std::size_t permits) : available_(permits) {}

  // Waits until a permit is free and takes it.
  [[nodiscard]] Permit acquire();
  [[nodiscard]] std::size_t available() const;

 private:
  friend class Permit;
  void give_back();

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t available_;  // guarded by mutex_
};

[[nodiscard]] inline std::shared_ptr<Semaphore> make_semaphore(std::size_t permits) {
  return std::make_shared<Semaphore>(permits);
}

}  // namespace qv::runtime
