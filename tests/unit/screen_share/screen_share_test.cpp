// What the media layer is answered about screens, over a fake display
// server.
#include "platform/screen_share/fake_screen_system.h"
#include "platform/screen_share/screen_share.h"

#include <QVariantList>
#include <gtest/gtest.h>

namespace kavru::screen_share {
namespace {

// Asks ScreenShare for sources, thumbnails and capture plans, with a fake display server supplying
// monitors and pictures. Each test builds its own system here, adjusts it if needed, then hands it
// to a ScreenShare and checks whether the answer is a value or an error with an exact message.
// Monitor 1 is the main one and has a picture; monitor 0 is listed without one, which separates a
// missing picture from an unknown id.
FakeScreenSystem twoScreenShareMonitors() {
    FakeScreenSystem system;
    system.screens = {{0, QRect(0, 0, 1920, 1080), false}, {1, QRect(1920, 0, 1440, 900), true}};
    QImage picture(1440, 900, QImage::Format_RGB32);
    picture.fill(Qt::white);
    system.pictures.insert(1, picture);
    return system;
}

TEST(ScreenShare, SourcesAreScreensOnly) {
    FakeScreenSystem system = twoScreenShareMonitors();
    ScreenShare share(system);
    const QList<ScreenSource> screens{{"1", "Screen 1"}, {"0", "Screen 2"}};
    struct Case {
        QVariant types;
        std::variant<QList<ScreenSource>, ScreenShareError> answer;
    };
    // "window" is a valid type that adds no sources, so asking for it alone succeeds with an empty
    // list, while an empty request is an error. One unknown type fails the whole request, even
    // beside "screen".
    const Case cases[] = {
        {QVariantList{"screen"}, screens},
        {QVariantList{"window", "screen"}, screens},
        {QVariantList{"window"}, QList<ScreenSource>{}},
        {QVariantList{}, ScreenShareError{"At least one type is required"}},
        {QVariantList{"screen", "tab"}, ScreenShareError{"Invalid type"}},
        {QVariant(), ScreenShareError{"types is required"}},
    };
    for (const Case& c : cases) EXPECT_EQ(share.desktopSources(c.types), c.answer) << c.types.toString().toStdString();
}

TEST(ScreenShare, WaylandOffersNothing) {
    FakeScreenSystem system = twoScreenShareMonitors();
    system.capturable = false;
    ScreenShare share(system);
    EXPECT_FALSE(share.requestScreenRecording());
    // No capture means an empty list here, not an error. The expected list is wrapped in the
    // variant so that both sides have the same type.
    EXPECT_EQ(share.desktopSources(QVariantList{"screen"}),
              (std::variant<QList<ScreenSource>, ScreenShareError>{QList<ScreenSource>{}}));
    EXPECT_EQ(std::get<ScreenShareError>(share.planCapture(std::nullopt, 30)).message, "No matching display");
    EXPECT_TRUE(std::holds_alternative<ScreenShareError>(share.thumbnail("1")));

    // A session type that is given decides alone, so "x11" wins over a Wayland display name. The
    // display name counts when the type is empty.
    EXPECT_TRUE(sessionIsWayland("wayland", ""));
    EXPECT_FALSE(sessionIsWayland("x11", "wayland-0"));
    EXPECT_TRUE(sessionIsWayland("", "wayland-0"));
    EXPECT_FALSE(sessionIsWayland("", ""));
}

TEST(ScreenShare, ThumbnailsAnswerByWhatIsThere) {
    FakeScreenSystem system = twoScreenShareMonitors();
    ScreenShare share(system);
    EXPECT_TRUE(share.requestScreenRecording());
    const auto png = share.thumbnail("1");
    ASSERT_TRUE(std::holds_alternative<QByteArray>(png));
    // The 1440 × 900 picture scales to 320 × 200 and loses 20 rows to fit.
    EXPECT_EQ(QImage::fromData(std::get<QByteArray>(png), "PNG").size(), QSize(320, 180));
    EXPECT_EQ(std::get<ScreenShareError>(share.thumbnail("0")).message, "No thumbnail found");
    // An empty id names no source here; it does not stand for the main monitor.
    for (const char* id : {"2", "", "x"})
        EXPECT_EQ(std::get<ScreenShareError>(share.thumbnail(id)).message, "No source found") << id;
}

TEST(ScreenShare, CaptureTakesTheChosenMonitorWhole) {
    FakeScreenSystem system = twoScreenShareMonitors();
    ScreenShare share(system);
    // Without an id the main monitor is planned, and a rate of 0.5 is raised to 1.
    const auto main = share.planCapture(std::nullopt, 0.5);
    ASSERT_TRUE(std::holds_alternative<CapturePlan>(main));
    // The area keeps the monitor's desktop offset of 1920, not a corner at zero.
    EXPECT_EQ(std::get<CapturePlan>(main).area, QRect(1920, 0, 1440, 900));
    EXPECT_EQ(std::get<CapturePlan>(main).frameRate, 1);
    const auto other = share.planCapture(QString("0"), 15.9);
    ASSERT_TRUE(std::holds_alternative<CapturePlan>(other));
    EXPECT_EQ(std::get<CapturePlan>(other).area, QRect(0, 0, 1920, 1080));
    EXPECT_EQ(std::get<CapturePlan>(other).frameRate, 15);
    EXPECT_EQ(std::get<ScreenShareError>(share.planCapture(QString("3"), 30)).message, "No matching display");
}

}  // namespace
}  // namespace kavru::screen_share
