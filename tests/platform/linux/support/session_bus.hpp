#pragma once

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <vector>

namespace hourloom::testing {

// A GVariant reference that unrefs itself; empty when a call failed.
class Variant {
 public:
  Variant() = default;
  explicit Variant(GVariant* value) : value_(value) {}
  Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  Variant& operator=(Variant other) {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Variant() {
    if (value_ != nullptr) g_variant_unref(value_);
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  std::string print() const;

 private:
  GVariant* value_ = nullptr;
};

// Calls on the session bus without blocking this thread's main context, so
// objects this process exports itself can answer. `error` receives the
// failure text.
Variant call(const std::string& name, const std::string& path, const std::string& interface, const std::string& method,
             GVariant* parameters, std::string* error = nullptr, std::chrono::milliseconds deadline = std::chrono::seconds(10));
Variant get_property(const std::string& name, const std::string& path, const std::string& interface, const std::string& property);

// The items the fake StatusNotifierWatcher has seen register.
std::vector<std::string> registered_tray_items();

// The labels and enabled states of a dbusmenu's top-level items, in order,
// each with its submenu's entries; a separator is reported as "-".
struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool checked = false;  // a toggle item's state
  std::vector<MenuEntry> children;
  bool operator==(const MenuEntry&) const = default;
};
std::vector<MenuEntry> menu_layout(const std::string& name, const std::string& path);

}  // namespace hourloom::testing
