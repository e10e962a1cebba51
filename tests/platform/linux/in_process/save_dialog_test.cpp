/*
 * Drives real GTK file choosers from inside the test process. A dialog call blocks in its own main
 * loop, and a timer started beforehand plays the user from within that loop: it waits for a mapped
 * chooser, notes what the dialog offered, runs the test's answer and presses a button a little
 * later. A DialogUser therefore has to exist before the call that opens the dialog, and its notes
 * are read once that call has returned. The tests skip when DISPLAY is unset.
 */
#include "platform/linux/save_dialog.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/linux/gtk_desktop.hpp"
#include "test_page.hpp"
#include "headless/temp_dir.hpp"

namespace hourloom {
namespace {

// Plays the user of GTK's real file chooser: once the dialog is up, `answer`
// gets it, and the dialog's own loop carries on until the answer closes it.
class DialogUser {
 public:
  explicit DialogUser(std::function<void(GtkFileChooserDialog*)> answer) : answer_(std::move(answer)) {
    // The timer fires only while a main loop runs, so nothing happens until the dialog starts its
    // loop. It holds a plain pointer to this object, which is why the object can't be copied and
    // must stay where it is.
    source_ = g_timeout_add(20, &DialogUser::look, this);
  }
  ~DialogUser() {
    // Stops whichever of the two timers is still pending, so that no callback reaches a destroyed
    // object, for instance when no dialog ever came up.
    if (source_ != 0) g_source_remove(source_);
  }
  DialogUser(const DialogUser&) = delete;
  DialogUser& operator=(const DialogUser&) = delete;

  std::string suggested;  // the name the dialog offered
  // Starts as a value neither dialog here uses, so the folder test's check of the action can't
  // pass unless a dialog was really seen.
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title;
  bool modal = false;
  GtkWindow* parent = nullptr;
  int response = GTK_RESPONSE_ACCEPT;  // what the user presses after `answer`

 private:
  static gboolean look(gpointer self_pointer) {
    auto* self = static_cast<DialogUser*>(self_pointer);
    GList* toplevels = gtk_window_list_toplevels();
    GtkFileChooserDialog* dialog = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
      // A chooser that exists but is not mapped yet is passed over and looked for again 20 ms
      // later.
      if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
        dialog = GTK_FILE_CHOOSER_DIALOG(item->data);
      }
    }
    // Frees the list alone; the windows in it still belong to GTK.
    g_list_free(toplevels);
    if (dialog == nullptr) return G_SOURCE_CONTINUE;
    self->action = gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog));
    // The current name has a meaning for a chooser that saves; for a folder chooser `suggested`
    // stays empty.
    if (self->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      self->suggested = name != nullptr ? name : "";
      g_free(name);
    }

    self->title = gtk_window_get_title(GTK_WINDOW(dialog));
    self->modal = gtk_window_get_modal(GTK_WINDOW(dialog));
    self->parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
    // Runs after the notes are taken, because the answer may change them: the first save case
    // types march.csv over the name that `suggested` has to keep.
    self->answer_(dialog);
    // The chooser checks a typed name before it answers; let it settle as a
    // user's pause would, then press the button.
    self->dialog_ = dialog;
    // The new id replaces that of the polling timer, which ends itself with the return below. From
    // here on the destructor would cancel the button press.
    self->source_ = g_timeout_add(300, &DialogUser::respond, self);
    return G_SOURCE_REMOVE;
  }

  static gboolean respond(gpointer self_pointer) {
    auto* self = static_cast<DialogUser*>(self_pointer);
    // Returning G_SOURCE_REMOVE destroys this timer, so its id is forgotten first and the
    // destructor doesn't try to remove it again.
    self->source_ = 0;
    gtk_dialog_response(GTK_DIALOG(self->dialog_), self->response);
    return G_SOURCE_REMOVE;
  }

  std::function<void(GtkFileChooserDialog*)> answer_;
  GtkFileChooserDialog* dialog_ = nullptr;
  guint source_ = 0;
};

