#include "host/app_library.h"
#include "host/registration.h"
#include "base/channels/channel_error.h"
#include "base/channels/linked_messengers.h"
#include "base/channels/method_channel.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace kavru::host {
namespace {

std::vector<QString> gRegistered;

void recordA(const Registrar& r) {
    gRegistered.push_back("A:" + r.key);
}
void recordB(const Registrar& r) {
    gRegistered.push_back("B:" + r.key);
}

TEST(HostRegistration, RegistersInTableOrder) {
    gRegistered.clear();
    const Registration table[] = {
        {"KavruNoiseSuppressionPlugin", recordA},
        {"VideoPackage", nullptr},  // a registrar is asked for, nothing is registered
        {"WebRtcBridge", recordB},
        {"MediaRoom", recordA},
    };
    const QStringList keys = registerAll(table, nullptr, nullptr);
    EXPECT_EQ(keys, (QStringList{"KavruNoiseSuppressionPlugin", "VideoPackage", "WebRtcBridge", "MediaRoom"}));
    EXPECT_EQ(gRegistered, (std::vector<QString>{"A:KavruNoiseSuppressionPlugin", "B:WebRtcBridge", "A:MediaRoom"}));
}

TEST(HostRegistration, RefusesBadTablesBeforeRegisteringAnything) {
    struct Case {
        const char* name;
        std::vector<Registration> table;
    };
    const Case cases[] = {
        {"repeated key", {{"One", recordA}, {"Two", recordA}, {"One", recordB}}},
        {"empty key", {{"One", recordA}, {"", recordA}}},
        {"no key", {{"One", recordA}, {nullptr, recordA}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gRegistered.clear();
        EXPECT_THROW(registerAll(c.table, nullptr, nullptr), std::logic_error);
        EXPECT_TRUE(gRegistered.empty());
    }
}

TEST(HostRegistration, TheProgramsTablesAreValid) {
    EXPECT_NO_THROW(registerAll(hostPlugins(), nullptr, nullptr));
    EXPECT_NO_THROW(registerAll(hostChannels(), nullptr, nullptr));
}

class HostPluginRows : public test::LoopTest {};

// The first row of the program's plugins is the noise suppression, and it
// is that row which makes the channel the application's client calls
// answer: before it runs the channel has no handler, after it the plugin
// answers (no capture path in this process: not available).
TEST_F(HostPluginRows, NoiseSuppressionIsRegisteredFirst) {
    ASSERT_FALSE(hostPlugins().empty());
    EXPECT_STREQ(hostPlugins()[0].key, "KavruNoiseSuppressionPlugin");
    LinkedMessengers link;
    MethodChannel app(QStringLiteral("kavru_noise_suppression"), link.app());
    EXPECT_THROW(runTask(app.invokeMethod(QStringLiteral("isAvailable"))), ChannelNotImplemented);
    registerAll(hostPlugins().first(1), link.host(), nullptr);
    EXPECT_EQ(runTask(app.invokeMethod(QStringLiteral("isAvailable"))), QVariant(false));
}

TEST(AppLibraryLookup, SearchOrder) {
    struct Case {
        const char* name;
        QString explicitPath;
        QStringList expected;
    };
    const Case cases[] = {
        {"explicit path only", "/opt/x/libkavru_app.so", {"/opt/x/libkavru_app.so"}},
        {"next to the program, build tree, installed",
         QString(),
         {"/b/host/libkavru_app.so", "/b/app/libkavru_app.so", "/b/lib/libkavru_app.so", "/usr/lib/libkavru_app.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appLibraryCandidates(c.explicitPath, "/b/host", "/usr/lib"), c.expected);
    }
}

}  // namespace
}  // namespace kavru::host
