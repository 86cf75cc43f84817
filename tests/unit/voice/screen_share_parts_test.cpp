// The display server's screens as shareable sources.
#include "features/voice/screen_share_parts.h"
#include "platform/screen_share/fake_screen_system.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

CaptureSource partsSource(const QString& id, int width, int height, bool main) {
    return CaptureSource{id, QStringLiteral("Screen ") + id, width, height, main, false, {}};
}

TEST(SystemShareScreensTest, EachScreenIsOfferedAtItsMonitorsSizeMainFirst) {
    screen_share::FakeScreenSystem system;
    system.screens = {{0, QRect(0, 0, 1920, 1080), false}, {1, QRect(1920, 0, 2560, 1440), true}};
    SystemShareScreens screens(system);
    const std::vector<CaptureSource> offered = screens.sources();
    ASSERT_FALSE(offered.empty());
    // The names are the display layer's; only ids, sizes and the main mark are ours.
    std::vector<CaptureSource> plain = offered;
    for (CaptureSource& s : plain) s.name = QStringLiteral("Screen ") + s.id;
    EXPECT_EQ(plain, (std::vector<CaptureSource>{partsSource(QStringLiteral("1"), 2560, 1440, true),
                                                 partsSource(QStringLiteral("0"), 1920, 1080, false)}));

    // Where screens cannot be read nothing is offered and nothing is pictured.
    system.capturable = false;
    EXPECT_FALSE(screens.canCapture());
    EXPECT_TRUE(screens.sources().empty());
    EXPECT_FALSE(screens.picture(QStringLiteral("1")));
}

TEST(SystemShareScreensTest, APictureIsTheScreensThumbnailAndAnUnknownScreenHasNone) {
    screen_share::FakeScreenSystem system;
    system.screens = {{0, QRect(0, 0, 1920, 1080), true}};
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::red);
    system.pictures.insert(0, picture);
    SystemShareScreens screens(system);
    const auto thumbnail = screens.picture(QStringLiteral("0"));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(QImage::fromData(*thumbnail).size(), QSize(320, 180));
    EXPECT_FALSE(screens.picture(QStringLiteral("4")));
}

}  // namespace
}  // namespace kavru::voice::test
