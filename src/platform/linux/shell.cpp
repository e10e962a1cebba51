#include "platform/linux/shell.hpp"

#include <gtk/gtk.h>
#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/application.hpp"
#include "core/app/command_line.hpp"
#include "core/tracker/clock.hpp"
#include "platform/linux/desktop_entry.hpp"
#include "platform/linux/desktop_icons.hpp"
#include "platform/linux/glib_util.hpp"
#include "platform/linux/gtk_desktop.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/make_probe.hpp"
#include "platform/linux/window_backend.hpp"

namespace hourloom {
namespace {

struct Shell {
  std::vector<std::string> args;
  GtkDesktop& desktop;
  Application& app;
  bool started = false;
};

void on_activate(GApplication* gapp, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  if (shell->started) {
    shell->app.on_second_instance();
    return;
  }
  shell->started = true;
  // The windows are not GtkApplication windows: the program lives in the tray until Quit.
  g_application_hold(gapp);
  shell->desktop.attach_display();
  if (const auto started = shell->app.start(shell->args); !started) {
    std::cerr << "Failed to setup app: " << started.error().message << std::endl;
    shell->desktop.exit(1);
  }
}

// Nothing in the program draws with the GPU: its pages are painted in
// software. Yet GDK opens the GL driver at start only to choose visuals (about
// 10 MB of private memory for as long as the program runs, most of it the
// driver's relocations), and the web engine sets up its DMA-BUF renderer,
// which only a composited page would use (about 3 MB). A user's own setting
// of either variable wins.
//
// Each time it starts a web process, the engine also opens EGL in this
// process, only to ask which GPU the page's buffers would be shared on, and
// keeps the driver loaded for good (another 10 MB). Without the DMA-BUF
// renderer no buffer is shared, so the web processes are told there is no
// such device: a path that names none, which the engine then never opens as
// one. With the renderer turned back on, the engine asks EGL as it would.
// The program starts no other programs, so these settings reach only the
// engine's own processes.
void draw_without_gl() {
  g_setenv("GDK_GL", "disable", FALSE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  if (std::string_view(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) != "0") {
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
  }
}

gboolean on_terminate(gpointer desktop) {
  static_cast<GtkDesktop*>(desktop)->exit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run_shell(int argc, char** argv) {
  // Before any window, tray or hand-over to a running instance.
  if (const auto info = desktop_info_text({argv + std::min(argc, 1), argv + argc})) {
    std::cout << *info << std::flush;
    return 0;
  }
  draw_without_gl();
  adopt_main_thread();
  choose_window_backend(session_facts_from_environment());
  g_set_prgname("hourloom");
  g_set_application_name(kProductName);

  const auto dirs = application_dirs();
  GtkDesktop desktop(embedded_assets());
  const DesktopEntryNames naming(dirs);
  const SessionLock lock;
  const std::unique_ptr<ForegroundProbe> probe = make_probe(naming, lock);
  SystemClock clock;
  DesktopIcons icons(dirs);
  Application app({desktop, *probe, clock, icons});
  desktop.set_program([&app](std::string_view command, const nlohmann::json& args) { return app.invoke(command, args); },
                      [&app](std::string_view label) { return app.on_close_requested(label); });

  GObjectPtr<GtkApplication> gtk_app(gtk_application_new(kAppIdentifier, G_APPLICATION_DEFAULT_FLAGS));
  auto* gapp = reinterpret_cast<GApplication*>(gtk_app.get());
  desktop.set_quit([gapp] { g_application_quit(gapp); });
  Shell shell{{argv + std::min(argc, 1), argv + argc}, desktop, app};
  g_signal_connect(gapp, "activate", as_gcallback(&on_activate), &shell);

  GError* raw_error = nullptr;
  if (!g_application_register(gapp, nullptr, &raw_error)) {
    GErrorPtr error(raw_error);
    std::cerr << "Failed to setup app: " << error->message << std::endl;
    return 1;
  }
  if (!g_application_get_is_remote(gapp) && g_application_get_dbus_connection(gapp) == nullptr) {
    std::cerr << "Hourloom: no session bus; a second start will not find this instance" << std::endl;
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, &on_terminate, &desktop);

  // Arguments stay with the program: GApplication would reject "--minimized".
  char* program_only[] = {argv[0], nullptr};
  const int status = g_application_run(gapp, 1, program_only);
  if (!shell.started) return status;  // a second start handed over to the running instance
  desktop.wait_for_background_commands();
  app.exit_path();
  return desktop.exit_code();
}

}  // namespace hourloom
