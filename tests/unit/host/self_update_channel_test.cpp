// The host side of "kavru/self_update" without an update framework: the
// state map says no updater runs, install is refused, later does nothing,
// and the channel is opened last.
#include "host/self_update_channel.h"

#include "base/channels/channel_error.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace kavru::host {
namespace {

// Its values return in the state map: the version as both runningVersion and runningBuild, the
// path as runningFrom and the number as launchedAt.
const RunningProgram kSelfUpdateProgram{"1.0.9", "/usr/bin/kavru", 1.7e12};

TEST(HostSelfUpdateChannel, TheStateSaysNoUpdaterRuns) {
    const QVariantMap state = handleSelfUpdateCall(kSelfUpdateProgram, MethodCall{"state", {}}).toMap();
    const QVariantMap expected{
        {"available", false},      {"runningVersion", "1.0.9"},
        {"runningBuild", "1.0.9"}, {"runningFrom", "/usr/bin/kavru"},
        {"feed", QVariant()},      {"notStarted", QVariant()},
        {"ready", false},          {"version", QVariant()},
        {"lastCheck", QVariant()}, {"checking", false},
        {"launchedAt", 1.7e12},
    };
    // The whole map is compared, so an added, renamed or dropped key fails here as surely as a
    // changed value.
    EXPECT_EQ(state, expected);
    // Nothing known is null, never missing.
    const QVariantMap unknown = selfUpdateState(RunningProgram{{}, "/x", std::nullopt});
    // The size is what tells null from missing: value() gives an invalid QVariant in both cases,
    // so the loop below would pass even if the keys were absent.
    EXPECT_EQ(unknown.size(), 11);
    for (const char* key : {"runningVersion", "runningBuild", "launchedAt"})
        EXPECT_FALSE(unknown.value(key).isValid()) << key;
}

TEST(HostSelfUpdateChannel, InstallIsRefusedLaterDoesNothingOtherMethodsAreUnknown) {
    // Refusal is a plain false, distinct from the null that "later" answers.
    EXPECT_EQ(handleSelfUpdateCall(kSelfUpdateProgram, MethodCall{"install", {}}), QVariant(false));
    EXPECT_FALSE(handleSelfUpdateCall(kSelfUpdateProgram, MethodCall{"later", {}}).isValid());
    // "State" differs from a real method only in its capital, so names are matched exactly.
    for (const char* method : {"check", "State", "", "started"})
        EXPECT_THROW(handleSelfUpdateCall(kSelfUpdateProgram, MethodCall{method, {}}), ChannelNotImplemented) << method;
}

TEST(HostSelfUpdateChannel, TheHostsChannelsOpenInTheirOrder) {
    QStringList keys;
    for (const auto& row : hostChannels()) keys << QString::fromLatin1(row.key);
    // Compares the full list in order, so adding or moving a host channel means changing this line
    // as well.
    EXPECT_EQ(keys, (QStringList{"mavrel/media", "mavrel/sharing_frame", "mavrel/push_to_talk", "kavru/self_update"}));
}

}  // namespace
}  // namespace kavru::host
