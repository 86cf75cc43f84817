// The account's journeys through the real program against the development
// service: a forgotten password, the device limit, a changed password,
// blocking from a profile, the own profile and its photo, and a restored
// session receiving a message.

#include "tests/e2e/app/journey_steps.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kavru {
namespace {

using devtest::Device;
using devtest::Http;
using devtest::Json;
using devtest::pollUntil;
using devtest::storedWhen;
using devtest::userIdOf;
using devtest::waitForPrefix;
using devtest::waitGone;

class AccountJourney : public devtest::JourneyTest {
protected:
    // The status of a sign-in through the API with this password (200 adds a
    // device; a wrong password is refused with 403).
    int signInStatus(const std::string& email, const std::string& password) {
        devtest::Account account;
        account.email = email;
        account.password = password;
        return Http(service.base()).post("/v1/auth/login", devtest::loginBody(account)).status;
    }
    std::string codeFor(const std::string& email) {
        const Json answer = Http(service.base()).get("/_test/email-code?email=" + email).body;
        return answer.is_object() ? answer.value("code", "") : "";
    }
    Json stored(const std::string& userId) {
        return Http(service.base()).get("/_test/users/" + userId + "/stored").body;
    }
    // The messages a device's database holds, read while its program is
    // closed; -1 when the database cannot be read.
    static int storedMessages(const QString& root) {
        const QByteArray path = QFile::encodeName(root + "/data/kavru/mavrel.db");
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM messages", -1, &query, nullptr) == SQLITE_OK &&
                sqlite3_step(query) == SQLITE_ROW)
                count = sqlite3_column_int(query, 0);
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return count;
    }
    // Whether a device's keychain (the development mode's file) holds `key`.
    static bool keychainHolds(const QString& root, const QString& key) {
        QFile file(root + "/data/kavru/dev-keychain/keychain.json");
        if (!file.open(QIODevice::ReadOnly)) return false;
        return QJsonDocument::fromJson(file.readAll()).object().contains(key);
    }
};

TEST_F(AccountJourney, AForgottenPasswordIsResetByTheMailedCodeThenChangedFromTheAccountScreen) {
    {
        Device first(folder("first"), service.base());
        signUp(first, "ela@example.com", "ela", 1100, 800);
        first.command("close");
        EXPECT_EQ(first.finish(), 0) << qPrintable(first.errors());
    }
    // Another device, the password forgotten.
    Device a(folder("second"), service.base());
    ASSERT_TRUE(a.started());
    JOURNEY_STEP(a, "wait sign-in-screen 30000");
    JOURNEY_STEP(a, "setbounds 0 0 1100 800");
    JOURNEY_STEP(a, "click sign-in-forgot");
    JOURNEY_STEP(a, "wait forgot-password-screen 5000");
    JOURNEY_STEP(a, "type forgot-email ela@example.com");
    JOURNEY_STEP(a, "click forgot-submit");
    JOURNEY_STEP(a, "wait reset-password-screen 15000");
    std::string code;
    devtest::pollFor([&] { return (code = codeFor("ela@example.com")).size() == 6; });
    ASSERT_EQ(code.size(), 6u);
    JOURNEY_STEP(a, "type reset-code " + QString::fromStdString(code));
    JOURNEY_STEP(a, "type reset-password fresh start 1");
    JOURNEY_STEP(a, "click reset-submit");
    // Back at sign-in with the e-mail filled in and a note.
    JOURNEY_STEP(a, "wait sign-in-screen 15000");
    EXPECT_EQ(pollUntil(a, "prop sign-in-email text", "ela@example.com"), "ela@example.com");
    EXPECT_EQ(pollUntil(a, "prop toast-text text", "Password changed. Sign in with your new one.", 5000),
              "Password changed. Sign in with your new one.")
        << qPrintable(a.errors());
    EXPECT_EQ(signInStatus("ela@example.com", "correct horse"), 403);
    JOURNEY_STEP(a, "type sign-in-password fresh start 1");
    JOURNEY_STEP(a, "click sign-in-submit");
    JOURNEY_STEP(a, "wait home-shell 20000");

    // Account → Change password: the screen closes after "Password changed.".
    // The reset's note has gone from the window's foot.
    EXPECT_TRUE(waitGone(a, "toast-text")) << qPrintable(a.errors());
    JOURNEY_STEP(a, "go /settings");
    JOURNEY_STEP(a, "push /settings/password");
    JOURNEY_STEP(a, "wait change-password-screen 10000");
    JOURNEY_STEP(a, "type change-password-current fresh start 1");
    JOURNEY_STEP(a, "type change-password-new second thought 2");
    JOURNEY_STEP(a, "click change-password-submit");
    EXPECT_EQ(pollUntil(a, "prop toast-text text", "Password changed."), "Password changed.") << qPrintable(a.errors());
    EXPECT_TRUE(waitGone(a, "change-password-screen")) << qPrintable(a.errors());
    EXPECT_EQ(signInStatus("ela@example.com", "fresh start 1"), 403);
    EXPECT_EQ(signInStatus("ela@example.com", "second thought 2"), 200);
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
}

