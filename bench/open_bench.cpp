// How long the dashboard takes to open from the tray, on the real GTK desktop
// and WebKitGTK with a year of heavy use, against a bare window of ours that
// loads the same page with its answers already in hand. See bench/README.md.
//
// Runs on a display and a session bus of its own:
//   tests/platform/linux/run_in_session.sh build/default/bench/open_bench [ROUNDS [HIDDEN_MS]]
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/application.hpp"
#include "core/app/page_assets.hpp"
#include "core/storage/database.hpp"
#include "core/storage/settings.hpp"
#include "core/tracker/clock.hpp"
#include "headless/demo_data.hpp"
#include "headless/scripted_probe.hpp"
#include "platform/linux/gtk_desktop.hpp"
#include "platform/linux/main_thread.hpp"
#include "platform/linux/status_notifier.hpp"
#include "process_tree.hpp"
#include "session_bus.hpp"

namespace {

using namespace hourloom;
using nlohmann::json;
using nlohmann::ordered_json;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Short, so that a cold opening need not wait a minute; longer than a warm
// opening's window stays hidden, so that it always finds its page.
constexpr auto kReleaseAfter = 2s;

double ms_between(Steady::time_point from, Steady::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct NoIcons final : IconSource {
  std::vector<std::uint8_t> icon_png_for_path(const std::string&) override { return {}; }
};

// One command of the page during an opening: when it reached the host and
// when its answer was ready, in ms since the opening began.
struct Stamp {
  std::string command;
  double arrived = 0;
  double answered = 0;
};

struct Opening {
  Steady::time_point began;
  std::int64_t began_epoch_us = 0;  // the page's clock is the wall clock
  // In the page, ms since the opening began: the frame script could run (the
  // page's thread was free), its frame began, and that frame was done.
  double script_ran = 0, frame_began = 0, frame_done = 0;
  std::vector<Stamp> stamps;
  bool summary = false;  // the dashboard's two reads of today, answered
  bool totals = false;
  bool frame_asked = false;
  std::optional<double> painted;
  std::optional<double> first_frame;  // a kept page: its first frame once shown, before it reads anything again
  // A kept page: when GTK first drew the web view once shown, and whether
  // that drawing was the frame the window showed before it was hidden.
  std::optional<double> first_drawn;
  bool first_drawn_kept = false;
};

// What the web view draws now (the engine's last frame, or its background), as pixels.
std::vector<unsigned char> drawing_of(GtkWidget* widget) {
  const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<unsigned char> pixels(data, data + static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * static_cast<std::size_t>(height));
  cairo_surface_destroy(surface);
  return pixels;
}

// Runs the main context, blocking for events, until `done` holds or the deadline passes.
template <class Done>
bool run_until(Done done, std::chrono::milliseconds deadline) {
  const auto until = Steady::now() + deadline;
  while (!done()) {
    if (Steady::now() >= until) return false;
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(200), true);
  }
  return true;
}

class Harness {
 public:
  // A warm opening's window stays hidden for `hidden` before it is opened again.
  explicit Harness(std::chrono::milliseconds hidden)
      : hidden_(hidden), desktop_{embedded_assets(), std::max<std::chrono::milliseconds>(kReleaseAfter, hidden + kReleaseAfter)} {
    desktop_.set_program([this](std::string_view command, const json& args) { return answer(command, args); },
                         [this](std::string_view label) { return app_.on_close_requested(label); });
    desktop_.attach_display();
  }
  ~Harness() { app_.exit_path(); }

