#include "features/voice/room_rules.h"

#include <gtest/gtest.h>

namespace kavru::voice::test {
namespace {

const AppLocalizations& roomRulesEn() {
    return lookupAppLocalizations(QStringLiteral("en"));
}

const AppLocalizations& roomRulesTr() {
    return lookupAppLocalizations(QStringLiteral("tr"));
}

social::VoiceOccupant roomRulesOccupant(const char* id) {
    return social::VoiceOccupant{.userId = QString::fromUtf8(id), .displayName = QString::fromUtf8(id)};
}

TEST(RoomGridColumns, FollowTheWidth) {
    const std::vector<std::pair<double, int>> cases = {{-5, 2},  {0, 2},   {250, 1}, {300, 2},
                                                       {459, 2}, {700, 3}, {920, 4}, {2000, 4}};
    for (const auto& [width, columns] : cases) EXPECT_EQ(roomGridColumns(width), columns) << width;
}

TEST(RoomPages, SixteenTilesAPageAndTheStoredPageClamped) {
    struct Case {
        int tiles;
        int storedPage;
        int pages;
        int shown;
        RoomPageSpan span;
    };
    const std::vector<Case> cases = {
        {0, 0, 1, 0, {0, 0}},   {1, 0, 1, 0, {0, 1}},   {16, 0, 1, 0, {0, 16}}, {17, 0, 2, 0, {0, 16}},
        {17, 1, 2, 1, {16, 1}}, {16, 1, 1, 0, {0, 16}}, {25, 5, 2, 1, {16, 9}}, {25, -1, 2, 0, {0, 16}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roomPageCount(c.tiles), c.pages) << c.tiles;
        EXPECT_EQ(roomPageShown(c.storedPage, c.tiles), c.shown) << c.tiles << " " << c.storedPage;
        EXPECT_EQ(roomPage(roomPageShown(c.storedPage, c.tiles), c.tiles), c.span) << c.tiles << " " << c.storedPage;
    }
    EXPECT_EQ(roomPage(2, 17).count, 0);
}

TEST(RoomSectionLine, CountsEveryTileInBothLanguages) {
    EXPECT_EQ(roomSectionLine(roomRulesEn(), 17), QStringLiteral("In this room — 17 of 50"));
    EXPECT_EQ(roomSectionLine(roomRulesTr(), 0), QStringLiteral("Bu odada — 0/50"));
}

TEST(RoomSeats, AreFoundByTheUserId) {
    const auto tiles = buildRoomTiles({roomRulesOccupant("a"), roomRulesOccupant("b")}, {});
    EXPECT_EQ(seatKeyFor(tiles[1]), QStringLiteral("seat:b"));
    EXPECT_EQ(seatIndexOf(tiles, QStringLiteral("seat:b")), 1);
    EXPECT_EQ(seatIndexOf(tiles, QStringLiteral("seat:c")), std::nullopt);
}

TEST(BuildRoomTiles, EnrichesTheOccupantsWithTheRoom) {
    auto muted = roomRulesOccupant("m");
    muted.serverMuted = true;
    auto outsideSharer = roomRulesOccupant("s");
    outsideSharer.sharing = true;
    RoomTileInputs inside{
        .ownUserId = QStringLiteral("me"),
        .outside = false,
        .remoteShares = {{"b:1", true, 1600, 900}, {"b:2", false, 10, 10}, {"c:1", false, 0, 900}},
        .presence = {{{"b:1", true, true, false, true, true}, {"m:1", true, false, false, true, false}}, true},
        .mutedForMe = {QStringLiteral("c")},
        .ownMuted = true,
        .ownCameraOn = true,
        .ownShareRunning = true,
        .ownFacing = CameraFacing::back,
        .hasLocalCameraTrack = true,
        .hasLocalShareTrack = true};
    RoomTileInputs outside{.ownUserId = QStringLiteral("me"), .mutedForMe = {QStringLiteral("c")}};

    struct Case {
        const char* name;
        social::VoiceOccupant occupant;
        const RoomTileInputs* inputs;
        RoomTile expected;
    };
    const std::vector<Case> cases = {
        {"own, inside",
         roomRulesOccupant("me"),
         &inside,
         {.occupant = roomRulesOccupant("me"),
          .isSelf = true,
          .hasShareTrack = true,
          .isSharing = true,
          .isMuted = true,
          .isSpeaking = true,
          .cameraOn = true,
          .hasCameraTrack = true,
          .cameraFacing = CameraFacing::back}},
        {"first share of a sharer on two devices, speaking while muted",
         roomRulesOccupant("b"),
         &inside,
         {.occupant = roomRulesOccupant("b"),
          .hasShareTrack = true,
          .isSharing = true,
          .shareHasSound = true,
          .shareAspectRatio = 1600.0 / 900.0,
          .shareIdentity = QStringLiteral("b:1"),
          .isMuted = true,
          .isSpeaking = true,
          .cameraOn = true,
          .hasCameraTrack = true,
          .cameraIdentity = QStringLiteral("b:1")}},
        {"unknown share size, muted for me",
         roomRulesOccupant("c"),
         &inside,
         {.occupant = roomRulesOccupant("c"),
          .mutedForMe = true,
          .hasShareTrack = true,
          .isSharing = true,
          .shareIdentity = QStringLiteral("c:1")}},
        {"muted by a moderator never speaks", muted, &inside, {.occupant = muted}},
        {"sharing flag ignored inside", outsideSharer, &inside, {.occupant = outsideSharer}},
        {"sharing flag outside", outsideSharer, &outside, {.occupant = outsideSharer, .isSharing = true}},
        {"outside: only the service's flags",
         roomRulesOccupant("c"),
         &outside,
         {.occupant = roomRulesOccupant("c"), .mutedForMe = true}},
    };
    for (const auto& c : cases) {
        const auto tiles = buildRoomTiles({c.occupant}, *c.inputs);
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0], c.expected) << c.name;
    }
    const auto none = buildRoomTiles({roomRulesOccupant("me")}, {});
    EXPECT_FALSE(none[0].isSelf);
}

