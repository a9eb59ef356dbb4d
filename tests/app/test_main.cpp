// GTK needs its display before any case runs; the window then lives until the process ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "test_app needs a display; run it under xvfb-run\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  // The window and the web view's processes are not torn down one by one.
  std::_Exit(status);
}
