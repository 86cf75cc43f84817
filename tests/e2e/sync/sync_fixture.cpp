#include "sync_fixture.h"

namespace kavru::synce2e {

void SyncE2E::SetUp() {
    ASSERT_TRUE(dir.isValid());
    service = std::make_unique<nete2e::DevService>(serviceArgs);
    ASSERT_NE(service->port(), 0);
    control = std::make_unique<nete2e::Control>(service->base());
}

void SyncE2E::TearDown() {
    control.reset();
    service.reset();
}

std::unique_ptr<SyncClient> SyncE2E::newClient(const QString& name, int httpTimeoutMs) {
    auto client = std::make_unique<SyncClient>(service->base(), folderOf(name), httpTimeoutMs);
    client->open();
    return client;
}

QString SyncE2E::emailCode(const QString& email) {
    const nete2e::ControlAnswer code = control->get("/_test/email-code?email=" + email.toStdString());
    EXPECT_EQ(code.status, 200);
    return QString::fromStdString(code.body.value("code", std::string()));
}

Identity SyncE2E::signUp(SyncClient& client, const QString& stem) {
    return client.signUp(stem, [this](const QString& email) { return emailCode(email); });
}

std::vector<SyncE2E::Started> SyncE2E::startedClients(const QStringList& names) {
    std::vector<Started> out;
    for (const QString& name : names) {
        Started s;
        s.client = newClient(name);
        s.identity = signUp(*s.client, name);
        out.push_back(std::move(s));
    }
    for (auto& s : out) s.client->start();
    return out;
}

SyncE2E::Pair SyncE2E::startedPair() {
    auto clients = startedClients({"alice", "bob"});
    return Pair{std::move(clients[0].client), std::move(clients[1].client), clients[0].identity, clients[1].identity};
}

void SyncE2E::startChatting(SyncClient& alice, SyncClient& bob, Chatting& out) {
    out.a = signUp(alice, QStringLiteral("alice"));
    out.b = signUp(bob, QStringLiteral("bob"));
    alice.start();
    bob.start();
    out.conv = alice.ensureDirect(out.b.userId);
    ASSERT_FALSE(out.conv.isEmpty());
    ASSERT_EQ(bob.ensureDirect(out.a.userId), out.conv);
}

std::vector<std::string> SyncE2E::pendingOf(const QString& userId, uint32_t deviceId) {
    std::vector<std::string> out;
    const nete2e::ControlAnswer stored = control->get("/_test/users/" + userId.toStdString() + "/stored");
    for (const auto& d : stored.body.value("devices", Json::array())) {
        if (d.value("device_id", int64_t(0)) != int64_t(deviceId)) continue;
        for (const auto& p : d.value("pending", Json::array())) {
            out.push_back(p.value("message_id", Json(nullptr)).is_string() ? p["message_id"].get<std::string>()
                                                                           : p.value("type", std::string()));
        }
    }
    return out;
}

QStringList contentsOf(const std::vector<storage::Message>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.content;
    return out;
}

}  // namespace kavru::synce2e
