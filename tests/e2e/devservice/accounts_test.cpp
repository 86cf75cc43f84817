// Accounts, tokens, devices, limits and request validation, against the
// running development service over real HTTP.
#include "harness.h"

#include <gtest/gtest.h>

using namespace kavru::devtest;

namespace {

// GoogleTest builds a new fixture for each test, so the tests do not share a ServiceProcess object
// or a client.
class DevServiceAccounts : public ::testing::Test {
protected:
    ServiceProcess service;
    // The client's address comes from the service, so the service must stay declared above it.
    Http http{service.base()};
};

// Runs a table of bad requests through one client. The register rows that carry an address share
// the same one, so a single look-up at the end shows whether any of them left something behind.
TEST_F(DevServiceAccounts, MalformedRequestsGetClearErrorsAndStoreNothing) {
    const std::string email = uniqueName("bad") + "@example.test";
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        QByteArray body;
        int status;
        const char* code;
    };
    // The bodies are raw bytes, because broken JSON cannot be produced by dumping a Json value.
    // The list in the second row parses, but a request body must be an object, so it gets the same
    // code as the broken one. The 70000-character password makes the body itself too large, which
    // is answered with 413 and not as a bad field.
    const std::vector<Case> cases = {
        {"not JSON", "POST", "/v1/auth/register", "{\"email\": ", 400, "INVALID_JSON"},
        {"a JSON list", "POST", "/v1/auth/register", "[1, 2]", 400, "INVALID_JSON"},
        {"a number where text belongs", "POST", "/v1/auth/register",
         QByteArray::fromStdString(Json{{"email", email}, {"username", 5}, {"password", "long enough"}}.dump()), 400,
         "VALIDATION_FAILED"},
        {"a short password", "POST", "/v1/auth/register",
         QByteArray::fromStdString(Json{{"email", email}, {"username", "okname"}, {"password", "short"}}.dump()), 400,
         "VALIDATION_FAILED"},
        {"an oversize body", "POST", "/v1/auth/register",
         QByteArray::fromStdString(
             Json{{"email", email}, {"username", "okname"}, {"password", std::string(70000, 'x')}}.dump()),
         413, "PAYLOAD_TOO_LARGE"},
        {"an unknown path", "GET", "/v1/nowhere", {}, 404, "NOT_FOUND"},
        {"a wrong method", "DELETE", "/v1/auth/register", {}, 405, "METHOD_NOT_ALLOWED"},
        {"no token", "GET", "/v1/users/me", {}, 401, "UNAUTHORIZED"},
        {"a float device id", "POST", "/v1/auth/login",
         QByteArray::fromStdString(Json{{"email", email}, {"password", "x"}, {"revoke_device_id", 1.5}}.dump()), 400,
         "VALIDATION_FAILED"},
    };
    for (const Case& c : cases) {
        // Names the row in the output of a failed check, as the loop runs the same lines for each
        // of them.
        SCOPED_TRACE(c.what);
        HttpResult r = http.sendRaw(c.method, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << r.raw.toStdString();
        // The checks below index the body by key, which needs an object, so anything else stops
        // the test here.
        ASSERT_TRUE(r.body.is_object()) << r.raw.toStdString();
        EXPECT_EQ(r.code(), c.code);
        EXPECT_TRUE(r.body["message"].is_string());
        EXPECT_TRUE(r.body["details"].is_object());
    }
    // The wrong-type answer names the field.
    HttpResult typed =
        http.post("/v1/auth/register", Json{{"email", email}, {"username", 5}, {"password", "long enough"}});
    EXPECT_TRUE(typed.body["details"]["fields"].contains("username"));
    // Nothing of those requests was kept: no pending code, no account.
    EXPECT_EQ(http.get("/_test/email-code?email=" + email).status, 404);
    // Both look-ups must miss: the first would find a code waiting to be verified, the second a
    // finished account.
    EXPECT_EQ(http.get("/_test/users/by-email?email=" + email).status, 404);
}

// Follows one account through three devices under a limit of two. The first device's spent refresh
// token is kept until the very end, because replaying it ends the session the earlier steps use.
TEST_F(DevServiceAccounts, SignUpVerifyLoginRefreshRotationAndRevoke) {
    const std::string name = uniqueName("ann");
    const std::string email = name + "@example.test";
    ASSERT_EQ(http.post("/v1/auth/register", Json{{"email", email}, {"username", name}, {"password", "correct horse"}})
                  .status,
              200);
    // Asking again at once is refused with the wait.
    HttpResult again =
        http.post("/v1/auth/register", Json{{"email", email}, {"username", name}, {"password", "correct horse"}});
    EXPECT_EQ(again.status, 429);
    EXPECT_EQ(again.code(), "REGISTER_COOLDOWN");
    EXPECT_GT(again.body["details"]["retry_after_seconds"].get<int>(), 0);

    // The code would go out by mail; the test route hands it over instead.
    const std::string code = http.get("/_test/email-code?email=" + email).body["code"];
    ASSERT_EQ(code.size(), 6u);
    Json verify = deviceKeys();
    verify["email"] = email;
    verify["platform"] = "macos";
    // The wrong code must differ from the real one, whatever that is: it is 000000, unless the
    // real code is 000000, and then 111111.
    verify["code"] = code == "000000" ? "111111" : "000000";
    HttpResult wrong = http.post("/v1/auth/verify", verify);
    EXPECT_EQ(wrong.code(), "VERIFY_CODE_WRONG");
    // One wrong try leaves four, so five are allowed in all.
    EXPECT_EQ(wrong.body["details"]["attempts_remaining"], 4);
    // The same body with the right code now passes, so a wrong try does not use up the code.
    verify["code"] = code;
    HttpResult admitted = http.post("/v1/auth/verify", verify);
    ASSERT_EQ(admitted.status, 200) << admitted.raw.toStdString();
    // The account is filled in by hand because this test walks through the sign-up itself; the
    // sign-ins below need its address and password.
    Account a;
    a.email = email;
    a.password = "correct horse";
    a.userId = admitted.body["user_id"];
    a.deviceId = admitted.body["device_id"];
    a.access = admitted.body["access_token"];
    a.refresh = admitted.body["refresh_token"];
    EXPECT_EQ(admitted.body["username"], name);

    HttpResult me = http.get("/v1/users/me", a.access);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["user_id"], a.userId);
    EXPECT_EQ(me.body["username"], name);

