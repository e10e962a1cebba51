#include "core/tracker/thread_name.hpp"

#include <pthread.h>

#include <cerrno>

namespace hourloom {

// Linux keeps at most 15 bytes of a thread's name and refuses longer ones.
void name_thread(std::thread& thread, std::string_view name) {
  const std::string whole(name);
  if (pthread_setname_np(thread.native_handle(), whole.c_str()) == ERANGE) {
    pthread_setname_np(thread.native_handle(), whole.substr(0, 15).c_str());
  }
}

std::string thread_name(std::thread& thread) {
  char name[64] = {};
  if (pthread_getname_np(thread.native_handle(), name, sizeof name) != 0) return {};
  return name;
}

}  // namespace hourloom