TEST(RoomTilePicture, ShareThenCameraThenAvatar) {
    struct Case {
        RoomTile tile;
        bool focused;
        RoomTilePictureKind kind;
    };
    const std::vector<Case> cases = {
        {{.isSharing = true}, false, RoomTilePictureKind::share},
        {{.isSharing = true, .cameraOn = true, .hasCameraTrack = true}, false, RoomTilePictureKind::share},
        {{.isSharing = true, .cameraOn = true, .hasCameraTrack = true}, true, RoomTilePictureKind::camera},
        {{.isSharing = true, .cameraOn = true}, true, RoomTilePictureKind::share},
        {{.cameraOn = true}, false, RoomTilePictureKind::avatar},
        {{.cameraOn = true, .hasCameraTrack = true}, false, RoomTilePictureKind::camera},
        {{}, true, RoomTilePictureKind::avatar},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].tile.pictureKind(cases[i].focused), cases[i].kind) << i;
}

TEST(RoomTileSpoken, NamesThePartsInOrderInBothLanguages) {
    auto bot = roomRulesOccupant("Robo");
    bot.isBot = true;
    bot.serverMuted = true;
    const social::VoiceOccupant blank{
        .userId = QStringLiteral("x"), .username = QStringLiteral(" "), .displayName = QStringLiteral("  ")};
    struct Case {
        RoomTile tile;
        bool focused;
        QString en;
        QString tr;
    };
    const std::vector<Case> cases = {
        {{.occupant = roomRulesOccupant("Ann"), .isSelf = true, .isMuted = true},
         false,
         "Ann, you, camera off, muted",
         "Ann, sen, kamera kapalı, sessizde"},
        {{.occupant = roomRulesOccupant("Ann"),
          .isSelf = true,
          .isSharing = true,
          .isMuted = true,
          .isDeafened = true,
          .cameraOn = true},
         true,
         "Ann, you, sharing your screen, camera on, deafened, focused",
         "Ann, sen, ekranını paylaşıyorsun, kamera açık, sağırlaştırılmış, odakta"},
        {{.occupant = bot, .mutedForMe = true, .isSharing = true, .isSpeaking = true},
         false,
         "Robo, BOT, sharing their screen, muted by a moderator, muted for you, speaking",
         "Robo, BOT, ekranını paylaşıyor, bir moderatör tarafından susturuldu, senin için sessize alındı, "
         "konuşuyor"},
        {{.occupant = blank}, false, "Someone", "Biri"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(roomTileSpoken(roomRulesEn(), c.tile, c.focused), c.en);
        EXPECT_EQ(roomTileSpoken(roomRulesTr(), c.tile, c.focused), c.tr);
    }
    EXPECT_EQ((RoomTile{.occupant = roomRulesOccupant("Ann"), .isSelf = true}).labelIn(roomRulesTr()),
              QStringLiteral("Ann (sen)"));
}

TEST(RoomTileCamera, MirrorsOnlyTheOwnFrontCamera) {
    EXPECT_TRUE((RoomTile{.isSelf = true}).mirrorsCamera());
    EXPECT_TRUE((RoomTile{.isSelf = true, .cameraFacing = CameraFacing::front}).mirrorsCamera());
    EXPECT_FALSE((RoomTile{.isSelf = true, .cameraFacing = CameraFacing::back}).mirrorsCamera());
    EXPECT_FALSE((RoomTile{.cameraFacing = CameraFacing::front}).mirrorsCamera());
}

TEST(JoinFoot, LinesInOrderInBothLanguages) {
    const QString here = QStringLiteral("v1");
    auto stateOf = [&](VoiceChannelStatus status, bool reconnecting, std::optional<QString> channel,
                       std::optional<VoiceJoinRefusal> refusal, std::optional<QString> refusedChannel) {
        VoiceChannelState s;
        s.status = status;
        s.isReconnecting = reconnecting;
        s.channelId = std::move(channel);
        s.refusal = refusal;
        s.refusedChannelId = std::move(refusedChannel);
        return s;
    };
    struct Case {
        const char* name;
        VoiceChannelState state;
        JoinFoot en;
        std::optional<QString> tr;
    };
    using S = VoiceChannelStatus;
    const std::vector<Case> cases = {
        {"out", stateOf(S::out, false, {}, {}, {}), {}, {}},
        {"closed here beats a refusal",
         stateOf(S::closed, false, here, VoiceJoinRefusal::full, here),
         {QStringLiteral("This channel was deleted"), false, false, false},
         QStringLiteral("Bu kanal silindi")},
        {"rejoin window",
         stateOf(S::lost, true, here, {}, {}),
         {QStringLiteral("Reconnecting…"), true, true, false},
         QStringLiteral("Yeniden bağlanılıyor…")},
        {"lost here",
         stateOf(S::lost, false, here, VoiceJoinRefusal::full, here),
         {QStringLiteral("Connection lost — click to rejoin"), false, true, true},
         QStringLiteral("Bağlantı koptu — yeniden katılmak için tıkla")},
        {"lost elsewhere", stateOf(S::lost, false, QStringLiteral("v2"), {}, {}), {}, {}},
        {"refused here",
         stateOf(S::out, false, {}, VoiceJoinRefusal::onCall, here),
         {QStringLiteral("Finish your call to join")},
         QStringLiteral("Katılmak için aramanı bitir")},
        {"refused elsewhere", stateOf(S::out, false, {}, VoiceJoinRefusal::full, QStringLiteral("v2")), {}, {}},
        {"no frame encryption",
         stateOf(S::out, false, {}, VoiceJoinRefusal::noFrameEncryption, here),
         {QStringLiteral("This device can't encrypt voice. Update Kavru to join.")},
         QStringLiteral("Bu cihaz sesi şifreleyemiyor. Katılmak için Kavru'yu güncelle.")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinFootFor(roomRulesEn(), c.state, here), c.en) << c.name;
        EXPECT_EQ(joinFootFor(roomRulesTr(), c.state, here).line, c.tr) << c.name;
    }
}

}  // namespace
}  // namespace kavru::voice::test
