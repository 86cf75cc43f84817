// How the storage page words sizes.

#include "features/settings/storage_rules.h"

#include <gtest/gtest.h>

namespace kavru::settings {
namespace {

TEST(StorageRulesTest, HumanBytes) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 B"},          {1023, "1023 B"},
        {1024, "1 KB"},      {1536, "1.5 KB"},
        {102400, "100 KB"},  {1048545, "1024 KB"},  // 1023.97 KB: no decimal from 100 on, still KB
        {1048576, "1 MB"},   {5LL * 1024 * 1024 * 1024 / 2, "2.5 GB"},
        {1LL << 40, "1 TB"}, {1LL << 50, "1024 TB"},  // TB is the last unit
    };
    for (const Case& c : cases) EXPECT_EQ(humanBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

}  // namespace
}  // namespace kavru::settings
