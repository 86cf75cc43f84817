// A picture in a text channel, through the real screens: Alice attaches a
// photo in "#general" of her server, the preview sends it with a caption,
// her row shows it from her own copy; Bob opens the channel, where the
// picture waits for his tap, downloads it and sees it. The service keeps
// the message with its attachment.
#include "tests/e2e/app/journey_steps.h"

#include <QImage>

namespace kavru::devtest {
namespace {

class ChannelPicturesJourney : public JourneyTest {
protected:
    HttpResult as(const Account& who, const std::string& method, const std::string& path,
                  const std::optional<Json>& body = std::nullopt) {
        return Http(service.base()).send(method, path, body, who.access);
    }
    // Opens the channel from the server list.
    void openChannel(Device& device, const QString& server, const QString& channel) {
        JOURNEY_STEP(device, "go /servers");
        JOURNEY_STEP(device, "wait server-row-" + server + " 20000");
        JOURNEY_STEP(device, "click server-row-" + server);
        JOURNEY_STEP(device, "wait channel-item-" + channel + " 20000");
        JOURNEY_STEP(device, "click channel-item-" + channel);
        JOURNEY_STEP(device, "wait composer-field 20000");
        ASSERT_EQ(pollUntil(device, "prop channel-view facade.phase", "ready"), "ready") << qPrintable(device.errors());
    }
};

TEST_F(ChannelPicturesJourney, AlicesPhotoReachesBobWhoDownloadsItWithATap) {
    const QString photo = folder("office.png");
    ASSERT_TRUE(savePicture(photo, 320, 240, qRgb(40, 90, 160)));

    Device alice(folder("alice"), service.base());
    signUp(alice, QStringLiteral("alice.pictures@example.com"), QStringLiteral("alicepics"), 1280, 800);
    Account aliceElsewhere;
    aliceElsewhere.email = "alice.pictures@example.com";
    aliceElsewhere.password = "correct horse";
    Http http(service.base());
    aliceElsewhere = signIn(http, aliceElsewhere);
    const HttpResult made = as(aliceElsewhere, "POST", "/v1/servers", Json{{"name", "Picture Lab"}});
    ASSERT_EQ(made.status, 200) << made.raw.toStdString();
    const std::string serverId = made.body["id"];
    std::string channelId;
    const HttpResult listed = as(aliceElsewhere, "GET", "/v1/servers/" + serverId + "/channels");
    for (const Json& ch : listed.body["channels"])
        if (ch["kind"] == "text") channelId = ch["id"];
    ASSERT_FALSE(channelId.empty());

    Device bob(folder("bob"), service.base());
    signUp(bob, QStringLiteral("bob.pictures@example.com"), QStringLiteral("bobpics"), 1280, 800);
    Account bobElsewhere;
    bobElsewhere.email = "bob.pictures@example.com";
    bobElsewhere.password = "correct horse";
    bobElsewhere = signIn(http, bobElsewhere);
    const std::string code = as(aliceElsewhere, "GET", "/v1/servers/" + serverId + "/invites").body["code"];
    ASSERT_EQ(as(bobElsewhere, "POST", "/v1/invites/" + code + "/redeem").status, 200);

    const QString server = QString::fromStdString(serverId);
    const QString channel = QString::fromStdString(channelId);
    openChannel(alice, server, channel);

    // Attach → the file dialog, answered with the photo → the preview with
    // a caption → send.
    JOURNEY_STEP(alice, "wait channel-attach-button 10000");
    JOURNEY_STEP(alice, "click channel-attach-button");
    ASSERT_EQ(pollUntil(alice, "pick " + photo, "ok", 10000), "ok") << qPrintable(alice.errors());
    JOURNEY_STEP(alice, "wait media-preview-caption 10000");
    JOURNEY_STEP(alice, "type media-preview-caption our office");
    JOURNEY_STEP(alice, "click media-preview-send");
    JOURNEY_STEP(alice, "wait channel-picture 20000");
    EXPECT_EQ(alice.command("wait channel-photo 20000"), "ok") << qPrintable(alice.errors());
    EXPECT_TRUE(pollFor([&] { return alice.command("all channel-text text").contains("our office"); }))
        << qPrintable(alice.command("all channel-text text"));

    // The service holds the message with its picture.
    Json stored;
    ASSERT_TRUE(pollFor([&] {
        stored = as(aliceElsewhere, "GET", "/v1/channels/" + channelId + "/messages").body;
        for (const Json& m : stored["messages"])
            if (m.contains("attachment") && m["attachment"].is_object() && m.value("text", "") == "our office")
                return true;
        return false;
    })) << stored.dump()
        << qPrintable(alice.command("all channel-complaint text")) << qPrintable(alice.errors());

    // Bob's tile waits for his tap, then shows the picture.
    openChannel(bob, server, channel);
    JOURNEY_STEP(bob, "wait channel-photo-download 20000");
    JOURNEY_STEP(bob, "click channel-picture");
    EXPECT_EQ(bob.command("wait channel-photo 30000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(bob.command("find channel-photo-unreadable"), "none");

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru::devtest