  void start() {
    const auto dir = desktop_.data_dir();
    if (!dir) throw std::runtime_error(dir.error().message);
    {
      auto db = open_database(*dir);
      if (!db) throw std::runtime_error(db.error().message);
      const std::int64_t now = SystemClock().now_ms();
      const auto started = Steady::now();
      const auto stats = testing::generate_demo_data(*db, {.last_day = testing::local_day_of(now), .days = 365,
                                                           .sessions_per_day = testing::kHeavySessionsPerDay,
                                                           .applications = 150, .seed = 1, .not_after_ms = now});
      if (!stats) throw std::runtime_error(stats.error().message);
      std::printf("demo data: %lld sessions over 365 days up to now, %.1f s\n",
                  static_cast<long long>(stats->sessions_added), ms_between(started, Steady::now()) / 1000);
      if (!set_setting(*db, setting_keys::kTrackingConsented, "1") || !set_setting(*db, setting_keys::kWidgetEnabled, "0"))
        throw std::runtime_error("cannot store the settings");
    }
    // The tracker stays off: the data must not change between openings.
    if (auto started = app_.start({kMinimizedArgument}, false); !started) throw std::runtime_error(started.error().message);
    if (!run_until([&] { return desktop_.tray() != nullptr && open_item().has_value(); }, 20s))
      throw std::runtime_error("the tray did not appear");
  }

  // Asks the tray's menu for "Open Hourloom", as a click does, and waits for the dashboard's frame.
  Opening open_from_tray() {
    return measure([&] {
      g_dbus_connection_call(bus_, desktop_.tray()->bus_name().c_str(), kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", *item_, "clicked", g_variant_new_int32(0), 0u), nullptr,
                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr, nullptr);
    });
  }

  // The floor: the same window shown directly, every command answered from what the program said before.
  Opening open_bare() {
    replay_ = true;
    Opening opening = measure([&] { (void)desktop_.show_window("main"); });
    replay_ = false;
    return opening;
  }

  void hide() {
    if (WebKitWebView* shown = view()) last_shown_ = drawing_of(GTK_WIDGET(shown));
    (void)desktop_.hide_window("main");
    // At least long enough for the page to learn it is hidden.
    run_until([] { return false; }, hidden_);
  }

  // Hidden for longer than the delay: the page and the web engine are gone.
  void wait_for_release() {
    hide();
    if (!run_until([&] { return view() == nullptr && testing::web_engine_processes(getpid()) == 0; }, 30s))
      throw std::runtime_error("the page was not released");
  }

  int replay_misses() const { return misses_; }

