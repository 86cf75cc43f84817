// The router's database steps over the real database.
#include "core/storage/app_database.h"
#include "core/messages/message_status.h"
#include "core/sync/inbound/route_effects.h"
#include "core/social/presence_stores.h"
#include "core/sync/inbound/route_handlers.h"
#include "tests/fakes/sync/hand_off_fakes.h"

#include "tests/support/db_loop_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru::sync {
namespace {

// Runs the router's storage steps against a database that is opened for each test of this fixture.
// Receipts and failed sends are applied straight to prepared rows, which are then read back.
// Friendship events take a longer path: the local state is read, the effects are worked out from
// it, and only then are rows written, so repeating an event finds nothing left to do. The
// remaining tests cover the stored receipt setting and, without a database, the names that come
// with voice presence.
class RouterStepsTest : public test::DatabaseLoopTest {
protected:
    void SetUp() override { openDatabase(); }
    // Every row goes into conversation "c1". The status is the raw stored number; as the ids below
    // show, 0 is queued, 1 sent, 2 delivered and 4 failed, while 3 is read.
    void message(const QString& id, const QString& sender, int64_t createdMs, int64_t status) {
        auto m = storage::MessagesCompanion::insert(id, "c1", sender, "x", 0, status);
        m.createdAt = storage::fromEpochMs(createdMs);
        runTask(db->run(storage::q::insertMessage, m, clock.nowMs()));
    }
    // The row is dereferenced without a check, so the id must have been inserted before.
    int64_t status(const QString& id) { return runTask(db->messageById(id))->status; }
};

TEST_F(RouterStepsTest, ReadWatermarkMovesOwnMessagesForwardOnly) {
    message("queued", "me", 100, 0);
    message("sent", "me", 200, 1);
    message("delivered", "me", 300, 2);
    message("failed", "me", 300, 4);
    message("later", "me", 500, 1);
    message("theirs", "bob", 100, 2);
    // The watermark is 300 and includes that moment: "delivered", created exactly then, becomes 3.
    // "failed" has the same time but keeps 4, "later" at 500 lies beyond the mark, and "theirs"
    // has another sender.
    runTask(applyReceiptEffects(*db, ReceiptWatermarkApply{ReceiptWatermarkKind::read, "c1", "me", 300}));
    EXPECT_EQ(status("queued"), 3);
    EXPECT_EQ(status("sent"), 3);
    EXPECT_EQ(status("delivered"), 3);
    EXPECT_EQ(status("failed"), 4);
    EXPECT_EQ(status("later"), 1);
    EXPECT_EQ(status("theirs"), 2);
}

TEST_F(RouterStepsTest, DeliveredReceiptKeepsReadButTakesTheServerTime) {
    message("m1", "me", 100, 3);
    runTask(applyReceiptEffects(*db, ReceiptMessageDelivered{"m1", int64_t{150}}));
    const auto row = runTask(db->messageById("m1"));
    EXPECT_EQ(row->status, 3);
    // The receipt's time replaces the local one, 100 becoming 150, although the status stays at 3
    // because delivered would be a step back from read.
    EXPECT_EQ(storage::toEpochMs(row->createdAt), 150);
    // A receipt for an id with no row, and with no time, has to finish without an error.
    runTask(applyReceiptEffects(*db, ReceiptMessageDelivered{"nobody", std::nullopt}));
}

TEST_F(RouterStepsTest, BareMismatchFailsEveryWaitingSend) {
    for (const char* id : {"a", "b"}) {
        message(id, "me", 100, 0);
        // A waiting send consists of a message row and an outbox entry. Both are checked below,
        // since an entry left behind would still count as pending for a message already shown as
        // failed.
        runTask(db->run(storage::q::enqueueOutbox,
                        storage::OutboxCompanion::insert(id, "c1", storage::Blob{'{', '}'}, "[]")));
    }
    runTask(failEveryWaitingSend(*db));
    EXPECT_EQ(status("a"), messages::MessageStatus::failed);
    EXPECT_EQ(status("b"), messages::MessageStatus::failed);
    EXPECT_EQ(runTask(db->run(storage::q::outboxPendingCount)), 0);
}

TEST_F(RouterStepsTest, FriendshipChangesWriteRowsOnce) {
    const auto apply = [&](const char* json) {
        const auto env = *FriendshipChangedEnvelope::fromJson(Json::parse(json));
        // The local state is read again for every event. That is why an identical second event
        // comes out as a noop.
        const auto local = runTask(friendshipLocalState(*db, env.userId));
        const auto fx = handleFriendshipChanged(env, local);
        runTask(applyFriendshipEffects(*db, fx));
        return fx.noop;
    };
    EXPECT_FALSE(apply(R"({"user_id":"u","state":"pending_incoming","username":"ann","avatar":"av"})"));
    EXPECT_TRUE(apply(R"({"user_id":"u","state":"pending_incoming","username":"ann","avatar":"av"})"));
    EXPECT_EQ(runTask(db->run(storage::q::friendRequestById, "u"))->direction, "in");
    // Accepting moves the user from the request table to the friend table; the two checks below
    // make sure that no row stays behind in the first.
    EXPECT_FALSE(apply(R"({"user_id":"u","state":"accepted","username":"ann","avatar":"av"})"));
    EXPECT_TRUE(runTask(db->run(storage::q::friendById, "u")));
    EXPECT_FALSE(runTask(db->run(storage::q::friendRequestById, "u")));
    EXPECT_TRUE(apply(R"({"user_id":"u","state":"accepted","username":"ann","avatar":"av"})"));
    EXPECT_FALSE(apply(R"({"user_id":"u","state":"none"})"));
    EXPECT_FALSE(runTask(db->run(storage::q::friendById, "u")));
    EXPECT_TRUE(apply(R"({"user_id":"u","state":"none"})"));
}

// A friendship event: names and picture stamp always recorded, an incoming
// request always noticed, the rows written once, and the presence forgotten
// exactly when the friendship ended (not when a friend row turns into a
// request, and also when no row was left to delete).
TEST_F(RouterStepsTest, FriendshipChangesRecordNamesNoticeRequestsAndForgetPresenceWhenEnded) {
    test::RecordingFaces faces;
    test::RecordingRequestNotices requests;
    social::FriendPresenceStore presence;
    const auto event = [&](const char* json) {
        auto envelope = FriendshipChangedEnvelope::fromJson(Json::parse(json));
        // ASSERT_TRUE returns from the enclosing function, so this lambda must return void. A
        // failure leaves only the lambda, not the whole test.
        ASSERT_TRUE(envelope) << json;
        runTask(applyFriendshipChanged(*envelope, *db, faces, requests, presence));
    };
    const auto online = [&] { presence.apply(Json::parse(R"({"user_id": "u1", "state": "online"})")); };
    const auto local = [&] { return runTask(friendshipLocalState(*db, "u1")); };

    event(R"({"user_id": "u1", "state": "accepted", "username": "ann", "display_name": "Ann", "avatar": "a1"})");
    EXPECT_TRUE(local().friendRowExists);
    EXPECT_EQ(faces.stamped, QStringList{"u1"});
    EXPECT_EQ(faces.identities, (std::vector<UserIdentityUpsert>{{"u1", QString("ann"), QString("Ann")}}));
    EXPECT_TRUE(requests.shown.empty());

    // The user is set online first, because a presence that was never set could not show whether
    // it was kept or forgotten.
    online();
    event(R"({"user_id": "u1", "state": "pending_incoming", "username": "ann", "avatar": "a1"})");
    // The same request arrives twice: the row is already there the second time, but the notice
    // must be shown again.
    event(R"({"user_id": "u1", "state": "pending_incoming", "username": "ann", "avatar": "a1"})");
    EXPECT_FALSE(local().friendRowExists);
    EXPECT_EQ(local().requestDirection, FriendRequestDirection::incoming);
    EXPECT_EQ(requests.shown.size(), 2u) << "each incoming request event is noticed";
    EXPECT_EQ(requests.shown[0], (std::pair<QString, std::optional<QString>>{"u1", QString("ann")}));
    EXPECT_EQ(presence.stateOf("u1"), social::FriendPresenceState::online) << "a request is no ended friendship";

    event(R"({"user_id": "u1", "state": "none"})");
    EXPECT_FALSE(local().requestRowExists);
    EXPECT_EQ(presence.stateOf("u1"), social::FriendPresenceState::offline);
    // The user is put online again although no row is left, so that the next event has a presence
    // to forget.
    online();
    event(R"({"user_id": "u1", "state": "none"})");
    EXPECT_EQ(presence.stateOf("u1"), social::FriendPresenceState::offline) << "forgotten with no row left too";
    // One accepted, two pending_incoming and two none events make five, including those that
    // changed no row.
    EXPECT_EQ(faces.stamped.size(), 5) << "the picture stamp of every event";
}

// Whether read receipts are taken comes from the user's setting itself.
TEST_F(RouterStepsTest, ReadReceiptsFollowTheStoredSetting) {
    TokenStorage tokens(keychain, [] { return QStringLiteral("http://127.0.0.1"); });
    ReadReceiptToggleService toggle(keychain);
    runTask(toggle.setEnabled(false));
    // A second service over the same keychain starts without the first one's memory, so the value
    // it reports after load() must come from storage.
    ReadReceiptToggleService loaded(keychain);
    runTask(loaded.load());
    StoredReceiptRoutes routes(tokens, loaded, *db);
    EXPECT_FALSE(routes.readReceiptsOn()) << "the stored setting, once loaded";
    // The routes were built before this change, so the true result below shows that the setting is
    // asked for on each call and not copied at construction.
    runTask(loaded.setEnabled(true));
    EXPECT_TRUE(routes.readReceiptsOn());
}

// A voice room's presence keeps its occupants and the names they come with.
TEST(PresenceRoutes, VoiceOccupantsNamesGoToThePictureDirectory) {
    social::FriendPresenceStore friends;
    social::VoicePresenceStore voice;
    test::RecordingFaces faces;
    PresenceStoreRoutes routes(friends, voice, faces);
    // The three occupants cover a full identity, a username of blanks only, and a display name
    // without a username.
    routes.voicePresence(Json::parse(R"({"channel_id": "v1", "occupants": [
        {"user_id": "ann", "username": "ann", "display_name": "Ann"},
        {"user_id": "bob", "username": " "},
        {"user_id": "cat", "display_name": "Cat"}]})"));
    drainEvents();
    // Bob still counts as an occupant; his blank name only keeps him out of the recorded
    // identities.
    EXPECT_EQ(voice.occupantCountOf("v1"), 3);
    const std::vector<UserIdentityUpsert> expected{{"ann", QString("ann"), QString("Ann")},
                                                   {"cat", std::nullopt, QString("Cat")}};
    EXPECT_EQ(faces.identities, expected) << "an occupant without a name changes nothing";
}

}  // namespace
}  // namespace kavru::sync