    // Rotation: the new pair works, the old access token does not, and a
    // spent refresh token ends the device's session.
    HttpResult rotated = http.post("/v1/auth/refresh", Json{{"refresh_token", a.refresh}});
    ASSERT_EQ(rotated.status, 200);
    const std::string access2 = rotated.body["access_token"];
    const std::string refresh2 = rotated.body["refresh_token"];
    EXPECT_NE(access2, a.access);
    EXPECT_NE(refresh2, a.refresh);
    EXPECT_EQ(http.get("/v1/users/me", a.access).status, 401);
    EXPECT_EQ(http.get("/v1/users/me", access2).status, 200);

    // A second device; the device limit then refuses a third with details.
    ASSERT_EQ(http.post("/_test/config", Json{{"device_limit", 2}}).status, 204);
    // The first device and this one fill the limit of 2.
    Account second = signIn(http, a);
    EXPECT_GT(second.deviceId, a.deviceId);
    // Posted directly, since this sign-in is meant to be refused and its details are examined.
    Json third = deviceKeys();
    third["email"] = email;
    third["password"] = a.password;
    third["platform"] = "macos";
    HttpResult limited = http.post("/v1/auth/login", third);
    EXPECT_EQ(limited.status, 409);
    EXPECT_EQ(limited.code(), "DEVICE_LIMIT_REACHED");
    EXPECT_EQ(limited.body["details"]["limit"], 2);
    // The size is asserted before the first entry is read.
    ASSERT_EQ(limited.body["details"]["active_devices"].size(), 2u);
    EXPECT_TRUE(limited.body["details"]["active_devices"][0].contains("created_at"));

    // Freeing the second device's slot admits a third device with a new id.
    Account thirdDevice = signIn(http, a, second.deviceId);
    // The slot is freed but the id is not used again: the new device gets a higher one.
    EXPECT_GT(thirdDevice.deviceId, second.deviceId);
    HttpResult revokedRefresh = http.post("/v1/auth/refresh", Json{{"refresh_token", second.refresh}});
    EXPECT_EQ(revokedRefresh.status, 401);
    EXPECT_EQ(revokedRefresh.code(), "DEVICE_REVOKED");
    EXPECT_EQ(http.get("/v1/users/me", second.access).status, 401);

