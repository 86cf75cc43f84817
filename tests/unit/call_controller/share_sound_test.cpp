/*
 * Checks the sound of a share someone else sends: whether it is heard at all, and how loud.
 * ShareHeard tells a ShareRoom which share is wanted, ShareSoundVolumeCubit keeps the slider and
 * mute for one identity, and KeyedShareRoom passes both kinds of call on to ShareSounds under a
 * fixed room key. Recorders stand in for the room and the sounds, so the tests compare exact calls
 * in order. What a listener changed is undone when the share goes away or another takes its place.
 */
#include "features/calls/share_sound.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <limits>

namespace kavru::calls {
namespace {

// The room's side, written down in order.
class ShareSoundTestRoom final : public ShareRoom {
public:
    // The identity is logged first although it is the second parameter, so heard:a:1:0 reads as
    // identity a:1 no longer heard.
    void setShareHeard(bool heard, const QString& identity) override {
        log << QStringLiteral("heard:%1:%2").arg(identity).arg(heard);
    }
    void setShareSoundVolume(const QString& identity, double volume) override {
        log << QStringLiteral("volume:%1:%2").arg(identity).arg(volume);
    }
    QStringList log;
};

TEST(ShareSoundTest, TheRoomHearsOfEveryChangeOfTheWantedShareOnly) {
    ShareSoundTestRoom room;
    {
        // The inner scope matters: destroying ShareHeard is what sends the last heard:b:2:0, and
        // the room has to outlive it to record that.
        ShareHeard heard(room);
        heard.apply(QStringLiteral("a:1"), false);
        EXPECT_EQ(room.log, QStringList());
        heard.apply(QStringLiteral("a:1"), true);
        heard.apply(QStringLiteral("a:1"), true);
        EXPECT_EQ(room.log, QStringList({QStringLiteral("heard:a:1:1")}));
        // Going from a:1 to b:2 first turns a:1 off and then b:2 on, so the two shares are not
        // both heard in between.
        heard.apply(QStringLiteral("b:2"), true);
    }
    EXPECT_EQ(room.log, QStringList({QStringLiteral("heard:a:1:1"), QStringLiteral("heard:a:1:0"),
                                     QStringLiteral("heard:b:2:1"), QStringLiteral("heard:b:2:0")}));
}

TEST(ShareSoundTest, MuteKeepsTheVolumeAndTheSliderUnmutes) {
    ShareSoundTestRoom room;
    ShareSoundVolumeCubit volume(room, QStringLiteral("a:1"));
    volume.setVolume(1.5);
    volume.toggleMute();
    EXPECT_EQ(volume.state(), (ShareSoundLevel{1.5, true}));
    volume.toggleMute();
    volume.toggleMute();
    volume.setVolume(0.4);
    EXPECT_EQ(volume.state(), (ShareSoundLevel{0.4, false}));
    EXPECT_EQ(room.log, QStringList({QStringLiteral("volume:a:1:1.5"), QStringLiteral("volume:a:1:0"),
                                     QStringLiteral("volume:a:1:1.5"), QStringLiteral("volume:a:1:0"),
                                     QStringLiteral("volume:a:1:0.4")}));
}

TEST(ShareSoundTest, ClampsTheSliderToItsRange) {
    struct {
        // The range is 0 to 2, both ends included. NaN has its own case because it compares false
        // with every number, so a plain pair of comparisons could let it through.
        double asked;
        double kept;
    } const cases[] = {{-0.5, 0}, {0, 0},   {0.05, 0.05},
                       {2, 2},    {2.5, 2}, {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        ShareSoundTestRoom room;
        ShareSoundVolumeCubit volume(room, QStringLiteral("a:1"));
        volume.setVolume(c.asked);
        EXPECT_EQ(volume.state().volume, c.kept) << c.asked;
    }
    // With a top of 2, steps of 0.05 make each notch of the slider worth 5%.
    EXPECT_DOUBLE_EQ(ShareSoundVolumeCubit::kMaxVolume / ShareSoundVolumeCubit::kSteps, 0.05);
}

// The media room's share sounds, written down with the room they were for.
class ShareSoundTestSounds final : public ShareSounds {
public:
    void setShareHeard(const QString& roomKey, bool heard, const QString& identity) override {
        // The two-string form of arg fills %1 and %2 in one pass and leaves %3 for the flag.
        log << QStringLiteral("%1 heard:%2:%3").arg(roomKey, identity).arg(heard);
    }
    void setShareSoundVolume(const QString& roomKey, const QString& identity, double volume) override {
        log << QStringLiteral("%1 volume:%2:%3").arg(roomKey, identity).arg(volume);
    }
    QStringList log;
};

// The keyed room clamps too, whatever its caller sends: -0.5 and NaN become 0, and 3 becomes 2. It
// does not drop repeats, so 2 and 3 give two equal lines.
TEST(ShareSoundTest, AKeyedRoomSpeaksForItsOwnRoomWithinTheVolumesRange) {
    ShareSoundTestSounds sounds;
    KeyedShareRoom room(sounds, QStringLiteral("call-1"));
    room.setShareHeard(true, QStringLiteral("a:1"));
    for (const double volume : {-0.5, 0.4, 2.0, 3.0, std::numeric_limits<double>::quiet_NaN()})
        room.setShareSoundVolume(QStringLiteral("a:1"), volume);
    room.setShareHeard(false, QStringLiteral("a:1"));
    EXPECT_EQ(sounds.log,
              (QStringList{"call-1 heard:a:1:1", "call-1 volume:a:1:0", "call-1 volume:a:1:0.4", "call-1 volume:a:1:2",
                           "call-1 volume:a:1:2", "call-1 volume:a:1:0", "call-1 heard:a:1:0"}));
}

TEST(ShareSoundTest, HandsTheLevelBackWhenItMovesOrGoes) {
    struct {
        const char* name;
        std::optional<double> set;
        bool mute;
        QStringList sentAtEnd;
    } const cases[] = {
        {"left at 100%", std::nullopt, false, {}},
        {"set back to 100%", 1.0, false, {}},
        {"at 40%", 0.4, false, {QStringLiteral("volume:a:1:1")}},
        {"muted", std::nullopt, true, {QStringLiteral("volume:a:1:1")}},
    };
    for (const auto& c : cases) {
        // Both ways to end are held to the same list: moving on to another identity and closing
        // for good.
        for (bool moves : {false, true}) {
            ShareSoundTestRoom room;
            ShareSoundVolumeCubit volume(room, QStringLiteral("a:1"));
            if (c.set) volume.setVolume(*c.set);
            if (c.mute) volume.toggleMute();
            // Forgets the calls made while setting up, so only what the end itself sends is
            // compared.
            room.log.clear();
            if (moves) {
                // The old identity gets its volume of 1 back only if the room last heard something
                // else. Nothing is sent for b:2, whose level starts at the default.
                volume.setIdentity(QStringLiteral("b:2"));
                EXPECT_EQ(volume.state(), ShareSoundLevel{}) << c.name;
            } else {
                volume.close();
            }
            EXPECT_EQ(room.log, c.sentAtEnd) << c.name << (moves ? " (moved)" : " (gone)");
        }
    }
}

// The volume is shown as a share of 100, so 1.5 gives 150, and Turkish puts the percent sign in
// front of the number.
TEST(ShareSoundTest, WordsTheVolumeInBothLanguages) {
    struct {
        const char* language;
        double volume;
        const char* label;
    } const cases[] = {
        {"en", 1.5, "150%"}, {"tr", 1.5, "%150"}, {"en", 0.05, "5%"}, {"tr", 2, "%200"}, {"en", 0, "0%"}};
    for (const auto& c : cases) {
        EXPECT_EQ(shareVolumeLabel(lookupAppLocalizations(QString::fromLatin1(c.language)), c.volume),
                  QString::fromLatin1(c.label))
            << c.language << c.volume;
    }
}

}  // namespace
}  // namespace kavru::calls
