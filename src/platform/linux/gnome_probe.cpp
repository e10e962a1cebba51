/*
 * Learns the focused window on GNOME Shell from an extension over the session bus, and prepares
 * that extension at start. prepare_gnome_shell asks with blocking calls and may turn the extension
 * on. GnomeProbe then follows the owners of two bus names: a change clears the last report and
 * asks GetFocus again, and FocusChanged signals replace the report in between. Replies and signals
 * count while one connection owns both names. read_foreground_app takes the latest report from
 * reports_ and makes no bus call itself.
 */
#include "platform/linux/gnome_probe.hpp"

#include <charconv>
#include <filesystem>
#include <string_view>

#include "platform/linux/glib_util.hpp"

namespace hourloom {
namespace {

constexpr const char* kShell = "org.gnome.Shell";
constexpr const char* kFocusName = kShellFocusName;
constexpr const char* kFocusPath = kShellFocusPath;
constexpr const char* kFocusInterface = kShellFocusInterface;
constexpr int kStartCallTimeoutMs = 2000;

// Returns the unique connection name behind a bus name, such as ":1.42", or an empty string when
// the name has no owner or the call fails. It blocks for up to two seconds.
std::string owner_of(GDBusConnection* bus, const char* name) {
  VariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                                               g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                               kStartCallTimeoutMs, nullptr, nullptr));
  if (!reply) return {};
  const gchar* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  return owner;
}

// A null result covers a failed call, a timeout and a reply that does not have the type in
// reply_type. The no-auto-start flag keeps the question from launching a shell that is not
// running.
VariantPtr call_extensions(GDBusConnection* bus, const char* method, const std::string& uuid, const char* reply_type) {
  return VariantPtr(g_dbus_connection_call_sync(bus, kShell, "/org/gnome/Shell", "org.gnome.Shell.Extensions", method,
                                                g_variant_new("(s)", uuid.c_str()), G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                kStartCallTimeoutMs, nullptr, nullptr));
}

VariantPtr shell_property(GDBusConnection* bus, const char* interface, const char* name) {
  const VariantPtr reply(g_dbus_connection_call_sync(bus, kShell, "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                                                     g_variant_new("(ss)", interface, name), G_VARIANT_TYPE("(v)"),
                                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kStartCallTimeoutMs, nullptr, nullptr));
  if (!reply) return nullptr;
  // The reply is a tuple around a variant, so two layers come off: child 0 is the box, and its
  // content is returned with a reference of its own that outlives the reply.
  const VariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
  return VariantPtr(g_variant_get_variant(boxed.get()));
}

// GNOME Shell reports an extension it does not know as an empty dictionary.
void read_extension_info(GDBusConnection* bus, GnomeShellFacts& facts) {
  const VariantPtr reply = call_extensions(bus, "GetExtensionInfo", facts.uuid, "(a{sv})");
  if (!reply) return;
  VariantPtr info(g_variant_get_child_value(reply.get(), 0));
  VariantPtr state(g_variant_lookup_value(info.get(), "state", G_VARIANT_TYPE_DOUBLE));
  if (state) facts.extension_state = static_cast<int>(g_variant_get_double(state.get()));
  VariantPtr error(g_variant_lookup_value(info.get(), "error", G_VARIANT_TYPE_STRING));
  if (error) facts.extension_error = g_variant_get_string(error.get(), nullptr);
}

// GNOME Shell that does not say counts as allowing them: only a plain "no"
// is reported to the user as the cause.
bool user_extensions_enabled(GDBusConnection* bus) {
  const VariantPtr value = shell_property(bus, "org.gnome.Shell.Extensions", "UserExtensionsEnabled");
  return !value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value.get()) != FALSE;
}

bool extension_installed(const std::string& uuid) {
  std::vector<std::filesystem::path> roots{g_get_user_data_dir()};
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) roots.emplace_back(*dir);
  // With an error code, a folder that cannot be read counts as not holding the extension instead
  // of throwing.
  std::error_code error;
  for (const auto& root : roots) {
    if (std::filesystem::is_regular_file(root / "gnome-shell" / "extensions" / uuid / "metadata.json", error)) return true;
  }
  return false;
}

std::optional<ShellFocus> focus_from(GVariant* values) {
  // The signal subscription does not check argument types, so the shape is checked here before
  // g_variant_get relies on it.
  if (!g_variant_is_of_type(values, G_VARIANT_TYPE("(ubs)"))) return std::nullopt;
  ShellFocus focus;
  gboolean full_screen = FALSE;
  const gchar* app_id = nullptr;
  g_variant_get(values, "(ub&s)", &focus.pid, &full_screen, &app_id);
  // A Linux process id fits a signed 32-bit integer. A larger value, such as 4294967295 (-1 read
  // as unsigned), becomes 0, and app_of_window then goes by the app id.
  if (focus.pid > 0x7fffffff) focus.pid = 0;
  focus.full_screen = full_screen != FALSE;
  focus.app_id = app_id;
  return focus;
}

}  // namespace

std::string gnome_extension_uuid(std::optional<int> shell_version) {
  return shell_version && *shell_version < kGnomeFirstModuleVersion ? kGnomeLegacyExtensionUuid : kGnomeExtensionUuid;
}