 private:
  template <class Begin>
  Opening measure(Begin begin) {
    current_ = Opening{};
    current_.began = Steady::now();
    current_.began_epoch_us = g_get_real_time();
    // A kept page: its frames stop while hidden, so the next one is the first the window shows.
    const bool kept_before = view() != nullptr;
    if (WebKitWebView* kept = view()) {
      webkit_web_view_call_async_javascript_function(
          kept, "await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return 1;", -1, nullptr, nullptr,
          nullptr, nullptr,
          [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* h = static_cast<Harness*>(data);
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(reinterpret_cast<WebKitWebView*>(source), result, nullptr))
              g_object_unref(value);
            h->current_.first_frame = ms_between(h->current_.began, Steady::now());
          },
          this);
    }
    gulong drawn = 0;
    if (WebKitWebView* kept = view()) {
      drawn = g_signal_connect_after(kept, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer data) -> gboolean {
                                       auto* h = static_cast<Harness*>(data);
                                       if (h->current_.first_drawn) return FALSE;
                                       h->current_.first_drawn = ms_between(h->current_.began, Steady::now());
                                       h->current_.first_drawn_kept = drawing_of(widget) == h->last_shown_;
                                       return FALSE;
                                     }),
                                     this);
    }
    WebKitWebView* drawn_view = view();
    begin();
    if (!run_until([&] { return current_.painted.has_value() && (current_.first_frame || !kept_before); }, 30s))
      throw std::runtime_error("the dashboard was not drawn");
    if (drawn != 0 && view() == drawn_view) g_signal_handler_disconnect(drawn_view, drawn);
    // Whatever the page asks for after its first frame (icons, projects) is answered before the next opening.
    run_until([] { return false; }, 500ms);
    return current_;
  }

  Result<ordered_json> answer(std::string_view command, const json& args) {
    Stamp stamp{std::string(command), ms_between(current_.began, Steady::now()), 0};
    const std::string key = stamp.command + args.dump();
    Result<ordered_json> result = ordered_json(nullptr);
    if (const auto held = answers_.find(key); replay_ && held != answers_.end()) {
      result = held->second;
    } else {
      if (replay_) ++misses_;
      result = app_.invoke(command, args);
      answers_.insert_or_assign(key, result);
    }
    stamp.answered = ms_between(current_.began, Steady::now());
    current_.stamps.push_back(stamp);
    current_.summary |= command == "day_summary";
    current_.totals |= command == "range_totals";
    if (current_.summary && current_.totals && !current_.frame_asked) {
      current_.frame_asked = true;
      // After this answer has gone out: the page renders in the promise's continuation,
      // then the frame after that is the one that shows today's data.
      g_idle_add_full(G_PRIORITY_DEFAULT, &Harness::ask_for_frame, this, nullptr);
    }
    return result;
  }

  static gboolean ask_for_frame(gpointer self) {
    auto* harness = static_cast<Harness*>(self);
    WebKitWebView* view = harness->view();
    if (view == nullptr) return G_SOURCE_REMOVE;
    webkit_web_view_call_async_javascript_function(
        view,
        "const now = () => performance.timeOrigin + performance.now(); const ran = now(); let began = 0;"
        "await new Promise((r) => requestAnimationFrame(() => { began = now(); setTimeout(r, 0); }));"
        "return [ran, began, now()];",
        -1, nullptr, nullptr,
        nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* h = static_cast<Harness*>(data);
          Opening& o = h->current_;
          o.painted = ms_between(o.began, Steady::now());
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(reinterpret_cast<WebKitWebView*>(source), result, nullptr);
          if (value == nullptr) return;
          gchar* text = jsc_value_to_json(value, 0);
          const json stamps = json::parse(text == nullptr ? "null" : text, nullptr, false);
          g_free(text);
          g_object_unref(value);
          if (!stamps.is_array() || stamps.size() != 3) return;
          const auto since = [&](const json& epoch_ms) { return epoch_ms.get<double>() - static_cast<double>(o.began_epoch_us) / 1000; };
          o.script_ran = since(stamps[0]);
          o.frame_began = since(stamps[1]);
          o.frame_done = since(stamps[2]);
        },
        harness);
    return G_SOURCE_REMOVE;
  }

  WebKitWebView* view() {
    WebWindow* window = desktop_.find_window("main");
    return window == nullptr ? nullptr : window->web_view();
  }

  std::optional<std::int32_t> open_item() {
    for (const auto& entry : testing::menu_layout(desktop_.tray()->bus_name(), kTrayMenuPath)) {
      if (entry.label == "Open Hourloom") return item_ = entry.id;
    }
    return std::nullopt;
  }

  testing::ScriptedProbe probe_;
  SystemClock clock_;
  NoIcons icons_;
  std::chrono::milliseconds hidden_;
  GtkDesktop desktop_;
  Application app_{{desktop_, probe_, clock_, icons_}};
  GDBusConnection* bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  std::optional<std::int32_t> item_;
  std::map<std::string, Result<ordered_json>> answers_;
  bool replay_ = false;
  int misses_ = 0;
  std::vector<unsigned char> last_shown_;
  Opening current_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_case(const char* name, const std::vector<Opening>& openings) {
  std::vector<double> painted;
  for (const auto& o : openings) painted.push_back(*o.painted);
  const auto [low, high] = std::minmax_element(painted.begin(), painted.end());
  std::printf("%-26s %3zu openings  median %7.1f ms  min %7.1f  max %7.1f\n", name, openings.size(), median(painted),
              *low, *high);
  std::vector<double> first;
  for (const auto& o : openings)
    if (o.first_frame) first.push_back(*o.first_frame);
  if (!first.empty()) std::printf("%-26s first frame shown (the kept data): median %.1f ms\n", "", median(first));
  std::vector<double> drawn;
  int kept = 0;
  for (const auto& o : openings) {
    if (o.first_drawn) drawn.push_back(*o.first_drawn);
    kept += o.first_drawn_kept ? 1 : 0;
  }
  if (!drawn.empty())
    std::printf("%-26s window first drawn: median %.1f ms, the frame it showed before in %d of %zu\n", "", median(drawn), kept,
                drawn.size());
}

