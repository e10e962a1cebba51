#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/linux/main_thread.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  hourloom::adopt_main_thread();
  // Cases that need no display run without one too.
  if (g_getenv("DISPLAY") != nullptr) gtk_init(nullptr, nullptr);
  return RUN_ALL_TESTS();
}
