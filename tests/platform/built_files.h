// Files of the build the tests lay out in folders of their own; their
// locations come from tests/probes/CMakeLists.txt.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace platformtest {

#if defined(DSVC_CONFIG_PROBE) && defined(DSVC_OPTIONHUB) && defined(DSVC_OPTIONHUB_UTF8ONLY)
inline const std::string kConfigProbe = DSVC_CONFIG_PROBE;
inline const std::string kOptionHub = DSVC_OPTIONHUB;
inline const std::string kOptionHubUtf8Only = DSVC_OPTIONHUB_UTF8ONLY;
#else
inline const std::string kConfigProbe;
inline const std::string kOptionHub;
inline const std::string kOptionHubUtf8Only;
#endif

#if defined(DSVC_PATHS_PROBE) && defined(DSVC_IDLE_PROBE) && defined(DSVC_PKGHOST)
inline const std::string kPathsProbe = DSVC_PATHS_PROBE;
inline const std::string kIdleProbe = DSVC_IDLE_PROBE;
inline const std::string kPkghost = DSVC_PKGHOST;
#else
inline const std::string kPathsProbe;
inline const std::string kIdleProbe;
inline const std::string kPkghost;
#endif

#ifdef DSVC_SESSION_RUNNER
inline const std::string kSessionRunner = DSVC_SESSION_RUNNER;
#else
inline const std::string kSessionRunner;
#endif

}  // namespace platformtest

// Fails the calling test when the build did not say where the files are.
#define ASSERT_BUILT_FILES_KNOWN()                                                              \
  ASSERT_FALSE(::platformtest::kConfigProbe.empty())                                            \
      << "the probe's location is unknown: tests/CMakeLists.txt must add_subdirectory(probes) " \
         "after defining test_platform"
