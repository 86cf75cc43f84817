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

// What the build was configured with (the CMake cache) is what the program
// reads, character for character, and the address rule applies to it.
TEST(AppConstants, BuildSettingsReachTheProgramUnchanged) {
    EXPECT_EQ(AppConstants::configuredApiBaseUrl(), QString::fromUtf8(KAVRU_TEST_API_BASE_URL));
    EXPECT_EQ(AppConstants::webHost(), QString::fromUtf8(KAVRU_TEST_WEB_HOST));
    EXPECT_EQ(AppConstants::supportEmail(), QString::fromUtf8(KAVRU_TEST_SUPPORT_EMAIL));
    const QString configured = QString::fromUtf8(KAVRU_TEST_API_BASE_URL).trimmed();
    EXPECT_EQ(AppConstants::resolveApiBaseUrl(),
              configured.isEmpty() ? QStringLiteral("http://127.0.0.1:8080") : configured);
}

TEST(AppConstants, EveryCapabilityFlagHoldsOnTheDesktop) {
    const std::pair<const char*, bool> flags[] = {
        {"holdsSocketWhileHidden", AppConstants::holdsSocketWhileHidden},
        {"drawsOwnNotifications", AppConstants::drawsOwnNotifications},
        {"picksAudioDevicesInCall", AppConstants::picksAudioDevicesInCall},
        {"opensShareBox", AppConstants::opensShareBox},
    };
    for (const auto& [name, value] : flags) {
        EXPECT_TRUE(value) << name;
    }
}
