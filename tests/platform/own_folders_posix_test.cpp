// Every test process has an objects folder and a registry of its own,
// which the test kit sets before any test runs; a test that drops them
// fails rather than reaching the user's own folders, where the other test
// processes of the run would hear it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/handles/scoped_handle.h"
#include "platform/win32/win32.h"
#include "tests/platform/registry_values.h"
#include "tests/support/environment_override.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::EnvironmentOverride;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

TEST(OwnFolders, EveryTestProcessHasFoldersOfItsOwn) {
  const std::string objects = variable("DOMAINSVC_OBJECT_DIR");
  const std::string registry = variable("DOMAINSVC_REGISTRY_DIR");
  ASSERT_FALSE(objects.empty());
  ASSERT_FALSE(registry.empty());
  const std::filesystem::path own = std::filesystem::path(objects).parent_path();
  EXPECT_EQ(std::filesystem::path(registry).parent_path(), own);
  EXPECT_EQ(own.filename().string().rfind("dsvc-test-", 0), 0u) << own;
  // Named objects are made there.
  const std::string name = "dsvc-own-folders-" + std::to_string(GetCurrentProcessId());
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::filesystem::exists(objects + "/" + name));
}

// With its own folders dropped, a test reaches neither the objects folder
// nor the registry that the user's own would be (here, folders of the
// test's that stand in for them).
TEST(OwnFolders, ATestThatDropsItsFoldersFailsRatherThanUseTheUsersOwn) {
  testsupport::TempDir user;
  EnvironmentOverride home("HOME", user.file("home"));
  EnvironmentOverride runtime("XDG_RUNTIME_DIR", user.path());
  EnvironmentOverride config("XDG_CONFIG_HOME", user.file("config"));
  {
    EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR");
    const std::string name = "dsvc-dropped-" + std::to_string(GetCurrentProcessId());
    kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
    EXPECT_FALSE(event) << "an event was made without the test's own folder";
    EXPECT_FALSE(std::filesystem::exists(user.file("domainsvc-objects")));
  }
  {
    EnvironmentOverride registry("DOMAINSVC_REGISTRY_DIR");
    EXPECT_NE(registrytest::setText(HKEY_CURRENT_USER, WIDE("Software\\Veltrano\\OwnFolders"),
                                    WIDE("v"), WIDE("x")),
              ERROR_SUCCESS)
        << "a value was written without the test's own registry";
    EXPECT_FALSE(std::filesystem::exists(user.file("config/domainsvc")));
  }
  // Without the kit's refusal the same calls reach the stand-ins.
  EnvironmentOverride refusal("DOMAINSVC_TEST_OWN_FOLDERS");
  EnvironmentOverride objects("DOMAINSVC_OBJECT_DIR");
  const std::string name = "dsvc-fallback-" + std::to_string(GetCurrentProcessId());
  kdms::ScopedHandle event(CreateEventA(nullptr, TRUE, FALSE, name.c_str()));
  EXPECT_TRUE(event);
  EXPECT_TRUE(std::filesystem::exists(user.file("domainsvc-objects/" + name)));
}

}  // namespace
