// Pictures: the own avatar and group icons, their checks, stamps, who may
// see them and the events that announce them.
#include "harness.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace kavru::devtest;

namespace {

QByteArray encoded(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

void putLe(QByteArray& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A RIFF WebP around one chunk.
QByteArray webp(const QByteArray& chunkName, const QByteArray& chunkBody) {
    QByteArray chunk = chunkName;
    putLe(chunk, static_cast<uint32_t>(chunkBody.size()), 4);
    chunk += chunkBody;
    QByteArray out = "RIFF";
    putLe(out, static_cast<uint32_t>(4 + chunk.size()), 4);
    return out + "WEBP" + chunk;
}

QByteArray losslessWebp(int width, int height) {
    QByteArray body(1, '\x2f');
    putLe(body, static_cast<uint32_t>((width - 1) | ((height - 1) << 14)), 4);
    body += QByteArray(16, '\0');
    return webp("VP8L", body);
}

QByteArray animatedWebp() {
    QByteArray body(1, '\x02');  // the animation flag
    body += QByteArray(3, '\0');
    putLe(body, 63, 3);
    putLe(body, 63, 3);
    return webp("VP8X", body);
}

class Pictures : public ::testing::Test {
protected:
    HttpResult put(const std::string& path, const QByteArray& bytes, const Account& who) {
        return http.sendWith("PUT", path,
                             {{"Authorization", "Bearer " + who.access},
                              {"Content-Type", "image/jpeg"},
                              {"X-Kavru-App-Version", "1.0.9"}},
                             bytes);
    }
    HttpResult fetch(const std::string& path, const Account& who, const std::string& stamp = {}) {
        std::map<std::string, std::string> headers{{"Authorization", "Bearer " + who.access}};
        if (!stamp.empty()) headers["If-None-Match"] = "\"" + stamp + "\"";
        return http.send("GET", path, std::nullopt, {}, headers);
    }
    void befriend(const Account& a, const Account& b) {
        ASSERT_EQ(http.post("/v1/friends/requests/by-id", Json{{"user_id", b.userId}}, a.access).status, 200);
        ASSERT_EQ(http.send("POST", "/v1/friends/requests/" + a.userId + "/accept", std::nullopt, b.access).status,
                  204);
    }

    ServiceProcess service;
    Http http{service.base()};
};

TEST_F(Pictures, OnlyWholeStillPicturesWithinTheLimitsAreTaken) {
    Account a = signUp(http, uniqueName("lea"));
    QByteArray huge = encoded(16, 16, "PNG");
    huge += QByteArray(1024 * 1024, 'x');
    struct Case {
        const char* what;
        QByteArray bytes;
        int status;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"a JPEG", encoded(64, 48, "JPEG"), 204, ""},
        {"a PNG", encoded(64, 48, "PNG"), 204, ""},
        {"a still WebP", losslessWebp(64, 64), 204, ""},
        {"a PNG 4096 wide", encoded(4096, 1, "PNG"), 204, ""},
        {"a PNG 4097 wide", encoded(4097, 1, "PNG"), 413, "AVATAR_TOO_LARGE"},
        {"over 1 MiB", huge, 413, "AVATAR_TOO_LARGE"},
        {"an animated WebP", animatedWebp(), 415, "AVATAR_BAD_FORMAT"},
        {"a GIF", QByteArray("GIF89a") + QByteArray(100, '\0'), 415, "AVATAR_BAD_FORMAT"},
        {"a cut-off JPEG", encoded(64, 48, "JPEG").left(40), 415, "AVATAR_BAD_FORMAT"},
        {"text", "hello", 415, "AVATAR_BAD_FORMAT"},
    };
    for (const Case& c : cases) {
        HttpResult r = put("/v1/users/me/avatar", c.bytes, a);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.code(), c.code) << c.what;
    }
    ASSERT_EQ(
        http.post("/_test/limits",
                  Json{{"reset", true}, {"policies", {{"picture_uploads", {{"limit", 1}, {"window_seconds", 3600}}}}}})
            .status,
        200);
    EXPECT_EQ(put("/v1/users/me/avatar", encoded(8, 8, "PNG"), a).status, 204);
    HttpResult limited = put("/v1/users/me/avatar", encoded(8, 8, "PNG"), a);
    EXPECT_EQ(limited.code(), "AVATAR_RATE_LIMITED");
    EXPECT_GT(limited.body["details"]["retry_after_seconds"].get<int>(), 0);
}

TEST_F(Pictures, AvatarStampsVisibilityBlocksAndRemoval) {
    Account a = signUp(http, uniqueName("max"));
    Account b = signUp(http, uniqueName("ned"));
    Account a2 = signIn(http, a);
    WsClient other;
    ASSERT_TRUE(other.open(service.port(), a2.access));
    const QByteArray picture = encoded(40, 40, "JPEG");
    ASSERT_EQ(put("/v1/users/me/avatar", picture, a).status, 204);
    EXPECT_TRUE(other.waitFor("own_profile_changed")) << "the other devices hear of it";
    const std::string stamp = http.get("/v1/users/me", a.access).body["avatar"];
    ASSERT_FALSE(stamp.empty());

    HttpResult own = fetch("/v1/users/" + a.userId + "/avatar", a);
    ASSERT_EQ(own.status, 200);
    EXPECT_TRUE(own.raw == picture);
    EXPECT_EQ(own.headers["etag"], "\"" + stamp + "\"");
    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", a, stamp).status, 304);
    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", a, "something-else").status, 200);

    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", b).status, 404)
        << "new accounts show their picture to friends only";
    befriend(a, b);
    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", b).status, 200);
    ASSERT_EQ(http.send("PUT", "/v1/users/me/blocks/" + a.userId, std::nullopt, b.access).status, 204);
    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", b).status, 404) << "not across a block";
    ASSERT_EQ(http.send("DELETE", "/v1/users/me/blocks/" + a.userId, std::nullopt, b.access).status, 204);
    ASSERT_EQ(http.send("PATCH", "/v1/users/me/settings", Json{{"avatar_visibility", "public"}}, a.access).status, 204);
    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", b).status, 200);

    ASSERT_EQ(http.send("DELETE", "/v1/users/me/avatar", std::nullopt, a.access).status, 204);
    EXPECT_EQ(fetch("/v1/users/" + a.userId + "/avatar", a).status, 404);
    EXPECT_TRUE(http.get("/v1/users/me", a.access).body["avatar"].is_null());
}

TEST_F(Pictures, GroupIconsAreTheAdminsAndAnnouncedToMembers) {
    Account admin = signUp(http, uniqueName("ola"));
    Account member = signUp(http, uniqueName("pia"));
    Account outsider = signUp(http, uniqueName("quy"));
    HttpResult group = http.post(
        "/v1/conversations", Json{{"type", "group"}, {"group_name_enc", "R3JvdXA="}, {"member_ids", {member.userId}}},
        admin.access);
    ASSERT_EQ(group.status, 200) << group.raw.toStdString();
    const std::string path = "/v1/conversations/" + group.body["id"].get<std::string>() + "/icon";
    WsClient ws;
    ASSERT_TRUE(ws.open(service.port(), member.access));
    const QByteArray icon = encoded(32, 32, "PNG");
    EXPECT_EQ(put(path, icon, member).status, 403) << "a member who is not the admin";
    EXPECT_EQ(put(path, icon, outsider).status, 404);
    EXPECT_EQ(fetch(path, member).status, 404) << "no icon yet";
    ASSERT_EQ(put(path, icon, admin).status, 204);
    auto updated = ws.waitFor("group_updated", 3000, [](const Json& p) { return p.contains("icon"); });
    ASSERT_TRUE(updated);
    const std::string stamp = updated->payload["icon"];
    HttpResult got = fetch(path, member);
    ASSERT_EQ(got.status, 200);
    EXPECT_TRUE(got.raw == icon);
    EXPECT_EQ(fetch(path, member, stamp).status, 304);
    EXPECT_EQ(fetch(path, outsider).status, 404);
    ASSERT_EQ(http.send("DELETE", path, std::nullopt, admin.access).status, 204);
    auto removed = ws.waitFor("group_updated", 3000, [](const Json& p) { return p.contains("icon"); });
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->payload["icon"].is_null());
    EXPECT_EQ(fetch(path, member).status, 404);
}