TEST_F(AccountJourney, AtTheDeviceLimitASecondDeviceTakesTheFirstDevicesPlace) {
    Device first(folder("first"), service.base());
    signUp(first, "fen@example.com", "fen", 1100, 800);
    const std::string userId = userIdOf(service.base(), "fen@example.com");
    const Json before = storedWhen(service.base(), userId, [](const Json& s) { return s["devices"].size() == 1; });
    ASSERT_EQ(before["devices"].size(), 1u) << before.dump();
    const int64_t firstDevice = before["devices"][0]["device_id"].get<int64_t>();
    // The first device writes to Gül, so its database holds a message.
    {
        Device gul(folder("gul"), service.base());
        signUp(gul, "gul@example.com", "gul", 700, 800);
        gul.command("close");
        EXPECT_EQ(gul.finish(), 0) << qPrintable(gul.errors());
    }
    Http http(service.base());
    JOURNEY_STEP(first, "wait conversation-list-start 10000");
    JOURNEY_STEP(first, "click conversation-list-start");
    JOURNEY_STEP(first, "wait start-chat-field 10000");
    JOURNEY_STEP(first, "type start-chat-field gul");
    JOURNEY_STEP(first, "click start-chat-submit");
    ASSERT_TRUE(devtest::chatShown(first, 20000));
    JOURNEY_STEP(first, "type composer-field Before the take-over");
    EXPECT_EQ(pollUntil(first, "prop composer-field text", "Before the take-over"), "Before the take-over");
    JOURNEY_STEP(first, "key composer-field Return");
    ASSERT_NE(waitForPrefix(first, "message-bubble-"), "none") << qPrintable(first.errors());
    ASSERT_LT(http.post("/_test/config", Json{{"device_limit", 1}}).status, 300);
    // The first program ends before its device is taken over: a running one
    // notices at once (the session-end journeys show that) and would start
    // again already signed out.
    first.command("close");
    EXPECT_EQ(first.finish(), 0) << qPrintable(first.errors());
    ASSERT_GT(storedMessages(folder("first")), 0);
    ASSERT_TRUE(keychainHolds(folder("first"), "owner_marker"));

    Device second(folder("second"), service.base());
    ASSERT_TRUE(second.started());
    JOURNEY_STEP(second, "wait sign-in-screen 30000");
    JOURNEY_STEP(second, "setbounds 0 0 1100 800");
    JOURNEY_STEP(second, "type sign-in-email fen@example.com");
    JOURNEY_STEP(second, "type sign-in-password correct horse");
    JOURNEY_STEP(second, "click sign-in-submit");
    // The picker lists the first device; "Sign out" waits for a choice.
    JOURNEY_STEP(second, "wait device-picker 15000");
    EXPECT_EQ(second.command("prop device-picker-sign-out enabled"), "false");
    EXPECT_EQ(second.command("findall device-picker-row-"), "device-picker-row-" + QString::number(firstDevice));
    JOURNEY_STEP(second, "click device-picker-row-" + QString::number(firstDevice));
    EXPECT_EQ(pollUntil(second, "prop device-picker-sign-out enabled", "true", 5000), "true");
    JOURNEY_STEP(second, "click device-picker-sign-out");
    // Signed in: the shell, and no picker left over it.
    JOURNEY_STEP(second, "wait home-shell 20000");
    EXPECT_TRUE(waitGone(second, "device-picker", 5000)) << qPrintable(second.errors());
    EXPECT_EQ(second.command("location"), "/home");

    // The first device was signed out at the service.
    const Json after = storedWhen(service.base(), userId, [](const Json& s) {
        return s["devices"].size() == 2 && s["devices"][0].value("revoked", false);
    });
    ASSERT_EQ(after["devices"].size(), 2u) << after.dump();
    EXPECT_TRUE(after["devices"][0].value("revoked", false)) << after.dump();
    EXPECT_FALSE(after["devices"][1].value("revoked", true)) << after.dump();
    // Started again, the first device's session is refused: the sign-in
    // screen with the signed-out warning.
    Device again(folder("first"), service.base());
    ASSERT_TRUE(again.started());
    JOURNEY_STEP(again, "wait sign-in-screen 30000");
    EXPECT_EQ(again.command("wait home-shell 100"), "timeout");
    EXPECT_EQ(again.command("prop sign-in-arrival warning"), "true");

    again.command("close");
    second.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
    // The revoked device kept nothing: no messages, no owner.
    EXPECT_EQ(storedMessages(folder("first")), 0);
    EXPECT_FALSE(keychainHolds(folder("first"), "owner_marker"));
    EXPECT_EQ(second.finish(), 0) << qPrintable(second.errors());
}

