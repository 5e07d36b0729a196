#include "core/format_registry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace flopex {
namespace {

// A format that recognises nothing and opens nothing; the registry only
// needs one per row.
class NoFormat final : public ImageFormat {
 public:
  bool probe(ImageFile&) const override { return false; }
  std::unique_ptr<DiskImage> open(ImageFile&&, const OpenRequest&,
                                  const ImageLayout&) const override {
    return nullptr;
  }
};
const ImageFormat& noFormat() {
  static const NoFormat format;
  return format;
}

TEST(FormatRegistryTest, ProbeOrderAndRangeComeFromTheRows) {
  const FormatRow rows[] = {
      {3, "C file", "C", 1, noFormat},
      {1, "A file", "A", 0, noFormat},  // never probed
      {2, "B file", "", 2, noFormat},
  };
  FormatRegistry registry(rows);
  EXPECT_EQ(registry.lastCode(), 3);
  EXPECT_EQ(registry.probeOrder(), (std::vector<FormatCode>{3, 2}));
  EXPECT_EQ(registry.formatName(1), "A file");
  EXPECT_EQ(registry.helpName(2), "");
  EXPECT_TRUE(registry.isCode(3));
  EXPECT_FALSE(registry.isCode(0));
  EXPECT_FALSE(registry.isCode(4));
  EXPECT_EQ(registry.formatName(4), "");
  EXPECT_THROW(registry.format(4), std::out_of_range);
}

TEST(FormatRegistryTest, CodesMustRunFromOneWithoutAGap) {
  const FormatRow gap[] = {{1, "A", "", 1, noFormat}, {3, "C", "", 2, noFormat}};
  EXPECT_THROW(FormatRegistry{gap}, std::invalid_argument);
  const FormatRow twice[] = {{1, "A", "", 1, noFormat}, {1, "B", "", 2, noFormat}};
  EXPECT_THROW(FormatRegistry{twice}, std::invalid_argument);
}

}  // namespace
}  // namespace flopex
