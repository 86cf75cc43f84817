// A session that ends at the service while the program runs: the realtime
// socket, refused with the old access token, renews it the way every request
// does; a renewal the service refuses brings the sign-in screen with its
// note. An access token that merely expired is renewed and the socket
// connects again.

#include "tests/e2e/app/journey_steps.h"

namespace kavru {
namespace {

using devtest::Device;
using devtest::Http;
using devtest::Json;
using devtest::pollUntil;
using devtest::storedWhen;
using devtest::userIdOf;

class SessionEndJourney : public devtest::JourneyTest {
protected:
    // The account's only device, signed up through the screens, and its id
    // once its socket is connected.
    int64_t signedUpAndConnected(Device& device, const std::string& email, const std::string& name) {
        signUp(device, QString::fromStdString(email), QString::fromStdString(name), 1100, 800);
        const Json stored = storedWhen(service.base(), userIdOf(service.base(), email), [](const Json& s) {
            return s["devices"].size() == 1 && s["devices"][0].value("connected", false);
        });
        if (stored["devices"].size() != 1 || !stored["devices"][0].value("connected", false)) return 0;
        return stored["devices"][0]["device_id"].get<int64_t>();
    }
};

TEST_F(SessionEndJourney, ASessionEndedAtTheServiceBringsTheSignInScreenWithItsNote) {
    struct Row {
        const char* what;
        const char* email;
        const char* name;
        // What the service does to the running device's session.
        std::function<void(Http&, const std::string& userId, int64_t deviceId, const std::string& email)> end;
        bool warning;    // the "signed out on another device" warning
        bool emailKept;  // the e-mail field filled for signing in again
    };
    const std::vector<Row> rows = {
        {"revoked from another device", "ilk@example.com", "ilk",
         [](Http& http, const std::string&, int64_t deviceId, const std::string& email) {
             devtest::Account account;
             account.email = email;
             account.password = "correct horse";
             const devtest::Account other = devtest::signIn(http, account);
             ASSERT_FALSE(other.access.empty());
             EXPECT_LT(
                 http.send("DELETE", "/v1/devices/" + std::to_string(deviceId), std::nullopt, other.access).status,
                 300);
         },
         true, false},
        {"every session ended", "son@example.com", "son",
         [](Http& http, const std::string& userId, int64_t, const std::string&) {
             EXPECT_LT(http.post("/_test/users/" + userId + "/end-sessions", Json::object()).status, 300);
         },
         false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Device device(folder(row.name), service.base());
        const int64_t deviceId = signedUpAndConnected(device, row.email, row.name);
        ASSERT_NE(deviceId, 0);
        const std::string userId = userIdOf(service.base(), row.email);
        Http http(service.base());
        row.end(http, userId, deviceId, row.email);

        // Nothing else asks the service anything: the socket alone notices.
        JOURNEY_STEP(device, "wait sign-in-screen 30000");
        EXPECT_EQ(device.command("wait home-shell 100"), "timeout");
        EXPECT_EQ(pollUntil(device, "prop sign-in-arrival visible", "true", 5000), "true");
        EXPECT_EQ(device.command("prop sign-in-arrival warning"), row.warning ? "true" : "false");
        if (row.emailKept) {
            EXPECT_EQ(pollUntil(device, "prop sign-in-email text", QString::fromLatin1(row.email), 5000),
                      QString::fromLatin1(row.email));
        }
        device.command("close");
        EXPECT_EQ(device.finish(), 0) << qPrintable(device.errors());
    }
}

TEST_F(SessionEndJourney, AnExpiredAccessTokenIsRenewedAndTheSocketConnectsAgain) {
    Device device(folder("device"), service.base());
    const int64_t deviceId = signedUpAndConnected(device, "taze@example.com", "taze");
    ASSERT_NE(deviceId, 0);
    const std::string userId = userIdOf(service.base(), "taze@example.com");
    Http http(service.base());
    // Past the access token's 15 minutes (the refresh token lasts 30 days),
    // then the connection drops.
    ASSERT_LT(http.post("/_test/clock", Json{{"advance_ms", 16 * 60 * 1000}}).status, 300);
    ASSERT_LT(http.post("/_test/users/" + userId + "/close-sockets", Json::object()).status, 300);
    const Json stored = storedWhen(service.base(), userId, [](const Json& s) {
        return s["devices"].size() == 1 && s["devices"][0].value("connected", false);
    });
    EXPECT_TRUE(stored["devices"][0].value("connected", false)) << stored.dump();
    EXPECT_EQ(device.command("wait home-shell 100"), "ok");
    EXPECT_EQ(device.command("wait sign-in-screen 100"), "timeout");
    device.command("close");
    EXPECT_EQ(device.finish(), 0) << qPrintable(device.errors());
}

}  // namespace
}  // namespace kavru
