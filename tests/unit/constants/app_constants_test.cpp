#include "core/constants/app_constants.h"

#include <gtest/gtest.h>

#include <type_traits>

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

// A flag is fixed for the build: a boolean constant the compiler sees, so
// no setting or environment can change what it governs at run time.
template <const bool& Flag>
constexpr bool fixedForTheBuild() {
    return std::is_same_v<std::remove_cvref_t<decltype(Flag)>, bool> && std::bool_constant<Flag>::value == Flag;
}

// Each flag holds on the desktop and is fixed for the build; what the
// socket and the notifications do with theirs is checked where they are
// made (the lifecycle and the composition tests).
TEST(AppConstants, EveryCapabilityFlagHoldsOnTheDesktop) {
    const struct {
        const char* name;
        bool value;
        bool fixed;
    } flags[] = {
        {"holdsSocketWhileHidden", AppConstants::holdsSocketWhileHidden,
         fixedForTheBuild<AppConstants::holdsSocketWhileHidden>()},
        {"drawsOwnNotifications", AppConstants::drawsOwnNotifications,
         fixedForTheBuild<AppConstants::drawsOwnNotifications>()},
        {"picksAudioDevicesInCall", AppConstants::picksAudioDevicesInCall,
         fixedForTheBuild<AppConstants::picksAudioDevicesInCall>()},
        {"opensShareBox", AppConstants::opensShareBox, fixedForTheBuild<AppConstants::opensShareBox>()},
    };
    for (const auto& flag : flags) {
        EXPECT_TRUE(flag.fixed) << flag.name;
        EXPECT_TRUE(flag.value) << flag.name;
    }
}
