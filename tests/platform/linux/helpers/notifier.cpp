// The desktop's notifications on whatever session bus the environment names,
// for a test that owns that bus and the notification server on it. Prints
// "ready" once registered; each line on standard input sends the away
// question's notification and prints "sent"; each click or action that comes
// back prints "clicked:" and the action's id. Ends when standard input closes.

#include <gio/gio.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "platform/linux/gtk_desktop.hpp"
#include "platform/linux/main_thread.hpp"

namespace {

struct Notifier {
  hourloom::GtkDesktop& desktop;
  GMainLoop* loop;
};

gboolean on_input(gint fd, GIOCondition, gpointer data) {
  auto* notifier = static_cast<Notifier*>(data);
  char buffer[256];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) {
    g_main_loop_quit(notifier->loop);
    return G_SOURCE_REMOVE;
  }
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] != '\n') continue;
    notifier->desktop.notify("Hourloom", "You were away 10:05\u201310:47. What were you doing?",
                             {{"meeting", "Meeting"}, {"call", "Call"}, {"break", "Break"}, {"dismiss", "Don't count it"}});
    std::cout << "sent" << std::endl;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  hourloom::adopt_main_thread();
  GApplication* app = g_application_new("org.hourloom.NotifierTest", G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    std::cerr << "cannot register: " << error->message << "\n";
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  {
    hourloom::GtkDesktop desktop({});
    desktop.set_notification_handler([](std::string_view id) { std::cout << "clicked:" << id << std::endl; });
    Notifier notifier{desktop, loop};
    g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &notifier);
    std::cout << "ready" << std::endl;
    g_main_loop_run(loop);
  }
  g_main_loop_unref(loop);
  g_object_unref(app);
  return 0;
}