TEST_F(AccountJourney, CarolIsBlockedFromHerProfileAndUnblockedFromTheBlockedList) {
    Http http(service.base());
    const devtest::Account carol = devtest::signUp(http, "carol");
    Device a(folder("alice"), service.base());
    signUp(a, "alice@example.com", "alice", 1100, 800);
    const std::string aliceId = userIdOf(service.base(), "alice@example.com");

    JOURNEY_STEP(a, "push /users/" + QString::fromStdString(carol.userId));
    JOURNEY_STEP(a, "wait user-profile-dialog 10000");
    EXPECT_EQ(pollUntil(a, "prop user-profile-name text", "carol"), "carol") << qPrintable(a.errors());
    JOURNEY_STEP(a, "click user-profile-more");
    JOURNEY_STEP(a, "wait row-block 5000");
    JOURNEY_STEP(a, "click row-block");
    JOURNEY_STEP(a, "wait block-confirm 5000");
    JOURNEY_STEP(a, "click block-confirm");
    const Json blocked = storedWhen(service.base(), aliceId, [](const Json& s) { return s["blocks"].size() == 1; });
    EXPECT_EQ(blocked["blocks"], Json::array({carol.userId})) << blocked.dump();
    JOURNEY_STEP(a, "click user-profile-close");
    EXPECT_TRUE(waitGone(a, "user-profile-dialog", 5000));

    // Settings → Blocked: Carol's row; unblocked there without a question.
    JOURNEY_STEP(a, "go /settings/blocked");
    const QString row = "blocked-user-" + QString::fromStdString(carol.userId);
    JOURNEY_STEP(a, "wait " + row + " 15000");
    JOURNEY_STEP(a, "click blocked-user-unblock-" + QString::fromStdString(carol.userId));
    const Json unblocked = storedWhen(service.base(), aliceId, [](const Json& s) { return s["blocks"].empty(); });
    EXPECT_EQ(unblocked["blocks"], Json::array()) << unblocked.dump();
    EXPECT_TRUE(waitGone(a, row)) << qPrintable(a.errors());
    JOURNEY_STEP(a, "wait blocked-users-empty 5000");
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
}