TEST_F(Pictures, ServerIconsNeedManageServerAndBotPicturesTheirMaker) {
    Account owner = signUp(http, uniqueName("ria"));
    Account member = signUp(http, uniqueName("sal"));
    Account manager = signUp(http, uniqueName("tom"));
    Account outsider = signUp(http, uniqueName("uma"));
    HttpResult created = http.post("/v1/servers", Json{{"name", "Pictures"}}, owner.access);
    ASSERT_EQ(created.status, 200) << created.raw.toStdString();
    const std::string sid = created.body["id"];
    const std::string code = http.get("/v1/servers/" + sid + "/invites", owner.access).body["code"];
    for (const Account* who : {&member, &manager})
        ASSERT_EQ(http.post("/v1/invites/" + code + "/redeem", Json::object(), who->access).status, 200);
    HttpResult role = http.post("/v1/servers/" + sid + "/roles",
                                Json{{"name", "managers"},
                                     {"color", nullptr},
                                     {"permissions", Json::array({"manage_server"})},
                                     {"display_separately", false},
                                     {"mentionable", false}},
                                owner.access);
    ASSERT_EQ(role.status, 200) << role.raw.toStdString();
    ASSERT_EQ(
        http.send("PUT",
                  "/v1/servers/" + sid + "/members/" + manager.userId + "/roles/" + role.body["id"].get<std::string>(),
                  std::nullopt, owner.access)
            .status,
        204);
    WsClient ws;
    ASSERT_TRUE(ws.open(service.port(), member.access));

    const std::string path = "/v1/servers/" + sid + "/icon";
    const QByteArray icon = encoded(48, 48, "PNG");
    struct Case {
        const char* what;
        const Account* who;
        int status;
    };
    for (const Case& c :
         {Case{"a member without manage_server", &member, 403}, Case{"someone outside the server", &outsider, 404}}) {
        EXPECT_EQ(put(path, icon, *c.who).status, c.status) << c.what;
        EXPECT_EQ(http.send("DELETE", path, std::nullopt, c.who->access).status, c.status) << c.what;
    }
    EXPECT_EQ(fetch(path, member).status, 404) << "no icon yet";
    EXPECT_EQ(put(path, "not a picture", manager).code(), "AVATAR_BAD_FORMAT");
    ASSERT_EQ(put(path, icon, manager).status, 204) << "a member who manages the server";
    EXPECT_TRUE(ws.waitFor("server_permissions_changed", 3000, [&](const Json& p) { return p["server_id"] == sid; }))
        << "members re-read the server";
    const Json listed = http.get("/v1/servers", member.access).body["servers"][0];
    const std::string stamp = listed["icon"];
    HttpResult got = fetch(path, member);
    ASSERT_EQ(got.status, 200);
    EXPECT_TRUE(got.raw == icon);
    EXPECT_EQ(got.headers["etag"], "\"" + stamp + "\"");
    EXPECT_EQ(fetch(path, member, stamp).status, 304);
    EXPECT_EQ(fetch(path, outsider).status, 404);
    ASSERT_EQ(http.send("DELETE", path, std::nullopt, owner.access).status, 204);
    EXPECT_EQ(fetch(path, member).status, 404);
    EXPECT_TRUE(http.get("/v1/servers", member.access).body["servers"][0]["icon"].is_null());

    // A bot's picture: only its maker sets it; everyone sees it; it goes with the bot.
    HttpResult bot = http.post("/_test/bots", Json{{"maker_id", owner.userId}, {"username", uniqueName("pix")}});
    ASSERT_EQ(bot.status, 200) << bot.raw.toStdString();
    const std::string botId = bot.body["bot_id"];
    const std::string botPath = "/v1/users/me/bots/" + botId + "/avatar";
    EXPECT_EQ(put(botPath, icon, member).code(), "BOT_NOT_FOUND");
    ASSERT_EQ(put(botPath, icon, owner).status, 204);
    const std::string botStamp = http.get("/v1/users/" + botId, outsider.access).body["avatar"];
    HttpResult botPicture = fetch("/v1/users/" + botId + "/avatar", outsider);
    ASSERT_EQ(botPicture.status, 200);
    EXPECT_TRUE(botPicture.raw == icon);
    EXPECT_EQ(botPicture.headers["etag"], "\"" + botStamp + "\"");
    ASSERT_EQ(http.send("DELETE", "/v1/users/me/bots/" + botId, std::nullopt, owner.access).status, 204);
    EXPECT_EQ(fetch("/v1/users/" + botId + "/avatar", owner).status, 404);
    EXPECT_EQ(put(botPath, icon, owner).code(), "BOT_NOT_FOUND");
}

}  // namespace
