/*
 * Checks on disk for a sample file and builds the reason a test skips with, consulting the
 * environment only once the file is found absent.
 */
#include "tests/support/samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace flopex::testing {

namespace {

bool runningInCi() {
  const char* ci = std::getenv("CI");
  // Exact match: "1" or "TRUE" does not count as CI.
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace

std::string missingSample(const std::filesystem::path& path) {
  std::error_code error;
  // With the error_code overload, a path that cannot be examined counts as absent instead of
  // throwing.
  if (std::filesystem::exists(path, error)) return "";
  const std::string why = path.string() + " is not there: the sample images are not in this checkout";
  // ADD_FAILURE does not return, so the caller still gets the reason.
  if (runningInCi()) ADD_FAILURE() << why << ", and CI must have them";
  return why;
}

}  // namespace flopex::testing
