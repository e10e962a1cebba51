#include "platform/linux/wayland_idle.hpp"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"

namespace hourloom {
namespace {

constexpr auto kReconnectPause = std::chrono::seconds(5);

}  // namespace

struct WaylandIdle::Connection {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  ext_idle_notifier_v1* notifier = nullptr;
  org_kde_kwin_idle* kde_idle = nullptr;
  ext_idle_notification_v1* notification = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout = nullptr;
  std::optional<std::chrono::steady_clock::time_point> idle_since;

  ~Connection() {
    if (notification != nullptr) ext_idle_notification_v1_destroy(notification);
    if (kde_timeout != nullptr) org_kde_kwin_idle_timeout_release(kde_timeout);
    if (notifier != nullptr) ext_idle_notifier_v1_destroy(notifier);
    if (kde_idle != nullptr) org_kde_kwin_idle_destroy(kde_idle);
    if (seat != nullptr) wl_seat_destroy(seat);
    if (registry != nullptr) wl_registry_destroy(registry);
    if (display != nullptr) wl_display_disconnect(display);
  }

  void idled() { idle_since = std::chrono::steady_clock::now(); }
  void resumed() { idle_since.reset(); }

  static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat == nullptr) {
      self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && self->notifier == nullptr) {
      self->notifier = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
    } else if (std::strcmp(interface, org_kde_kwin_idle_interface.name) == 0 && self->kde_idle == nullptr) {
      self->kde_idle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
    (void)version;
  }
  static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

  static void on_idled(void* data, ext_idle_notification_v1*) { static_cast<Connection*>(data)->idled(); }
  static void on_resumed(void* data, ext_idle_notification_v1*) { static_cast<Connection*>(data)->resumed(); }
  static void on_kde_idle(void* data, org_kde_kwin_idle_timeout*) { static_cast<Connection*>(data)->idled(); }
  static void on_kde_resumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<Connection*>(data)->resumed(); }

  static constexpr wl_registry_listener kRegistry{on_global, on_global_remove};
  static constexpr ext_idle_notification_v1_listener kNotification{on_idled, on_resumed};
  static constexpr org_kde_kwin_idle_timeout_listener kKdeTimeout{on_kde_idle, on_kde_resumed};

  bool open() {
    display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, this);
    if (wl_display_roundtrip(display) < 0 || seat == nullptr) return false;
    if (notifier != nullptr) {
      notification = ext_idle_notifier_v1_get_idle_notification(notifier, kStepMs, seat);
      ext_idle_notification_v1_add_listener(notification, &kNotification, this);
    } else if (kde_idle != nullptr) {
      kde_timeout = org_kde_kwin_idle_get_idle_timeout(kde_idle, seat, kStepMs);
      org_kde_kwin_idle_timeout_add_listener(kde_timeout, &kKdeTimeout, this);
    }
    return wl_display_flush(display) >= 0;
  }

  // Takes whatever the compositor has sent, without waiting for more.
  bool pump() {
    while (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return false;
    }
    wl_display_flush(display);
    pollfd ready{wl_display_get_fd(display), POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
      if (wl_display_read_events(display) < 0) return false;
    } else {
      wl_display_cancel_read(display);
    }
    return wl_display_dispatch_pending(display) >= 0 && wl_display_get_error(display) == 0;
  }
};

WaylandIdle::WaylandIdle() = default;
WaylandIdle::~WaylandIdle() = default;

bool WaylandIdle::available() const {
  return connection_ && (connection_->notification != nullptr || connection_->kde_timeout != nullptr);
}

std::uint32_t WaylandIdle::idle_milliseconds() {
  const auto now = std::chrono::steady_clock::now();
  if (!connection_) {
    if (now < retry_at_) return 0;
    auto opened = std::make_unique<Connection>();
    if (!opened->open()) {
      retry_at_ = now + kReconnectPause;
      return 0;
    }
    connection_ = std::move(opened);
  }
  if (!connection_->pump()) {
    connection_.reset();
    retry_at_ = now + kReconnectPause;
    return 0;
  }
  if (!connection_->idle_since) return 0;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - *connection_->idle_since).count();
  return static_cast<std::uint32_t>(std::min<std::int64_t>(kStepMs + since, 0xffffffffLL));
}

}  // namespace hourloom