    HttpResult mine = http.get("/v1/devices/me", thirdDevice.access);
    ASSERT_EQ(mine.status, 200);
    EXPECT_EQ(mine.body["limit"], 2);
    // The first and third devices remain; the second was given up for the third.
    ASSERT_EQ(mine.body["devices"].size(), 2u);
    // Counts the entries marked as current: exactly one may be, whichever place it has in the
    // list.
    int current = 0;
    for (const Json& d : mine.body["devices"]) current += d["is_current"].get<bool>() ? 1 : 0;
    EXPECT_EQ(current, 1);

    // Revoking through the device API has the same effect.
    EXPECT_EQ(http.send("DELETE", "/v1/devices/" + std::to_string(thirdDevice.deviceId), std::nullopt, access2).status,
              204);
    // The delete was sent with the first device's token, so one device can revoke another of the
    // same account.
    EXPECT_EQ(http.post("/v1/auth/refresh", Json{{"refresh_token", thirdDevice.refresh}}).code(), "DEVICE_REVOKED");

    // The refresh token spent by the rotation comes back: the session ends.
    HttpResult replayed = http.post("/v1/auth/refresh", Json{{"refresh_token", a.refresh}});
    EXPECT_EQ(replayed.status, 401);
    // The code differs from that of a revoked device: here the device still stands, but its
    // session is over.
    EXPECT_EQ(replayed.code(), "SESSION_EXPIRED");
    EXPECT_EQ(http.get("/v1/users/me", access2).status, 401);
    // Even the newest refresh token, never used so far, dies with the session.
    EXPECT_EQ(http.post("/v1/auth/refresh", Json{{"refresh_token", refresh2}}).code(), "SESSION_EXPIRED");
}

// Checks two separate limits, failed sign-ins and requests per address, each lowered through the
// test route so that a few calls reach it.
TEST_F(DevServiceAccounts, RefusalsOfSignInAndRateLimitsCarryTheirWaits) {
    Account a = signUp(http, uniqueName("bo"));
    Json body = deviceKeys();
    body["email"] = a.email;
    body["platform"] = "macos";

    struct Case {
        std::string email;
        std::string password;
        int status;
        const char* code;
    };
    ASSERT_EQ(
        http.post("/_test/limits", Json{{"policies", {{"login_failures", {{"limit", 2}, {"window_seconds", 600}}}}}})
            .status,
        200);
    // The order of the rows matters. The unknown address does not count against the real account,
    // the two wrong passwords use up its limit of 2, and the fourth row is then blocked.
    const std::vector<Case> cases = {
        {"nobody_here@example.test", "whatever1", 404, "ACCOUNT_NOT_FOUND"},
        {a.email, "wrong password", 403, "INVALID_PASSWORD"},
        {a.email, "wrong password", 403, "INVALID_PASSWORD"},
        {a.email, a.password, 429, "LOGIN_BLOCKED"},  // blocked even with the right one
    };
    for (const Case& c : cases) {
        body["email"] = c.email;
        body["password"] = c.password;
        HttpResult r = http.post("/v1/auth/login", body);
        EXPECT_EQ(r.status, c.status) << c.code;
        EXPECT_EQ(r.code(), c.code);
        // Only the blocked row has a wait, and it must be given both in the body and in the
        // header.
        if (r.status == 429) {
            EXPECT_GT(r.body["details"]["retry_after_seconds"].get<int>(), 0);
            EXPECT_FALSE(r.headers["retry-after"].empty());
        }
    }
    // The window passes (the service clock moves, no test sleeps) and sign-in works again.
    ASSERT_EQ(http.post("/_test/clock", Json{{"advance_ms", 601000}}).status, 200);
    // The body still carries the real account's address from the last row.
    body["password"] = a.password;
    EXPECT_EQ(http.post("/v1/auth/login", body).status, 200);

    // Requests per address: the fourth within the window is refused.
    ASSERT_EQ(http.post("/_test/limits",
                        Json{{"reset", true}, {"policies", {{"auth_ip", {{"limit", 3}, {"window_seconds", 60}}}}}})
                  .status,
              200);
    // The answers to these three are not looked at; they only use up the limit of 3, so the next
    // call is the fourth.
    for (int i = 0; i < 3; ++i) http.post("/v1/auth/password/forgot", Json{{"email", "nobody@example.test"}});
    HttpResult limited = http.post("/v1/auth/password/forgot", Json{{"email", "nobody@example.test"}});
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.code(), "RATE_LIMITED");
    EXPECT_GT(limited.body["details"]["retry_after_seconds"].get<int>(), 0);
}