// Where an opening's time goes: each command's arrival and answer (medians, in the order of the first opening).
void print_timeline(const char* name, const std::vector<Opening>& openings) {
  std::printf("\n%s, ms since the opening began (median):\n", name);
  std::vector<std::string> order;
  for (const auto& stamp : openings.front().stamps)
    if (std::find(order.begin(), order.end(), stamp.command) == order.end()) order.push_back(stamp.command);
  for (const auto& command : order) {
    std::vector<double> arrived, answered;
    for (const auto& o : openings) {
      for (const auto& stamp : o.stamps) {
        if (stamp.command != command) continue;
        arrived.push_back(stamp.arrived);
        answered.push_back(stamp.answered);
        break;  // its first call in this opening
      }
    }
    std::printf("  %-22s asked %7.1f  answered %7.1f  (host %.2f ms)\n", command.c_str(), median(arrived), median(answered),
                median(answered) - median(arrived));
  }
  std::vector<double> painted;
  for (const auto& o : openings) painted.push_back(*o.painted);
  std::vector<double> ran, began, done;
  for (const auto& o : openings) {
    ran.push_back(o.script_ran);
    began.push_back(o.frame_began);
    done.push_back(o.frame_done);
  }
  std::printf("  %-22s %7.1f\n", "page free after render", median(ran));
  std::printf("  %-22s %7.1f\n", "its next frame began", median(began));
  std::printf("  %-22s %7.1f\n", "that frame done", median(done));
  std::printf("  %-22s %7.1f\n", "dashboard drawn (host)", median(painted));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::chrono::milliseconds hidden(argc > 2 ? std::max(300, std::atoi(argv[2])) : 300);
  adopt_main_thread();
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "open_bench: no display; run it through tests/platform/linux/run_in_session.sh\n");
    return 1;
  }
  try {
    Harness harness(hidden);
    harness.start();
    // The very first opening also starts the web engine's first process in this program.
    std::vector<Opening> first{harness.open_from_tray()};
    std::vector<Opening> cold, warm, bare_cold, bare_warm;
    for (int round = 0; round < rounds; ++round) {
      harness.hide();
      warm.push_back(harness.open_from_tray());
      harness.wait_for_release();
      cold.push_back(harness.open_from_tray());
      harness.wait_for_release();
      bare_cold.push_back(harness.open_bare());
      harness.hide();
      bare_warm.push_back(harness.open_bare());
      harness.wait_for_release();
      harness.open_from_tray();  // back to a kept page for the next warm opening
    }
    std::printf("\nfrom the request to the frame that shows today's data:\n");
    print_case("first open", first);
    print_case("cold (page released)", cold);
    print_case("warm (page kept)", warm);
    print_case("bare window, cold", bare_cold);
    print_case("bare window, warm", bare_warm);
    std::vector<double> c, b;
    for (const auto& o : cold) c.push_back(*o.painted);
    for (const auto& o : bare_cold) b.push_back(*o.painted);
    std::vector<double> w;
    for (const auto& o : warm) w.push_back(*o.painted);
    std::printf("\ncold against the bare window: ratio %.2f (goal at most 1.3)\n", median(c) / median(b));
    std::printf("warm: %.1f ms (goal at most 33 ms)\n", median(w));
    if (harness.replay_misses() > 0) std::printf("the bare window asked %d commands it had no answer for\n", harness.replay_misses());
    print_timeline("cold", cold);
    print_timeline("bare window, cold", bare_cold);
    print_timeline("warm", warm);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "open_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