TEST_F(AccountJourney, AProfilesNameBioAndPhotoReachTheServiceAndThePhotoShowsAfterARestart) {
    // Two pictures on Alice's disk; the one set first is red, its
    // replacement blue.
    const QString red = folder("red.png");
    const QString blue = folder("blue.jpg");
    for (const auto& [path, colour] : {std::pair{red, qRgb(220, 30, 30)}, std::pair{blue, qRgb(30, 60, 220)}}) {
        ASSERT_TRUE(devtest::savePicture(path, 640, 480, colour));
    }
    // Carol, Alice's friend, sees what the service serves of her.
    Http http(service.base());
    const devtest::Account carol = devtest::signUp(http, "carol");
    Device a(folder("alice"), service.base());
    signUp(a, "alice@example.com", "alice", 1100, 800);
    const std::string aliceId = userIdOf(service.base(), "alice@example.com");
    ASSERT_LT(http.post("/_test/users/" + aliceId + "/friends/" + carol.userId, Json::object()).status, 300);
    const auto alice = [&] { return http.get("/v1/users/" + aliceId, carol.access).body; };
    // The stamp the service holds once `ready` holds (or after the cap).
    const auto stampWhen = [&](const std::function<bool(const Json&)>& ready) {
        Json stamp;
        devtest::pollFor([&] { return ready(stamp = alice().value("avatar", Json())); });
        return stamp;
    };
    // The colour of the middle of the picture Carol downloads.
    const auto servedColour = [&]() -> QRgb {
        const devtest::HttpResult answer = http.get("/v1/users/" + aliceId + "/avatar", carol.access);
        const QImage served = QImage::fromData(answer.raw);
        if (answer.status != 200 || served.isNull()) return 0;
        EXPECT_LE(std::max(served.width(), served.height()), 512);
        return served.pixel(served.width() / 2, served.height() / 2);
    };
    const auto near = [](QRgb got, QRgb want) {
        return std::abs(qRed(got) - qRed(want)) < 24 && std::abs(qGreen(got) - qGreen(want)) < 24 &&
               std::abs(qBlue(got) - qBlue(want)) < 24;
    };
    // Set or replace: the button, the file dialog, the cropper's "Use".
    const auto choosePhoto = [](Device& device, const QString& path) {
        JOURNEY_STEP(device, "click avatar_set_button");
        ASSERT_EQ(pollUntil(device, "pick " + path, "ok", 10000), "ok") << qPrintable(device.errors());
        JOURNEY_STEP(device, "wait avatar_crop_use 15000");
        ASSERT_EQ(pollUntil(device, "prop avatar_crop_use enabled", "true"), "true") << qPrintable(device.errors());
        JOURNEY_STEP(device, "click avatar_crop_use");
        // The cropper's dialog goes; until then it holds the clicks.
        ASSERT_TRUE(waitGone(device, "picture-cropper")) << qPrintable(device.errors());
        ASSERT_TRUE(waitGone(device, "adaptive-sheet-dialog")) << qPrintable(device.errors());
    };

    // Name and bio, saved.
    JOURNEY_STEP(a, "go /settings/profile");
    JOURNEY_STEP(a, "wait display_name_field 15000");
    ASSERT_EQ(pollUntil(a, "prop avatar_set_button enabled", "true"), "true") << qPrintable(a.errors());
    EXPECT_EQ(a.command("prop profile-avatar source.hasPicture"), "false");
    JOURNEY_STEP(a, "type display_name_field Alice Doe");
    JOURNEY_STEP(a, "type bio_field Sea and sun");
    JOURNEY_STEP(a, "click profile-save");
    EXPECT_TRUE(devtest::pollFor([&] {
        const Json shown = alice();
        return shown["display_name"] == Json("Alice Doe") && shown["bio"] == Json("Sea and sun");
    })) << alice().dump();

    // A photo: the service holds its stamp and serves the picture, square
    // and small; the profile shows it.
    choosePhoto(a, red);
    if (HasFatalFailure()) return;
    const Json first = stampWhen([](const Json& stamp) { return stamp.is_string(); });
    ASSERT_TRUE(first.is_string()) << alice().dump() << qPrintable(a.errors());
    EXPECT_TRUE(near(servedColour(), qRgb(220, 30, 30)));
    EXPECT_EQ(pollUntil(a, "prop profile-avatar source.hasPicture", "true"), "true") << qPrintable(a.errors());

    // The program closed and started again: the profile shows the photo.
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    Device again(folder("alice"), service.base());
    ASSERT_TRUE(again.started());
    JOURNEY_STEP(again, "wait home-shell 30000");
    JOURNEY_STEP(again, "setbounds 0 0 1100 800");
    JOURNEY_STEP(again, "go /settings/profile");
    JOURNEY_STEP(again, "wait profile-avatar 15000");
    EXPECT_EQ(pollUntil(again, "prop profile-avatar source.hasPicture", "true"), "true") << qPrintable(again.errors());
    EXPECT_EQ(pollUntil(again, "prop avatar_set_button text", "Replace photo"), "Replace photo");
    EXPECT_EQ(again.command("prop display_name_field text"), "Alice Doe");

    // Replaced: a new stamp and the new picture; then removed: no stamp,
    // nothing served, the profile without a picture.
    choosePhoto(again, blue);
    if (HasFatalFailure()) return;
    const Json second = stampWhen([&](const Json& stamp) { return stamp.is_string() && stamp != first; });
    ASSERT_TRUE(second.is_string() && second != first) << alice().dump() << qPrintable(again.errors());
    EXPECT_TRUE(near(servedColour(), qRgb(30, 60, 220)));
    EXPECT_EQ(pollUntil(again, "prop profile-avatar source.hasPicture", "true"), "true");
    JOURNEY_STEP(again, "click avatar_remove_button");
    EXPECT_TRUE(stampWhen([](const Json& stamp) { return stamp.is_null(); }).is_null()) << alice().dump();
    EXPECT_EQ(http.get("/v1/users/" + aliceId + "/avatar", carol.access).status, 404);
    EXPECT_EQ(pollUntil(again, "prop profile-avatar source.hasPicture", "false"), "false")
        << qPrintable(again.errors());
    EXPECT_TRUE(waitGone(again, "avatar_remove_button", 10000));
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AccountJourney, AfterARestoreAMessageFromAnotherClientIsStoredAndAcknowledged) {
    Device bob(folder("bob"), service.base());
    signUp(bob, "bob@example.com", "bob", 700, 800);
    {
        Device alice(folder("alice"), service.base());
        signUp(alice, "alice@example.com", "alice", 700, 800);
        alice.command("close");
        EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    }
    // Restored from the stored session: one device, its socket open.
    Device alice(folder("alice"), service.base());
    ASSERT_TRUE(alice.started());
    JOURNEY_STEP(alice, "wait home-shell 30000");
    const std::string aliceId = userIdOf(service.base(), "alice@example.com");
    const Json restored = storedWhen(service.base(), aliceId, [](const Json& s) {
        return s["devices"].size() == 1 && s["devices"][0].value("connected", false);
    });
    ASSERT_TRUE(restored["devices"][0].value("connected", false)) << restored.dump();

    // Bob writes to her from his own program.
    JOURNEY_STEP(bob, "wait conversation-list-start 10000");
    JOURNEY_STEP(bob, "click conversation-list-start");
    JOURNEY_STEP(bob, "wait start-chat-field 10000");
    JOURNEY_STEP(bob, "type start-chat-field alice");
    JOURNEY_STEP(bob, "click start-chat-submit");
    ASSERT_TRUE(devtest::chatShown(bob, 20000));
    JOURNEY_STEP(bob, "type composer-field After the restore");
    EXPECT_EQ(pollUntil(bob, "prop composer-field text", "After the restore"), "After the restore")
        << qPrintable(bob.command("location"));
    JOURNEY_STEP(bob, "key composer-field Return");
    const QString bubble = waitForPrefix(bob, "message-bubble-");
    ASSERT_NE(bubble, "none") << "at " << qPrintable(bob.command("location")) << ", composer holding \""
                              << qPrintable(bob.command("prop composer-field text")) << "\"\n"
                              << qPrintable(bob.errors());
    const std::string messageId = bubble.mid(QStringLiteral("message-bubble-").size()).toStdString();

    // Her device stored it (her list has it unread) and acknowledged it;
    // the service counts it delivered and Bob's bubble says so.
    const QString row = waitForPrefix(alice, "conversation-row-");
    ASSERT_NE(row, "none") << qPrintable(alice.errors());
    EXPECT_EQ(pollUntil(alice, "prop conversation-unread count", "1"), "1") << qPrintable(alice.errors());
    const auto holds = [](const Json& list, const std::string& id) {
        return list.is_array() && std::find(list.begin(), list.end(), Json(id)) != list.end();
    };
    const Json acked = storedWhen(service.base(), aliceId, [&](const Json& s) {
        return s["devices"].size() == 1 && holds(s["devices"][0]["acknowledged"], messageId);
    });
    EXPECT_TRUE(holds(acked["devices"][0]["acknowledged"], messageId)) << messageId << " " << acked.dump();
    for (const Json& waiting : acked["devices"][0]["pending"])
        EXPECT_NE(waiting["message_id"], Json(messageId)) << acked.dump();
    const std::string bobId = userIdOf(service.base(), "bob@example.com");
    const Json sent = storedWhen(service.base(), bobId, [](const Json& s) { return s["delivered"].size() == 1; });
    EXPECT_EQ(sent["delivered"], Json::array({messageId})) << sent.dump();
    EXPECT_EQ(pollUntil(bob, "prop delivery-icon mark.label", "Delivered"), "Delivered") << qPrintable(bob.errors());
    // The chat page leads back to the list.
    JOURNEY_STEP(bob, "click chat-back");
    JOURNEY_STEP(bob, "wait conversation-list-page 5000");
    EXPECT_EQ(bob.command("wait chat-page 100"), "timeout");

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru
