#include "core/constants/app_constants.h"

#include <gtest/gtest.h>

using kavru::AppConstants;

TEST(AppConstants, ApiAddressIsTrimmedOrFallsBackToTheLocalService) {
    struct Case {
        const char* configured;
        const char* expected;
    };
    const Case cases[] = {
        {"", "http://127.0.0.1:8080"},
        {"   ", "http://127.0.0.1:8080"},
        {" \t\n\r ", "http://127.0.0.1:8080"},
        {"https://api.kavru.app", "https://api.kavru.app"},
        {"  https://api.kavru.app \n", "https://api.kavru.app"},
        {"\thttps://api.kavru.app/base path\t", "https://api.kavru.app/base path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(AppConstants::resolveApiBaseUrl(QString::fromUtf8(c.configured)), QString::fromUtf8(c.expected));
    }
}

TEST(AppConstants, BuildAddressFollowsTheSameRule) {
    EXPECT_EQ(AppConstants::resolveApiBaseUrl(), AppConstants::resolveApiBaseUrl(AppConstants::configuredApiBaseUrl()));
    EXPECT_FALSE(AppConstants::resolveApiBaseUrl().isEmpty());
}

TEST(AppConstants, EveryCapabilityFlagHoldsOnTheDesktop) {
    static_assert(AppConstants::holdsSocketWhileHidden);
    static_assert(AppConstants::drawsOwnNotifications);
    static_assert(AppConstants::picksAudioDevicesInCall);
    static_assert(AppConstants::opensShareBox);
    SUCCEED();
}

TEST(AppConstants, WebSettingsAreConfigured) {
    EXPECT_FALSE(AppConstants::webHost().isEmpty());
    EXPECT_TRUE(AppConstants::supportEmail().contains('@'));
}
