#include "platform/linux/sway_probe.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string_view>

namespace hourloom {
namespace {

constexpr auto kReconnectPause = std::chrono::seconds(5);
constexpr auto kFocusReuse = std::chrono::milliseconds(500);
constexpr std::string_view kMagic = "i3-ipc";
constexpr std::uint32_t kGetTree = 4;
constexpr std::uint32_t kLargestReply = 64u << 20;

bool write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t got = ::recv(fd, bytes, size, 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

std::optional<SwayFocus> view_of(const nlohmann::json& node) {
  const std::string type = node.value("type", "");
  if (type != "con" && type != "floating_con") return std::nullopt;
  SwayFocus focus;
  if (const auto pid = node.find("pid"); pid != node.end() && pid->is_number_integer() && pid->get<std::int64_t>() > 0 &&
                                         pid->get<std::int64_t>() <= 0x7fffffff) {
    focus.pid = pid->get<std::uint32_t>();
  }
  if (const auto app_id = node.find("app_id"); app_id != node.end() && app_id->is_string()) focus.app_id = app_id->get<std::string>();
  const auto mode = node.find("fullscreen_mode");
  focus.full_screen = mode != node.end() && mode->is_number_integer() && mode->get<int>() != 0;
  return focus;
}

}  // namespace

std::optional<SwayFocus> focused_in_sway_tree(const nlohmann::json& tree) {
  if (!tree.is_object()) return std::nullopt;
  if (tree.value("focused", false)) return view_of(tree);
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto list = tree.find(children);
    if (list == tree.end() || !list->is_array()) continue;
    for (const auto& child : *list) {
      if (auto focus = focused_in_sway_tree(child)) return focus;
    }
  }
  return std::nullopt;
}

SwayProbe::SwayProbe(std::string socket_path, const DesktopEntryNames& naming, const SessionLock& lock)
    : socket_path_(std::move(socket_path)), naming_(naming), lock_(lock) {}

SwayProbe::~SwayProbe() { disconnect(); }

void SwayProbe::disconnect() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

std::optional<nlohmann::json> SwayProbe::request_tree() {
  const auto now = std::chrono::steady_clock::now();
  if (socket_ < 0) {
    if (now < retry_at_) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socket_path_.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      disconnect();
      retry_at_ = now + kReconnectPause;
      return std::nullopt;
    }
  }
  std::array<char, 14> header{};
  std::memcpy(header.data(), kMagic.data(), kMagic.size());
  const std::uint32_t empty = 0;
  std::memcpy(header.data() + 6, &empty, 4);
  std::memcpy(header.data() + 10, &kGetTree, 4);
  std::uint32_t length = 0;
  std::uint32_t type = 0;
  if (!write_all(socket_, header.data(), header.size()) || !read_all(socket_, header.data(), header.size()) ||
      std::string_view(header.data(), kMagic.size()) != kMagic) {
    disconnect();
    return std::nullopt;
  }
  std::memcpy(&length, header.data() + 6, 4);
  std::memcpy(&type, header.data() + 10, 4);
  std::string payload(length <= kLargestReply ? length : 0, '\0');
  if (type != kGetTree || length > kLargestReply || !read_all(socket_, payload.data(), payload.size())) {
    disconnect();
    return std::nullopt;
  }
  auto tree = nlohmann::json::parse(payload, nullptr, false);
  if (tree.is_discarded()) return std::nullopt;
  return tree;
}

std::optional<SwayFocus> SwayProbe::focus() {
  const auto now = std::chrono::steady_clock::now();
  if (now - focus_read_at_ >= kFocusReuse) {
    const auto tree = request_tree();
    focus_ = tree ? focused_in_sway_tree(*tree) : std::nullopt;
    focus_read_at_ = now;
  }
  return focus_;
}

std::optional<ForegroundApp> SwayProbe::read_foreground_app(DisplayNameCache& names) {
  focus_read_at_ = {};  // a new tick: ask again
  const auto focused = focus();
  if (!focused) return std::nullopt;
  return naming_.app_of_window(focused->pid, focused->app_id, names);
}

std::uint32_t SwayProbe::idle_milliseconds() { return idle_.idle_milliseconds(); }

bool SwayProbe::input_desktop_locked() { return lock_.locked(); }

bool SwayProbe::foreground_covers_monitor() {
  const auto focused = focus();
  return focused && focused->full_screen;
}

}  // namespace hourloom
