/*
 * Every piece of work gets its own thread and a done flag; finished threads are joined when the
 * next work starts.
 */
#include "core/app/background_tasks.hpp"

#include <algorithm>
#include <utility>

namespace hourloom {

BackgroundTasks::~BackgroundTasks() { wait_all(); }

void BackgroundTasks::run(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  std::erase_if(tasks_, [](Task& task) {
    if (!task.done->load()) return false;
    task.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), done] {
    work();
    done->store(true);
  });
  tasks_.push_back(Task{std::move(thread), std::move(done)});
}

void BackgroundTasks::wait_all() {
  // Joining happens outside the lock, so a task that itself calls run() cannot deadlock against
  // this wait.
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
  }
  for (Task& task : tasks) task.thread.join();
}

}  // namespace hourloom
