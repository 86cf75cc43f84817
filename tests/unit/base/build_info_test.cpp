/*
 * Pins the application version constant to the exact text 1.0.9.
 */
#include "base/build_info/build_info.h"

#include <gtest/gtest.h>

#include <string_view>

TEST(BuildInfo, ReportsTheProtocolVersion) {
    EXPECT_EQ(std::string_view(kavru::build::appVersion), "1.0.9");
}