// Covers both ways to a new password: by a mailed code without signing in, and by the current
// password on a signed-in device.
TEST_F(DevServiceAccounts, PasswordResetAndChange) {
    Account a = signUp(http, uniqueName("cy"));
    HttpResult forgot = http.post("/v1/auth/password/forgot", Json{{"email", a.email}});
    ASSERT_EQ(forgot.status, 200);
    EXPECT_EQ(forgot.body["expires_in_seconds"], 900) << "codes last 15 minutes";
    // The repeat is refused, but the code of the first request stays valid: it is the one used for
    // the reset below.
    EXPECT_EQ(http.post("/v1/auth/password/forgot", Json{{"email", a.email}}).code(), "FORGOT_COOLDOWN");
    const std::string code = http.get("/_test/email-code?email=" + a.email).body["code"];
    // As the real code could be 123456, the wrong one switches to 654321 in that case.
    HttpResult wrong = http.post(
        "/v1/auth/password/reset",
        Json{{"email", a.email}, {"code", code == "123456" ? "654321" : "123456"}, {"password", "a new secret"}});
    EXPECT_EQ(wrong.code(), "RESET_CODE_WRONG");
    EXPECT_EQ(
        http.post("/v1/auth/password/reset", Json{{"email", a.email}, {"code", code}, {"password", "a new secret"}})
            .status,
        204);
    // The account's signed-in devices stay signed in, as the reset screen promises.
    EXPECT_EQ(http.get("/v1/users/me", a.access).status, 200);
    // This spends the refresh token held in the account, so the steps below go on with a new
    // sign-in.
    EXPECT_EQ(http.post("/v1/auth/refresh", Json{{"refresh_token", a.refresh}}).status, 200);
    a.password = "a new secret";
    // Signing in with the new password shows that the reset took hold; the change below runs on
    // this device.
    Account b = signIn(http, a);
    HttpResult bad =
        http.post("/v1/auth/password/change",
                  Json{{"current_password", "not it at all"}, {"new_password", "another secret"}}, b.access);
    EXPECT_EQ(bad.status, 403);
    EXPECT_EQ(bad.code(), "PASSWORD_INCORRECT");
    EXPECT_EQ(http.post("/v1/auth/password/change",
                        Json{{"current_password", a.password}, {"new_password", "another secret"}}, b.access)
                  .status,
              204);
}

// Two blocks that are lifted again. In both cases the token from the sign-up works afterwards, so
// neither block ends the session.
TEST_F(DevServiceAccounts, AppVersionAndSuspensionAreEnforcedOverHttp) {
    Account a = signUp(http, uniqueName("di"));
    ASSERT_EQ(http.post("/_test/app-version",
                        Json{{"minimum_app_version", "1.0.10"}, {"update_url", "https://example.test/update"}})
                  .status,
              204);
    HttpResult old = http.get("/v1/app/update", a.access);
    EXPECT_EQ(old.status, 426);
    EXPECT_EQ(old.code(), "APP_TOO_OLD");
    EXPECT_EQ(old.body["details"]["minimum_app_version"], "1.0.10");
    EXPECT_EQ(old.body["details"]["update_url"], "https://example.test/update");
    // The floor holds for ordinary routes too, not just for the one that asks about updates.
    EXPECT_EQ(http.get("/v1/users/me", a.access).status, 426);
    // Lowering the floor is enough: the same token is accepted at once.
    ASSERT_EQ(http.post("/_test/app-version", Json{{"minimum_app_version", "1.0.0"}}).status, 204);
    EXPECT_EQ(http.get("/v1/app/update", a.access).status, 200);

    ASSERT_EQ(http.post("/_test/users/" + a.userId + "/suspend", Json{{"reason", "spam"}}).status, 204);
    HttpResult suspended = http.get("/v1/users/me", a.access);
    EXPECT_EQ(suspended.status, 403);
    EXPECT_EQ(suspended.code(), "ACCOUNT_SUSPENDED");
    EXPECT_EQ(suspended.body["details"]["reason"], "spam");
    EXPECT_TRUE(suspended.body["details"]["suspended_at"].is_string());
    // A suspended account is also refused at sign-in, even with the right password, so a new
    // device is no way round it.
    Json login = deviceKeys();
    login["email"] = a.email;
    login["password"] = a.password;
    login["platform"] = "macos";
    EXPECT_EQ(http.post("/v1/auth/login", login).code(), "ACCOUNT_SUSPENDED");
    ASSERT_EQ(http.post("/_test/users/" + a.userId + "/unsuspend", Json::object()).status, 204);
    EXPECT_EQ(http.get("/v1/users/me", a.access).status, 200);
}

