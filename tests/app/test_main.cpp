// GTK needs its display before any case runs; the window then lives until the process ends.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The page reads and writes the preferences as soon as it starts; a run of the tests must not
  // touch the preferences of whoever runs them.
  char config_home[] = "/tmp/vantorel-app-test-XXXXXX";
  if (!mkdtemp(config_home)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("XDG_CONFIG_HOME", config_home, 1);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "test_app needs a display; run it under xvfb-run\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(config_home, ignored);
  std::fflush(stdout);
  std::fflush(stderr);
  // The window and the web view's processes are not torn down one by one.
  std::_Exit(status);
}
