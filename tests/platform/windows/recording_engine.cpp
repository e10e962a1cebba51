/*
 * Stands in for the browser engine: each view writes what the host asks of it into a record, and
 * static functions call the host's event handlers as a page or a browser process would. View and
 * engine share the record, so a test can still read it after the host has destroyed the view.
 */
#include "recording_engine.hpp"

#include <utility>

namespace hourloom::win32::testing {
namespace {

class RecordingView final : public WebView {
 public:
  explicit RecordingView(std::shared_ptr<ViewRecord> record) : record_(std::move(record)) {}
  // Destroying the view marks the record; from then on live_view passes over it and the event
  // functions do nothing.
  ~RecordingView() override { record_->released = true; }
  void post_message(std::string_view json) override { record_->posted.emplace_back(json); }
  void execute_script(std::string_view script) override { record_->scripts.emplace_back(script); }
  void fit_to_parent() override {
    RECT client{};
    // Measured at the time of the call, so the record shows the area the page would have got at
    // each fit.
    GetClientRect(record_->setup.parent, &client);
    record_->bounds.push_back(client);
  }
  void set_visible(bool visible) override { record_->visible = visible; }
  void set_color_scheme(ColorScheme scheme, COLORREF background) override {
    record_->color_scheme = scheme;
    record_->background = background;
  }
  void move_focus() override { ++record_->focus_moves; }

 private:
  std::shared_ptr<ViewRecord> record_;
};

}  // namespace

Result<void> RecordingEngine::check_available() {
  if (!unavailable_.empty()) return fail(unavailable_);
  return {};
}

std::unique_ptr<WebView> RecordingEngine::create_view(const WebViewSetup& setup, WebViewEvents events) {
  auto record = std::make_shared<ViewRecord>();
  record->setup = setup;
  // Starts at the scheme from the setup; background stays empty until a theme change gives one.
  record->color_scheme = setup.color_scheme;
  record->events = std::move(events);
  views_.push_back(record);
  return std::make_unique<RecordingView>(record);
}

std::shared_ptr<ViewRecord> RecordingEngine::live_view(HWND parent) const {
  // Searched from the newest, as a window that reopened has older records too.
  for (auto view = views_.rbegin(); view != views_.rend(); ++view) {
    if ((*view)->setup.parent == parent && !(*view)->released) return *view;
  }
  return nullptr;
}

void RecordingEngine::play(ViewRecord& view, const std::string& json) {
  if (!view.released && view.events.message) view.events.message(json);
}

void RecordingEngine::ready(ViewRecord& view) {
  if (!view.released && view.events.ready) view.events.ready();
}

void RecordingEngine::renderer_failed(ViewRecord& view) {
  // The handler returns the start script for the reloaded page, which is kept for tests to
  // examine.
  if (!view.released && view.events.reloading) view.reload_scripts.push_back(view.events.reloading());
}

void RecordingEngine::browser_ended(ViewRecord& view) {
  if (!view.released && view.events.failed) view.events.failed("Microsoft Edge WebView2 ended unexpectedly.");
}

}  // namespace hourloom::win32::testing