std::optional<int> gnome_shell_version(GDBusConnection* bus) {
  const VariantPtr value = shell_property(bus, kShell, "ShellVersion");
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  const std::string_view text = g_variant_get_string(value.get(), nullptr);
  int major = 0;
  // Parsing stops at the first character that is not a digit, so "48.7" gives 48, while text with
  // no leading number gives nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
  if (error != std::errc() || end == text.data() || major <= 0) return std::nullopt;
  return major;
}

// The steps build on each other: the version picks the default uuid, and the uuid is what the
// extension calls ask about. Early returns leave the remaining facts at their defaults.
GnomeShellFacts prepare_gnome_shell(GDBusConnection* bus, std::optional<std::string> uuid) {
  GnomeShellFacts facts;
  if (bus == nullptr) return facts;
  const std::string shell = owner_of(bus, kShell);
  facts.shell_answers = !shell.empty();
  if (!facts.shell_answers) return facts;
  facts.shell_version = gnome_shell_version(bus);
  facts.uuid = uuid ? std::move(*uuid) : gnome_extension_uuid(facts.shell_version);
  facts.reporting = owner_of(bus, kFocusName) == shell;
  read_extension_info(bus, facts);
  facts.installed = extension_installed(facts.uuid);
  facts.user_extensions_enabled = user_extensions_enabled(bus);
  // With user extensions off GNOME Shell accepts EnableExtension and still
  // leaves the extension off, so asking would only claim a success.
  if (!facts.user_extensions_enabled) return facts;
  // An extension in error, out of date or unknown to the shell is left alone. The state is not
  // read again after enabling, so extension_state keeps the value from before and enabled_now
  // carries the change.
  if (facts.extension_state == kExtensionDisabled || facts.extension_state == kExtensionInitialized) {
    const VariantPtr reply = call_extensions(bus, "EnableExtension", facts.uuid, "(b)");
    gboolean accepted = FALSE;
    if (reply) g_variant_get(reply.get(), "(b)", &accepted);
    facts.enabled_now = accepted != FALSE;
  }
  return facts;
}

GnomeProbe::GnomeProbe(const DesktopEntryNames& naming, const SessionLock& lock)
    : naming_(naming),
      lock_(lock),
      bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)),
      cancellable_(g_cancellable_new()),
      shell_(bus_, kShell, [this] { believe_or_forget(); }),
      focus_(bus_, kFocusName, [this] { believe_or_forget(); }) {
  // Filled before the null check, so idle_milliseconds can dereference it even without a session
  // bus.
  idle_.emplace(bus_);
  if (bus_ == nullptr) return;
  // Anyone may send this signal and claim the name first; the sender is held
  // against GNOME Shell's connection in the handler.
  signal_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kFocusInterface, "FocusChanged", kFocusPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                               &GnomeProbe::on_focus_changed, this, nullptr);
}

GnomeProbe::~GnomeProbe() {
  // Cancelling makes a GetFocus call still in flight finish without a reply, so on_focus_reply
  // returns before it touches this object.
  g_cancellable_cancel(cancellable_);
  idle_.reset();
  if (bus_ != nullptr) {
    g_dbus_connection_signal_unsubscribe(bus_, signal_);
    g_object_unref(bus_);
  }
  g_object_unref(cancellable_);
}

void GnomeProbe::believe_or_forget() {
  // The old report goes first, so nothing is in front until the new owner has answered.
  reports_.set(std::nullopt, false);
  if (!shell_owns_focus_name()) return;
  // Addressed to the shell's unique name rather than the focus name, so a change of owner in the
  // meantime cannot send the question to another connection.
  g_dbus_connection_call(bus_, shell_.owner().c_str(), kFocusPath, kFocusInterface, "GetFocus", nullptr, G_VARIANT_TYPE("(ubs)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, &GnomeProbe::on_focus_reply, this);
}

void GnomeProbe::on_focus_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
  if (!reply) return;  // cancelled with the probe, or the extension went
  auto* self = static_cast<GnomeProbe*>(data);
  // The owners may have changed while the call was under way.
  if (!self->shell_owns_focus_name()) return;
  if (auto focus = focus_from(reply.get())) self->reports_.set(std::move(focus), true);
}

void GnomeProbe::on_focus_changed(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* parameters,
                                  gpointer data) {
  auto* self = static_cast<GnomeProbe*>(data);
  // Only GNOME Shell's word about the focused window counts.
  if (!self->shell_.sent(sender) || !self->focus_.sent(sender)) return;
  // Arguments of another shape are ignored and the previous report stays.
  if (auto focus = focus_from(parameters)) self->reports_.set(std::move(focus), true);
}

std::optional<ForegroundApp> GnomeProbe::read_foreground_app(DisplayNameCache& names) {
  const auto focus = reports_.focus();
  if (!focus) return std::nullopt;
  return naming_.app_of_window(focus->pid, focus->app_id, names);
}

std::uint32_t GnomeProbe::idle_milliseconds() { return idle_->idle_milliseconds(); }

bool GnomeProbe::input_desktop_locked() { return lock_.locked(); }

bool GnomeProbe::foreground_covers_monitor() {
  return reports_.full_screen();
}

}  // namespace hourloom