// Signing in at the device limit can name a device to give up. This checks choices that do not
// fit, first with the account full and then with room.
TEST_F(DevServiceAccounts, AStaleDeviceChoiceAtTheLimitGetsTheDevicesAsTheyStand) {
    ASSERT_EQ(http.post("/_test/config", Json{{"device_limit", 2}}).status, 204);
    Account a = signUp(http, uniqueName("ed"));
    Account other = signUp(http, uniqueName("fay"));
    // The account now has its sign-up device and this one, which fills the limit of 2.
    Account second = signIn(http, a);
    struct Case {
        const char* what;
        int64_t revoke;
    };
    // Both rows must get the same answer, so the refusal does not tell whether the id belongs to
    // somebody else.
    for (const Case& c :
         {Case{"a device of another account", other.deviceId}, Case{"a device that never was", 999999}}) {
        HttpResult r = http.post("/v1/auth/login", loginBody(a, c.revoke));
        EXPECT_EQ(r.status, 409) << c.what;
        EXPECT_EQ(r.code(), "REVOKE_DEVICE_INVALID") << c.what;
        EXPECT_EQ(r.body["details"]["limit"], 2);
        // The refusal brings the current devices along, so a new choice can be made from it.
        EXPECT_EQ(r.body["details"]["active_devices"].size(), 2u);
    }
    EXPECT_EQ(http.get("/v1/users/me", other.access).status, 200) << "the other account's device is untouched";
    // One of two slots is now free, and the id sent next belongs to the device just removed.
    ASSERT_EQ(http.send("DELETE", "/v1/devices/" + std::to_string(second.deviceId), std::nullopt, a.access).status,
              204);
    HttpResult stale = http.post("/v1/auth/login", loginBody(a, second.deviceId));
    EXPECT_EQ(stale.status, 200) << "with room, a stale choice does not stop the sign-in";
}

// Three independent checks: a failed mail send, the default avatar visibility, and text limits
// counted in characters.
TEST_F(DevServiceAccounts, MailFailuresNamesInCodePointsAndNewAccountDefaults) {
    ASSERT_EQ(http.post("/_test/mail", Json{{"fail_next", 1}}).status, 204);
    const std::string name = uniqueName("gus");
    // The same body is sent twice. As the second attempt succeeds at once, the failed one did not
    // start the wait that normally follows a registration.
    const Json reg = Json{{"email", name + "@example.test"}, {"username", name}, {"password", "correct horse"}};
    HttpResult failed = http.post("/v1/auth/register", reg);
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.code(), "MAIL_SEND_FAILED");
    EXPECT_EQ(http.get("/_test/email-code?email=" + name + "@example.test").status, 404) << "nothing was created";
    EXPECT_EQ(http.post("/v1/auth/register", reg).status, 200) << "the knob failed one send only";

    Account a = signUp(http, uniqueName("hal"));
    EXPECT_EQ(http.get("/v1/users/me", a.access).body["avatar_visibility"], "friends");
    // One emoji is one character but two UTF-16 units.
    std::string emoji32, emoji33;
    // Each emoji takes four bytes in UTF-8, so 32 of them are 128 bytes and 64 UTF-16 units. Only
    // a count of code points gives the 32 that must be accepted.
    for (int i = 0; i < 32; ++i) emoji32 += "\xF0\x9F\x98\x80";
    emoji33 = emoji32 + "\xF0\x9F\x98\x80";
    // 189 letters and one accented letter of two bytes make 190 characters in 191 bytes, so a
    // limit counted in bytes would wrongly refuse it.
    std::string bio190(189, 'b');
    bio190 += "\xC3\xA9";
    struct Case {
        const char* what;
        Json body;
        int status;
    };
    // Each limit is tried at its last allowed length and at one character more.
    const std::vector<Case> cases = {
        {"32 characters of display name", Json{{"display_name", emoji32}}, 200},
        {"33 characters of display name", Json{{"display_name", emoji33}}, 400},
        {"190 characters of bio", Json{{"bio", bio190}}, 200},
        {"191 characters of bio", Json{{"bio", bio190 + "x"}}, 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http.send("PATCH", "/v1/users/me", c.body, a.access).status, c.status) << c.what;
}

