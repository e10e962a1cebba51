/*
 * Publishes a tray item from the test process and looks at it as a tray host would, through calls
 * on the session bus. A child process supplies the bus services, and its "ready" line is awaited
 * before anything relies on it. Changes made on the item are read back over the bus, while clicks
 * sent over the bus come back through the callbacks in the spec and land in the fixture's
 * `clicked` and `left_clicks`.
 */
#include "platform/linux/status_notifier.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "child_process.hpp"
#include "eventually.hpp"
#include "session_bus.hpp"

namespace hourloom {
namespace {

using testing::ChildProcess;
using testing::eventually;
using testing::MenuEntry;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class StatusNotifierTest : public ::testing::Test {
 protected:
  // The callbacks keep a pointer to the fixture, so an item built from this spec must not outlive
  // it; the tests hold theirs as locals. Entries with an empty id and label become separators.
  TraySpec spec() {
    TraySpec tray;
    tray.id = "main";
    tray.tooltip = "Hourloom";
    tray.items = {{"open", "Open Hourloom"}, {"pause", "Pause tracking"}, {"widget", "Show widget"}, {"", ""},
                  {"settings", "Settings"},  {"", ""},                      {"quit", "Quit Hourloom"}};
    tray.on_menu = [this](std::string_view id) { clicked.emplace_back(id); };
    tray.on_left_click = [this] { ++left_clicks; };
    return tray;
  }

  bool registered(const StatusNotifierItem& item) {
    // Registration travels over the bus and is waited for. Asking for a count of exactly one also
    // fails an item that stays listed twice.
    return eventually([&] { return std::ranges::count(testing::registered_tray_items(), item.bus_name()) == 1; });
  }

  testing::Variant property(const StatusNotifierItem& item, const char* name) {
    return testing::get_property(item.bus_name(), kTrayObjectPath, kItemInterface, name);
  }

  std::string tooltip(const StatusNotifierItem& item) {
    const auto value = property(item, "ToolTip");
    if (!value) return "(none)";
    const gchar* title = nullptr;
    // The title is the third member of the ToolTip structure. "&s" lends a pointer into `value`,
    // so the text is copied into the returned string before `value` goes.
    g_variant_get_child(value.get(), 2, "&s", &title);
    return title;
  }

  // Searches the top level only and takes the first match, or gives -1 when no entry has the
  // label.
  int menu_id(const StatusNotifierItem& item, const std::string& label) {
    for (const MenuEntry& entry : testing::menu_layout(item.bus_name(), kTrayMenuPath)) {
      if (entry.label == label) return entry.id;
    }
    return -1;
  }

  std::vector<std::string> clicked;
  int left_clicks = 0;
};

TEST_F(StatusNotifierTest, RegistersWithTheTrayHostAndShowsItsState) {
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  StatusNotifierItem item(spec());
  ASSERT_TRUE(registered(item));

  EXPECT_EQ(tooltip(item), "Hourloom");
  item.set_tooltip("Hourloom · tracking");
  EXPECT_EQ(tooltip(item), "Hourloom · tracking");
  // The expected texts are GVariant's printed form, so the type word and the quotes belong to the
  // value.
  EXPECT_EQ(property(item, "Menu").print(), "objectpath '/MenuBar'");
  EXPECT_EQ(property(item, "ItemIsMenu").print(), "false");
  EXPECT_EQ(property(item, "Status").print(), "'Active'");

  const auto icons = property(item, "IconPixmap");
  ASSERT_TRUE(icons);
  bool has_32 = false;
  for (gsize i = 0; i < g_variant_n_children(icons.get()); ++i) {
    gint32 width = 0, height = 0;
    GVariant* pixels = nullptr;
    g_variant_get_child(icons.get(), i, "(ii@ay)", &width, &height, &pixels);
    // Four bytes a pixel: a 32 x 32 icon must carry 4096. The icon may come in several sizes, and
    // one of them has to be 32 wide.
    EXPECT_EQ(g_variant_n_children(pixels), static_cast<gsize>(width * height * 4));
    has_32 = has_32 || width == 32;
    // "@ay" handed out a reference of its own, which has to be given back on each turn.
    g_variant_unref(pixels);
  }
  EXPECT_TRUE(has_32);
}

TEST_F(StatusNotifierTest, MenuShowsTheItemsAndReportsClicks) {
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  StatusNotifierItem item(spec());
  ASSERT_TRUE(registered(item));

  // Fetches the whole layout anew on each call, so it shows what a host would see at that moment.
  // Separators come back labelled "-".
  auto labels = [&] {
    std::vector<std::pair<std::string, bool>> result;
    for (const MenuEntry& entry : testing::menu_layout(item.bus_name(), kTrayMenuPath)) result.emplace_back(entry.label, entry.enabled);
    return result;
  };
  using Labels = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(labels(), (Labels{{"Open Hourloom", true}, {"Pause tracking", true}, {"Show widget", true}, {"-", true},
                              {"Settings", true}, {"-", true}, {"Quit Hourloom", true}}));

  // Text and enabled state are set separately on the same entry, and the second change must not
  // undo the first. An id that no entry has is refused with false.
  EXPECT_TRUE(item.set_item_text("pause", "Resume tracking"));
  EXPECT_TRUE(item.set_item_enabled("pause", false));
  EXPECT_TRUE(item.set_item_text("widget", "Hide widget"));
  EXPECT_FALSE(item.set_item_text("nothing", "x"));
  EXPECT_TRUE(eventually([&] {
    return labels() == Labels{{"Open Hourloom", true}, {"Resume tracking", false}, {"Hide widget", true}, {"-", true},
                              {"Settings", true}, {"-", true}, {"Quit Hourloom", true}};
  }));

  for (const char* label : {"Settings", "Quit Hourloom"}) {
    std::string error;
    // The arguments are the entry's number in the menu, the event's name, its data and a
    // timestamp. The number is looked up by label, since the spec's own ids such as "settings" are
    // not what the bus call takes.
    testing::call(item.bus_name(), kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                  g_variant_new("(isvu)", menu_id(item, label), "clicked", g_variant_new_int32(0), 0u), &error);
    EXPECT_EQ(error, "");
  }
  EXPECT_TRUE(eventually([&] { return clicked.size() == 2; }));
  EXPECT_THAT(clicked, ::testing::ElementsAre("settings", "quit"));

  testing::call(item.bus_name(), kTrayObjectPath, kItemInterface, "Activate", g_variant_new("(ii)", 10, 10));
  testing::call(item.bus_name(), kTrayObjectPath, kItemInterface, "SecondaryActivate", g_variant_new("(ii)", 10, 10));
  EXPECT_TRUE(eventually([&] { return left_clicks == 1; }));
  EXPECT_EQ(clicked.size(), 2u) << "other pointer events do nothing";
}

TEST_F(StatusNotifierTest, ASubmenuShowsTheChoicesItIsGivenAndReportsThePickedOne) {
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  TraySpec tray = spec();
  // Index 3 puts the submenu after "Show widget" and before the first separator.
  tray.items.insert(tray.items.begin() + 3, TrayItemSpec{"project", "Project", true});
  StatusNotifierItem item(tray);
  ASSERT_TRUE(registered(item));

  using Choices = std::vector<std::pair<std::string, bool>>;
  // Empty while the menu has no "Project" entry, so callers can poll it. The children can be moved
  // out because the layout is a fresh copy.
  auto submenu = [&] {
    std::vector<MenuEntry> entries;
    for (MenuEntry& entry : testing::menu_layout(item.bus_name(), kTrayMenuPath)) {
      if (entry.label == "Project") entries = std::move(entry.children);
    }
    return entries;
  };
  auto choices = [&] {
    Choices result;
    for (const MenuEntry& entry : submenu()) result.emplace_back(entry.label, entry.checked);
    return result;
  };
  EXPECT_TRUE(item.set_item_choices("project", {{"project:none", "No project", false}, {"project:7", "Acme", true}}));
  EXPECT_FALSE(item.set_item_choices("nothing", {}));
  EXPECT_TRUE(eventually([&] { return choices() == Choices{{"No project", false}, {"Acme", true}}; })) << choices().size();

  // Replaced whole: what was offered before is gone.
  EXPECT_TRUE(item.set_item_choices("project", {{"project:none", "No project", true}, {"project:8", "Beta", false}}));
  EXPECT_TRUE(eventually([&] { return choices() == Choices{{"No project", true}, {"Beta", false}}; }));
  // Read only after the new choices have appeared, so that the number clicked below belongs to
  // Beta and not to a choice that was replaced.
  const auto entries = submenu();
  ASSERT_EQ(entries.size(), 2u);
  std::string error;
  testing::call(item.bus_name(), kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", entries[1].id, "clicked", g_variant_new_int32(0), 0u), &error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(eventually([&] { return clicked.size() == 1; }));
  // A choice in a submenu reports its own id through the same callback as a top-level entry.
  EXPECT_THAT(clicked, ::testing::ElementsAre("project:8"));
}

TEST_F(StatusNotifierTest, RegistersWhenATrayHostStartsLater) {
  StatusNotifierItem item(spec());
  // The item has its bus name before any host exists; once the services are up it has to register
  // without being asked again.
  ASSERT_FALSE(item.bus_name().empty());
  ChildProcess services({HOURLOOM_TEST_SESSION_SERVICES});
  ASSERT_EQ(services.read_line(), "ready") << services.error_output();
  EXPECT_TRUE(registered(item));
}

}  // namespace
}  // namespace hourloom
