// A lease's share operations over a scripted room, screens and border.
#include "features/voice/room_share_verbs.h"
#include "tests/support/loop_test.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <stdexcept>

namespace kavru::voice::test {
namespace {

CaptureSource verbsScreen(const QString& id, int width = 3024, int height = 1964) {
    return CaptureSource{id, QStringLiteral("Screen ") + id, width, height, id == QStringLiteral("0"), false, {}};
}

class VerbsScriptedRoom final : public rooms::RoomShareControl {
public:
    bool startScreenShare(const rooms::ScreenShareRequest& request) override {
        requests.push_back(request);
        return inRoom;
    }
    bool moveScreenShare(const rooms::ScreenShareRequest& request) override {
        log << QStringLiteral("room:move");
        requests.push_back(request);
        return inRoom;
    }
    void stopScreenShare() override { log << QStringLiteral("room:stop"); }
    Stream<QString>& screenShareFailures() override { return failures; }

    bool inRoom = true;
    std::vector<rooms::ScreenShareRequest> requests;
    QStringList log;
    Stream<QString> failures;
};

class VerbsScriptedScreens final : public ShareScreens {
public:
    bool canCapture() override { return capture; }
    std::vector<CaptureSource> sources() override { return {verbsScreen(QStringLiteral("0"))}; }
    std::optional<QByteArray> picture(const QString& id) override { return QByteArray("picture of ") + id.toUtf8(); }
    bool capture = true;
};

class VerbsScriptedFrame final : public ShareFrame {
public:
    explicit VerbsScriptedFrame(QStringList& log) : log_(log) {}
    QCoro::Task<bool> show(CaptureSource source) override {
        log_ << QStringLiteral("frame:") + source.id;
        co_return drawable;
    }
    void hide() override { log_ << QStringLiteral("frame:hide"); }
    bool drawable = true;

private:
    QStringList& log_;
};

class RoomShareVerbsTest : public kavru::test::LoopTest {
protected:
    VerbsScriptedRoom room;
    VerbsScriptedScreens screens;
    VerbsScriptedFrame frame{room.log};
    bool holds = true;
    RoomShareVerbs verbs{room, screens, frame, [this] { return holds; }};
};

TEST(RoomShareRequestTest, AScreenIsAskedForAtTheSizeAndCapOfItsQuality) {
    struct Case {
        const char* name;
        ShareQuality quality;
        int width, height;
        rooms::ScreenShareRequest request;
    };
    const Case cases[] = {
        {"clear", ShareQuality::clear, 3024, 1964, {QStringLiteral("1"), 1664, 1080, 30, 8'000'000}},
        {"smooth", ShareQuality::smooth, 1920, 1080, {QStringLiteral("1"), 1280, 720, 60, 7'500'000}},
        {"clear and smooth",
         ShareQuality::clearAndSmooth,
         3024,
         1964,
         {QStringLiteral("1"), 1664, 1080, 60, 12'000'000}},
        {"a small screen, unscaled", ShareQuality::clear, 1440, 900, {QStringLiteral("1"), 1440, 900, 30, 5'000'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenShareRequestFor(verbsScreen(QStringLiteral("1"), c.width, c.height), c.quality), c.request);
    }
}

TEST_F(RoomShareVerbsTest, AShareIsFramedThenSentAndAStopHidesTheFrame) {
    EXPECT_FALSE(runTask(verbs.startShare(ShareQuality::clear, /*sound=*/true, verbsScreen(QStringLiteral("1")))));
    runTask(verbs.stopShare());
    EXPECT_EQ(room.log,
              (QStringList{QStringLiteral("frame:1"), QStringLiteral("frame:hide"), QStringLiteral("room:stop")}));
    const rooms::ScreenShareRequest asked{QStringLiteral("1"), 1664, 1080, 30, 8'000'000};
    EXPECT_EQ(room.requests, std::vector<rooms::ScreenShareRequest>{asked});
}

TEST_F(RoomShareVerbsTest, AStartTheRoomRefusesHidesTheFrameAndFails) {
    room.inRoom = false;
    EXPECT_THROW(runTask(verbs.startShare(ShareQuality::clear, false, verbsScreen(QStringLiteral("1")))),
                 std::runtime_error);
    EXPECT_EQ(room.log, (QStringList{QStringLiteral("frame:1"), QStringLiteral("frame:hide")}));
}

TEST_F(RoomShareVerbsTest, AFailedMoveDrawsTheFrameAroundTheScreenSharedBefore) {
    runTask(verbs.startShare(ShareQuality::clear, false, verbsScreen(QStringLiteral("0"))));
    runTask(verbs.switchShareMonitor(verbsScreen(QStringLiteral("1")), ShareQuality::smooth));
    room.inRoom = false;
    EXPECT_THROW(runTask(verbs.switchShareMonitor(verbsScreen(QStringLiteral("2")), ShareQuality::smooth)),
                 std::runtime_error);
    EXPECT_EQ(room.log,
              (QStringList{QStringLiteral("frame:0"), QStringLiteral("frame:1"), QStringLiteral("room:move"),
                           QStringLiteral("frame:2"), QStringLiteral("room:move"), QStringLiteral("frame:1")}));
    EXPECT_EQ(room.requests.back().sourceId, QStringLiteral("2"));
}

TEST_F(RoomShareVerbsTest, ALeaseThatNoLongerHoldsTheRoomListsNothingAndSharesNothing) {
    EXPECT_TRUE(runTask(verbs.requestScreenRecording()));
    EXPECT_EQ(runTask(verbs.screenPicture(QStringLiteral("0"))), QByteArray("picture of 0"));
    holds = false;
    EXPECT_TRUE(runTask(verbs.listSources()).empty());
    EXPECT_FALSE(runTask(verbs.screenPicture(QStringLiteral("0"))));
    EXPECT_FALSE(runTask(verbs.requestScreenRecording()));
    EXPECT_THROW(runTask(verbs.startShare(ShareQuality::clear, false, verbsScreen(QStringLiteral("0")))),
                 std::runtime_error);
    runTask(verbs.stopShare());
    EXPECT_TRUE(room.requests.empty());
    EXPECT_EQ(room.log, QStringList{QStringLiteral("frame:hide")});
}

TEST_F(RoomShareVerbsTest, ScreensThatCannotBeReadOfferNothingAndAreNotAllowed) {
    screens.capture = false;
    EXPECT_TRUE(runTask(verbs.listSources()).empty());
    EXPECT_FALSE(runTask(verbs.requestScreenRecording()));
}

}  // namespace
}  // namespace kavru::voice::test
