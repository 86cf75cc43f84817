// Deleting the account through the real screens against the development
// service: the owned servers handed over or deleted first, a wrong password
// refused, then the deletion, which signs the device out, wipes its tokens
// and leaves the old credentials signing in nowhere.

#include "tests/e2e/app/journey_steps.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace kavru {
namespace {

using devtest::Account;
using devtest::Device;
using devtest::Http;
using devtest::Json;
using devtest::pollUntil;
using devtest::waitGone;

class DeletionJourney : public devtest::JourneyTest {
protected:
    QJsonObject keychainOf(const QString& root) {
        QFile file(root + "/data/kavru/dev-keychain/keychain.json");
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
};

TEST_F(DeletionJourney, OwnedServersGoFirstThenTheAccountAndThisDeviceIsSignedOut) {
    Http http(service.base());
    Device a(folder("dora"), service.base());
    signUp(a, "dora@example.com", "dora", 1100, 800);

    // Another device of hers owns two servers: one Bob is in, one empty.
    Account dora;
    dora.email = "dora@example.com";
    dora.password = "correct horse";
    const Account other = devtest::signIn(http, dora);
    ASSERT_FALSE(other.access.empty());
    const std::string den = http.post("/v1/servers", Json{{"name", "Den"}}, other.access).body.value("id", "");
    const std::string nook = http.post("/v1/servers", Json{{"name", "Nook"}}, other.access).body.value("id", "");
    ASSERT_FALSE(den.empty());
    ASSERT_FALSE(nook.empty());
    Account bob = devtest::signUp(http, "bob");
    const std::string code = http.get("/v1/servers/" + den + "/invites", other.access).body.value("code", "");
    ASSERT_EQ(http.post("/v1/invites/" + code + "/redeem", Json::object(), bob.access).status, 200);

    // Settings → Delete account: a dialog on this wide window.
    JOURNEY_STEP(a, "go /settings");
    JOURNEY_STEP(a, "wait settings_delete_account_row 15000");
    JOURNEY_STEP(a, "click settings_delete_account_row");
    JOURNEY_STEP(a, "wait delete-account-dialog 5000");
    const QString denCard = QString::fromStdString("delete-account-server-" + den);
    JOURNEY_STEP(a, "wait " + denCard + " 15000");
    JOURNEY_STEP(a, QString::fromStdString("wait delete-account-server-" + nook + " 100"));
    // One letter short of her password.
    JOURNEY_STEP(a, "type delete-account-password correct hors");
    EXPECT_EQ(a.command("prop delete-account-button enabled"), "false") << "owned servers block the deletion";

    // Den goes to Bob, his name picked and the server's typed.
    JOURNEY_STEP(a, QString::fromStdString("click delete-account-hand-over-" + den));
    JOURNEY_STEP(a, QString::fromStdString("wait delete-account-candidate-" + bob.userId + " 5000"));
    JOURNEY_STEP(a, QString::fromStdString("click delete-account-candidate-" + bob.userId));
    JOURNEY_STEP(a, "wait confirm-dialog-typed 5000");
    JOURNEY_STEP(a, "type confirm-dialog-typed Den");
    JOURNEY_STEP(a, "click confirm-dialog-confirm");
    EXPECT_TRUE(waitGone(a, denCard)) << qPrintable(a.errors());
    std::string denOwner;
    for (const Json& server : http.get("/v1/servers", bob.access).body.value("servers", Json::array()))
        if (server.value("id", "") == den) denOwner = server.value("owner_id", "");
    EXPECT_EQ(denOwner, bob.userId);

    // Nook is deleted, its name typed.
    JOURNEY_STEP(a, QString::fromStdString("click delete-account-delete-server-" + nook));
    JOURNEY_STEP(a, "wait confirm-dialog-typed 5000");
    JOURNEY_STEP(a, "type confirm-dialog-typed Nook");
    JOURNEY_STEP(a, "click confirm-dialog-confirm");
    EXPECT_TRUE(waitGone(a, QString::fromStdString("delete-account-server-" + nook))) << qPrintable(a.errors());
    EXPECT_EQ(pollUntil(a, "prop delete-account-button enabled", "true", 10000), "true");

    // A wrong password: the field says so, and the account stays.
    JOURNEY_STEP(a, "click delete-account-button");
    JOURNEY_STEP(a, "wait delete-account-confirm 5000");
    JOURNEY_STEP(a, "click delete-account-confirm");
    EXPECT_EQ(pollUntil(a, "prop delete-account-password-error text", "That isn't your current password."),
              "That isn't your current password.")
        << qPrintable(a.errors());
    EXPECT_EQ(http.get("/v1/users/me", other.access).status, 200);

    // The right one: the sign-in screen, and nothing of the session left.
    JOURNEY_STEP(a, "type delete-account-password e");
    EXPECT_TRUE(waitGone(a, "delete-account-password-error", 5000)) << "the first keystroke clears the mark";
    JOURNEY_STEP(a, "click delete-account-button");
    JOURNEY_STEP(a, "wait delete-account-confirm 5000");
    JOURNEY_STEP(a, "click delete-account-confirm");
    JOURNEY_STEP(a, "wait sign-in-screen 30000");
    const QJsonObject items = keychainOf(folder("dora"));
    EXPECT_FALSE(items.contains("auth_access_token"));
    EXPECT_FALSE(items.contains("auth_refresh_token"));
    EXPECT_FALSE(items.contains("owner_marker"));

    // At the service: the other device's session is gone, and the e-mail
    // signs in nowhere.
    EXPECT_EQ(http.post("/v1/auth/refresh", Json{{"refresh_token", other.refresh}}).status, 401);
    const devtest::HttpResult again = http.post("/v1/auth/login", devtest::loginBody(dora));
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.code(), "ACCOUNT_NOT_FOUND");
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
}

}  // namespace
}  // namespace kavru