TEST_F(DevServiceAccounts, AboveTheFloorAVersionMustBeGiven) {
    Account a = signUp(http, uniqueName("ivy"));
    // The header is written by hand and the token argument left empty, so that a request can go
    // out without a version.
    const std::map<std::string, std::string> bearer = {{"Authorization", "Bearer " + a.access}};
    EXPECT_EQ(http.send("GET", "/v1/users/me", std::nullopt, {}, bearer).status, 200)
        << "at 0.0.0 no version is needed";
    ASSERT_EQ(http.post("/_test/app-version", Json{{"minimum_app_version", "1.0.0"}}).status, 204);
    struct Case {
        const char* what;
        std::map<std::string, std::string> headers;
        int status;
    };
    // The token is the same in each row, so only the version header decides. One that cannot be
    // read counts like none, and the minimum itself is still accepted.
    const std::vector<Case> cases = {
        {"no version", bearer, 426},
        {"an unreadable version", {{"Authorization", "Bearer " + a.access}, {"X-Kavru-App-Version", "latest"}}, 426},
        {"a version at the minimum", {{"Authorization", "Bearer " + a.access}, {"X-Kavru-App-Version", "1.0.0"}}, 200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http.send("GET", "/v1/users/me", std::nullopt, {}, c.headers).status, c.status) << c.what;
    EXPECT_EQ(http.send("GET", "/_test/health", std::nullopt, {}, {{"Accept", "*/*"}}).status, 200)
        << "test control needs none";
    // The same rule for the socket: an empty version is refused, and 1.0.9 passes the floor of
    // 1.0.0.
    WsClient ws;
    EXPECT_FALSE(ws.open(service.port(), a.access, "")) << "nor does the socket upgrade go without one";
    EXPECT_TRUE(ws.open(service.port(), a.access, "1.0.9"));
}

// Sends one message that is not allowed and one that is while commits are made to fail, and checks
// that each frame gets its own answer.
TEST_F(DevServiceAccounts, AFailedBatchCommitAnswersEveryFrame) {
    Account a = signUp(http, uniqueName("jo"));
    Account b = signUp(http, uniqueName("kit"));
    const std::string conv = http.post("/v1/conversations", Json{{"participant_id", b.userId}}, a.access).body["id"];
    WsClient wa, wb;
    // Both sockets are open before the commits are set to fail, so the failures meet the messages.
    ASSERT_TRUE(wa.open(service.port(), a.access));
    ASSERT_TRUE(wb.open(service.port(), b.access));
    ASSERT_EQ(http.post("/_test/fail-commits", Json{{"count", 2}}).status, 204);
    // The client message ids are kept because they tie each error to its frame, and because the
    // second message is sent again later under the same id.
    const std::string refused = newUuid(), applied = newUuid();
    // The conversation id is freshly made up, so the sender belongs to no such conversation and is
    // refused on that ground.
    wa.send("send_message", directPayload(newUuid(), refused, {{b.userId, b.deviceId}}));
    wa.send("send_message", directPayload(conv, applied, {{b.userId, b.deviceId}}));
    auto forbidden = wa.waitFor("error", 3000, [&](const Json& p) { return p["client_msg_id"] == refused; });
    ASSERT_TRUE(forbidden);
    EXPECT_EQ(forbidden->payload["code"], "FORBIDDEN") << "a refusal keeps its error";
    // Matched by id, not just by type, since both answers are errors.
    auto again = wa.waitFor("error", 3000, [&](const Json& p) { return p["client_msg_id"] == applied; });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload["code"], "try_again");
    // That nothing arrives can only be shown over a span of time, here 300 ms.
    EXPECT_TRUE(wb.drain("new_message", 300).empty()) << "nothing of the failed batch was delivered";
    // Clears any failures still set, so the repeat can be committed.
    ASSERT_EQ(http.post("/_test/fail-commits", Json{{"count", 0}}).status, 204);
    // The failed attempt must not have marked this id as handled, or the repeat would not be
    // delivered.
    wa.send("send_message", directPayload(conv, applied, {{b.userId, b.deviceId}}));
    EXPECT_TRUE(wb.waitFor("new_message", 3000)) << "sent again, it goes through";
}

}  // namespace
