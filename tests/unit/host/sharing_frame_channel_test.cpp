// The host side of "mavrel/sharing_frame": the channel's argument rules
// over a recorded frame.
#include "host/sharing_frame_channel.h"

#include "base/channels/channel_error.h"

#include <QVariantMap>
#include <gtest/gtest.h>

namespace kavru::host {
namespace {

// Keeps the last request and agrees to show only on the connected display, so a test can tell a
// display that was asked for and declined from one never asked for.
class RecordedSharingFrame final : public screen_share::SharingFrame {
public:
    bool show(const screen_share::SharingFrameRequest& request) override {
        shown = request;
        return request.display == connected;
    }
    void hide() override {
        ++hides;
        shown.reset();
    }
    uint32_t connected = 5;
    std::optional<screen_share::SharingFrameRequest> shown;
    int hides = 0;
};

TEST(HostSharingFrameChannel, ShowsOnlyForADisplayNumber) {
    struct Case {
        QVariant arguments;
        // Empty when the arguments must be rejected before the frame is reached.
        std::optional<uint32_t> asked;  // the display the frame is asked for
        bool answer;
    };
    // The id must be text holding a number that fits 32 unsigned bits. "+5" reads as 5 and "-0" as
    // 0, which is asked for but not connected. "4294967296" is one more than the largest such
    // number, 4294967295, so the frame is never asked. The plain number 5 is refused for not being
    // text.
    const Case cases[] = {
        {QVariantMap{{"sourceId", "5"}}, 5u, true},
        {QVariantMap{{"sourceId", "+5"}, {"isWindow", false}}, 5u, true},
        {QVariantMap{{"sourceId", "-0"}}, 0u, false},
        {QVariantMap{{"sourceId", "7"}}, 7u, false},
        {QVariantMap{{"sourceId", "-5"}}, std::nullopt, false},
        {QVariantMap{{"sourceId", "abc"}}, std::nullopt, false},
        {QVariantMap{{"sourceId", ""}}, std::nullopt, false},
        {QVariantMap{{"sourceId", "4294967296"}}, std::nullopt, false},
        {QVariantMap{{"sourceId", 5}}, std::nullopt, false},
        {QVariantMap{}, std::nullopt, false},
        {QVariant(), std::nullopt, false},
    };
    for (const Case& c : cases) {
        RecordedSharingFrame frame;
        EXPECT_EQ(handleSharingFrameCall(frame, MethodCall{"show", c.arguments}), QVariant(c.answer))
            << c.arguments.toMap().value("sourceId").toString().toStdString();
        // Separates the two kinds of false: "7" reaches the frame, which declines it, while "abc"
        // leaves shown empty.
        EXPECT_EQ(frame.shown ? std::optional<uint32_t>(frame.shown->display) : std::nullopt, c.asked);
        // Arguments naming no display leave the frame as it was.
        EXPECT_EQ(frame.hides, 0);
    }
}

TEST(HostSharingFrameChannel, HideAnswersNullAndOtherMethodsAreUnknown) {
    RecordedSharingFrame frame;
    EXPECT_FALSE(handleSharingFrameCall(frame, MethodCall{"hide", {}}).isValid());
    // Null is also what a method that did nothing might answer, so the count proves the frame was
    // really told to hide.
    EXPECT_EQ(frame.hides, 1);
    // "Show" fails on its capital letter, and "isWindow" is an argument of show, not a method.
    for (const char* method : {"Show", "isWindow", ""})
        EXPECT_THROW(handleSharingFrameCall(frame, MethodCall{method, {}}), ChannelNotImplemented) << method;
}

}  // namespace
}  // namespace kavru::host
