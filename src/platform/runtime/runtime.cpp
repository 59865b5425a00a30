#include "platform/runtime/runtime.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include "platform/value/text.hpp"

namespace qv::runtime {

std::string panicked_text(TaskId id) { return "task " + std::to_string(id) + " panicked"; }

std::string panicked_text(TaskId id, std::string_view message) {
  return "task " + std::to_string(id) + " panicked with message " + text::debug_quoted(message);
}

std::string cancelled_text(TaskId id) { return "task " + std::to_string(id) + " was cancelled"; }

std::string moved_text(TaskId id) { return "task " + std::to_string(id) + " is joined through another handle"; }

namespace {

// An elastic pool: a job goes to an idle worker when there is one, otherwise to a new
// worker. Workers that stay idle for a while end, so a quiet program holds no threads.
class WorkerPool {
 public:
  bool submit(std::move_only_function<void()> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ > jobs_.size() - 1) {
      lock.unlock();
      work_cv_.notify_one();
      return true;
    }
    try {
      std::thread(&WorkerPool::work, this).detach();
      return true;
    } catch (const std::system_error&) {
      jobs_.pop_back();
      return false;
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (jobs_.empty()) {
        ++idle_;
        const bool woke = work_cv_.wait_for(lock, kIdleLifetime, [&] { return !jobs_.empty(); });
        --idle_;
        if (!woke) return;
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // release what the job captured before waiting for the next one
      lock.lock();
    }
  }

  static constexpr std::chrono::seconds kIdleLifetime{10};
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::deque<std::move_only_function<void()>> jobs_;  // guarded by mutex_
  std::size_t idle_ = 0;                              // guarded by mutex_
};

WorkerPool& pool() {
  // Never destroyed: detached workers may still be running when the process exits.
  static auto* instance = new WorkerPool;
  return *instance;
}

}  // namespace

namespace detail {

TaskId next_task_id() {
  static std::atomic<TaskId> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

bool submit(std::move_only_function<void()> job) { return pool().submit(std::move(job)); }

}  // namespace detail

bool spawn_detached(std::move_only_function<void()> task) {
  return detail::submit([task = std::move(task)]() mutable {
    try {
      task();
    } catch (...) {
    }
  });
}

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void Permit::release() {
  if (auto owner = std::exchange(owner_, nullptr)) owner->give_back();
}

Permit Semaphore::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return available_ > 0; });
  --available_;
  return Permit(shared_from_this());
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

void Semaphore::give_back() {
  {
    std::lock_guard lock(mutex_);
    ++available_;
  }
  freed_.notify_one();
}

}  // namespace qv::runtime
