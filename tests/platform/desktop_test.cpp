/*
 * Checks that the user configuration root is read from XDG_CONFIG_HOME or HOME at each call, not
 * cached, and that launching a URI whose scheme nothing handles fails with a non-empty message.
 */
#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vantorel::platform {
namespace {

TEST(ConfigRoot, FollowsTheEnvironmentAtEachCall) {
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = old_home ? old_home : "";

  setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  EXPECT_EQ(user_config_root().value_or(""), "/srv/config");
  setenv("XDG_CONFIG_HOME", "relative/config", 1);  // invalid: ignored
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(user_config_root().value_or(""), "/home/ana/.config");
  // With XDG_CONFIG_HOME gone, the root falls back to HOME followed by .config.
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/bo", 1);
  EXPECT_EQ(user_config_root().value_or(""), "/home/bo/.config");

  // Both variables are put back, and one that was absent at the start is unset rather than left
  // empty, so later tests see the starting environment.
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  else unsetenv("HOME");
}

TEST(SystemLauncher, SchemeWithoutAHandlerFailsWithAText) {
  // Nothing on any system handles this scheme, so nothing starts; the failure carries words.
  auto result = launch_default_for_uri("vantorel-no-such-scheme:nothing");
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace vantorel::platform
