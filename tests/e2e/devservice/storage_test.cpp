// The data folder: accounts, device-id high-water mark and undelivered
// messages survive a restart; the folder and database are private.
#include "harness.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kavru::devtest;

namespace {

// Runs the service twice on one data folder and checks what the second process still knows and
// what it must have dropped. Each test does its work in an inner block, stops the first process
// there, and only then starts the next on the same folder. Accounts, ids and keys are declared
// outside that block so that they can be used against the second process. Between the two runs the
// permissions on disk are checked.
TEST(DevServiceStorage, DataFolderKeepsAccountsDevicesAndUndeliveredMessagesAcrossRestarts) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The subfolder does not exist yet, so the service creates it and its permissions are the
    // service's own doing.
    const QString dataDir = tmp.path() + "/data";
    Account alice, bob;
    std::string conv;
    const std::string m1 = newUuid();
    int64_t highest = 0;
    {
        ServiceProcess service({"--data", dataDir});
        Http http(service.base());
        alice = signUp(http, uniqueName("pam"));
        bob = signUp(http, uniqueName("quin"));
        Account spare = signIn(http, alice);
        highest = spare.deviceId;
        // Removing the device with the highest id is the point: a service that took the next id
        // from the devices still listed could hand this one out again.
        ASSERT_EQ(
            http.send("DELETE", "/v1/devices/" + std::to_string(spare.deviceId), std::nullopt, alice.access).status,
            204);
        conv = http.post("/v1/conversations", Json{{"participant_id", bob.userId}}, alice.access).body["id"];
        WsClient a;
        ASSERT_TRUE(a.open(service.port(), alice.access));
        // Bob has no socket open, so the message has to wait in storage.
        a.send("send_message", directPayload(conv, m1, {{bob.userId, bob.deviceId}}));
        // No error within 150 ms is taken as a sign that the message was accepted.
        EXPECT_TRUE(a.drain("error", 150).empty());
        a.close();
        EXPECT_EQ(service.stop(), 0) << "SIGTERM ends the service cleanly";
    }
    const QFileInfo folder(dataDir);
    EXPECT_EQ(folder.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    const QFileInfo db(dataDir + "/devservice.sqlite");
    ASSERT_TRUE(db.exists());
    EXPECT_EQ(db.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    ServiceProcess service({"--data", dataDir});
    Http http(service.base());
    WsClient b;
    // Bob's access token was issued by the first process and must still open a socket on the
    // second.
    ASSERT_TRUE(b.open(service.port(), bob.access));
    auto kept = b.waitFor("new_message");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->payload["message_id"], m1);
    EXPECT_EQ(http.post("/v1/auth/refresh", Json{{"refresh_token", alice.refresh}}).status, 200);
    Account again = signIn(http, alice);
    EXPECT_GT(again.deviceId, highest) << "a device id is never given out twice, across restarts too";
}

TEST(DevServiceStorage, StoredBlobsOutliveARestartButTheirAddressesDoNot) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dataDir = tmp.path() + "/data";
    QByteArray bytes(300'000, Qt::Uninitialized);
    // The cast keeps only the low byte, so the values run through the whole byte range: i = 37
    // gives 259, stored as 3. Zero bytes are among them, so a blob cut off at one would be
    // noticed.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    Account alice;
    std::string key, oldAddress;
    {
        ServiceProcess service({"--data", dataDir});
        Http http(service.base());
        alice = signUp(http, uniqueName("uma"));
        // An upload takes three steps in order: mint declares the size and returns an address, the
        // bytes are put there, and commit finishes it.
        HttpResult m = http.post("/v1/attachments/mint",
                                 Json{{"surface", "dm"}, {"kind", "file"}, {"size", bytes.size()}}, alice.access);
        ASSERT_EQ(m.status, 200);
        ASSERT_EQ(http.sendTo("PUT", m.body["original"]["upload_url"], bytes).status, 200);
        ASSERT_EQ(http.post("/v1/attachments/" + m.body["attachment_id"].get<std::string>() + "/commit",
                            Json{{"parts", Json::array()}}, alice.access)
                      .status,
                  200);
        // The storage key is what lasts and is used again after the restart. The address is only
        // what a grant returned for it.
        key = m.body["original"]["storage_key"];
        oldAddress =
            http.post("/v1/attachments/grant", Json{{"storage_keys", {key}}}, alice.access).body["blobs"][0]["url"];
        EXPECT_EQ(service.stop(), 0);
    }
    EXPECT_EQ(QFileInfo(dataDir + "/blobs").permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
    ServiceProcess service({"--data", dataDir});
    Http http(service.base());
    // The same key is granted again by the second process, and the bytes behind the new address
    // must match exactly.
    HttpResult g = http.post("/v1/attachments/grant", Json{{"storage_keys", {key}}}, alice.access);
    ASSERT_EQ(g.status, 200);
    EXPECT_TRUE(http.sendTo("GET", g.body["blobs"][0]["url"]).raw == bytes);
    EXPECT_NE(http.sendTo("GET", oldAddress).status, 200) << "a new process signs with a new secret";
}

}  // namespace
