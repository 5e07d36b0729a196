#include <gtest/gtest.h>
#include "platform/windows_text.h"
namespace flopex { namespace { TEST(WindowsText, Placeholder) { EXPECT_EQ(withCrLf("a\n"), "a\r\n"); } } }