TEST(SaveDialog, AnswersTheFileTheUserChoseAndNothingOnCancel) {
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  testing::TempDir tmp;
  struct Case {
    const char* what;
    std::function<void(GtkFileChooserDialog*)> answer;
    int response;
    // Empty when the dialog ends without a choice.
    std::optional<std::filesystem::path> expected;
  };
  const auto folder = tmp.path().string();
  const std::vector<Case> cases = {
      {"saves under a name the user typed",
       [&](GtkFileChooserDialog* d) {
         gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), folder.c_str());
         gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "march.csv");
       },
       GTK_RESPONSE_ACCEPT, tmp.path() / "march.csv"},
      {"cancels", [](GtkFileChooserDialog*) {}, GTK_RESPONSE_CANCEL, std::nullopt},
      {"is closed by the window manager", [](GtkFileChooserDialog*) {}, GTK_RESPONSE_DELETE_EVENT, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Made before the dialog call, which doesn't return until this user has responded; each case
    // gets a fresh one with its own notes.
    DialogUser user(c.answer);
    user.response = c.response;
    EXPECT_EQ(run_save_dialog(nullptr, "hourloom-2026-03-01-to-2026-03-31.csv", "csv"), c.expected);
    EXPECT_EQ(user.suggested, "hourloom-2026-03-01-to-2026-03-31.csv");
    EXPECT_EQ(user.title, "Export sessions");
    EXPECT_TRUE(user.modal);
  }
}

// The desktop shows its dialogs over the main window, on the main thread where
// page commands run; from another thread it refuses rather than wait for it.
TEST(SaveDialog, TheDesktopShowsItAndTheFolderChooserOverTheMainWindowOnlyOnTheMainThread) {
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  testing::TempDir tmp;
  GtkDesktop desktop{testing::kTestPage};
  desktop.attach_display();
  WindowSpec spec;
  spec.label = "main";
  spec.title = "Hourloom dialog test";
  spec.width = 400;
  spec.height = 300;
  ASSERT_TRUE(desktop.create_window(spec).has_value());

  const auto target = tmp.path() / "sessions.json";
  DialogUser user([&](GtkFileChooserDialog* d) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), target.parent_path().c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "sessions.json");
  });
  const auto chosen = desktop.choose_save_path("hourloom-2026-03-01-to-2026-03-01.json", "json");
  ASSERT_TRUE(chosen.has_value()) << chosen.error().message;
  EXPECT_EQ(*chosen, target);
  ASSERT_NE(desktop.find_window("main"), nullptr);
  EXPECT_EQ(user.parent, desktop.find_window("main")->window());

  // Starts as a success holding no path, so the error seen below must come from the call on the
  // other thread.
  Result<std::optional<std::filesystem::path>> elsewhere = std::nullopt;
  // The main thread sits in join and runs no loop meanwhile, so a call that waited for it would
  // hang here instead of failing.
  std::thread([&] { elsewhere = desktop.choose_save_path("x.csv", "csv"); }).join();
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error().message, "the save dialog can only be shown from the main thread");

  // The folder chooser alike.
  DialogUser chooser([](GtkFileChooserDialog*) {});
  // The answer changes nothing, so accepting gives back the folder the chooser was opened on. The
  // earlier `user` is still alive, but its timers have ended and it doesn't touch this dialog.
  const auto folder = desktop.choose_folder("Choose the sync folder", tmp.path());
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  EXPECT_EQ(*folder, tmp.path());
  EXPECT_EQ(chooser.parent, desktop.find_window("main")->window());
  std::thread([&] { elsewhere = desktop.choose_folder("Choose the sync folder", tmp.path()); }).join();
  ASSERT_FALSE(elsewhere.has_value());
  // `elsewhere` already held the save dialog's error, so the message is what proves that this
  // second call was refused too.
  EXPECT_EQ(elsewhere.error().message, "the folder chooser can only be shown from the main thread");
}

TEST(FolderDialog, AnswersTheFolderTheUserChoseAndNothingOnCancel) {
  if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display";
  testing::TempDir tmp;
  const auto sync = tmp.path() / "Sync";
  std::filesystem::create_directory(sync);
  struct Case {
    const char* what;
    std::filesystem::path start;
    int response;
    std::optional<std::filesystem::path> expected;
  };
  // The simulated user goes into Sync in each case, so the cancelled ones also show that merely
  // browsing there chooses nothing. The folder "gone" is never created.
  const std::vector<Case> cases = {
      {"chooses the folder it went into", tmp.path(), GTK_RESPONSE_ACCEPT, sync},
      {"cancels", tmp.path(), GTK_RESPONSE_CANCEL, std::nullopt},
      {"is closed by the window manager", tmp.path(), GTK_RESPONSE_DELETE_EVENT, std::nullopt},
      {"still opens when the folder in use is gone", tmp.path() / "gone", GTK_RESPONSE_CANCEL, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DialogUser user([&](GtkFileChooserDialog* d) { gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), sync.c_str()); });
    user.response = c.response;
    EXPECT_EQ(run_folder_dialog(nullptr, "Choose the sync folder", c.start), c.expected);
    EXPECT_EQ(user.action, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    EXPECT_EQ(user.title, "Choose the sync folder");
    EXPECT_TRUE(user.modal);
  }
}

}  // namespace
}  // namespace hourloom
