// The host side of "mavrel/push_to_talk": the channel's methods over the
// global shortcut engine.

#include "host/push_to_talk_channel.h"

#include "base/channels/channel_error.h"
#include "base/time/manual_clock.h"

#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace kavru::host {
namespace {

// Only here varies between the cases. Listening itself succeeds and no key or button is ever down,
// so differing answers can come only from available().
class PttChannelInput final : public global_input::InputSource {
public:
    bool available() const override { return here; }
    bool listen() override { return true; }
    void stopListening() override {}
    bool keyDownNow(uint32_t) override { return false; }
    bool buttonDownNow(uint32_t) override { return false; }
    bool here = true;
};

TEST(HostPushToTalkChannel, AnswersByWhetherRawInputCanBeHeard) {
    const QVariant watchArgs = QVariantMap{
        {"bindings", QVariantList{QVariantMap{{"name", "pushToTalk"}, {"kind", "mouse"}, {"button", "back"}}}}};
    struct Case {
        bool here;
        const char* watch;
        const char* permission;
    };
    for (const Case& c : {Case{true, "watching", "allowed"}, Case{false, "failed", "refused"}}) {
        PttChannelInput input;
        input.here = c.here;
        ManualClock clock;
        // Declared after the input and the clock, so the engine is destroyed before both. Its
        // callback is empty because no press is simulated.
        global_input::GlobalInputEngine engine(input, clock, [](const QString&, const QString&) {});
        // Unavailable input is an ordinary answer, "failed", and not an error the application
        // would have to catch.
        EXPECT_EQ(handlePushToTalkCall(engine, MethodCall{"watch", watchArgs}), QString::fromLatin1(c.watch));
        EXPECT_EQ(handlePushToTalkCall(engine, MethodCall{"permission", {}}), QString::fromLatin1(c.permission));
        // Asking for permission gives the same answer as querying it; the request changes nothing
        // in either case.
        EXPECT_EQ(handlePushToTalkCall(engine, MethodCall{"requestPermission", {}}), QString::fromLatin1(c.permission));
        // Runs after the refused watch too, so unwatch must also cope with an engine that never
        // began watching.
        EXPECT_FALSE(handlePushToTalkCall(engine, MethodCall{"unwatch", {}}).isValid());
        EXPECT_FALSE(engine.watching());
        EXPECT_THROW(handlePushToTalkCall(engine, MethodCall{"pressed", {}}), ChannelNotImplemented);
    }
}

}  // namespace
}  // namespace kavru::host
