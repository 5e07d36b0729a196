/*
 * Checks one expansion by running the program on an image file and comparing its exit status,
 * output and tree with what the raw diskette inside should give.
 */
#include "tests/support/expands_like_mcopy.h"

#include <gtest/gtest.h>

#include "tests/support/expected_messages.h"
#include "tests/support/fat_image.h"
#include "tests/support/run_flopex.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_compare.h"

namespace flopex::testing {

void expectExpandsLikeMcopy(const std::vector<uint8_t>& raw, const std::vector<uint8_t>& file,
                            const std::string& name, const std::vector<std::string>& options,
                            const std::string& expectedReport) {
  TempDir dir;
  writeFile(dir.path() / "raw.bin", raw);
  writeFile(dir.path() / name, file);
  extractWithMcopy(dir.path() / "raw.bin", dir.path() / "expected");
  std::vector<std::string> args{name, "OUT"};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult result = runFlopex(args, dir.path());
  // EXPECT lets the later checks run after a failure, so one run shows status, output and tree
  // together.
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kBanner + expectedReport + kOk + "\n");
  EXPECT_EQ(compareTrees(dir.path() / "expected", dir.path() / "OUT", true, {"DISKVOL.TXT"}), "");
}

}  // namespace flopex::testing
