#pragma once
// The sample images made by other people's tools (samplesDir()) are not
// part of the repository. A test that needs one asks first:
//
//   if (const std::string missing = missingSample(path); !missing.empty())
//     GTEST_SKIP() << missing;
//
// Where the samples are absent the test skips and its output says which
// file it missed. In CI (CI=true in the environment), which always has
// them, their absence also fails the test, so that none passes there by
// skipping.

#include <filesystem>
#include <string>

namespace flopex::testing {

// Empty when path exists; otherwise why the test cannot run, having
// recorded a failure in CI.
std::string missingSample(const std::filesystem::path& path);

}  // namespace flopex::testing
