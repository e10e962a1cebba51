/*
 * Carries work from any thread to the one that runs the main context. That thread is known by a
 * single atomic id, set during static initialisation and again by adopt_main_thread. Queued tasks
 * are heap copies that GLib's main loop runs once.
 */
#include "platform/linux/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>
#include <utility>

namespace hourloom {
namespace {

std::atomic<std::thread::id> main_thread_id{std::this_thread::get_id()};

gboolean run_task(gpointer data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, so a task that never ran is freed too.
void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void adopt_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

void run_on_main(std::function<void()> task) {
  if (on_main_thread()) {
    task();
    return;
  }
  post_to_main(std::move(task));
}

void post_to_main(std::function<void()> task) {
  auto* owned = new std::function<void()>(std::move(task));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, owned, delete_task);
}

}  // namespace hourloom
