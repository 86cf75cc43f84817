// The real program's notifications: two devices (the host program with the
// application library, each in its own process and folders) against the
// development service, the receiving device's notifications drawn on our
// own notification server on a private bus.

#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/app/journey_steps.h"
#include "tests/e2e/devservice/harness.h"
#include "tests/support/notification_server/test_notification_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using devtest::Device;
using devtest::pollUntil;

// Runs the test's own event loop (the notification server answers on it)
// until `done` or the cap.
bool serveUntil(const std::function<bool()>& done, int capMs = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > capMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

class ProgramNotificationE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(service.port(), 0);
        // The devices find the private bus as their session bus.
        devtest::setDeviceSessionBus(bus.address());
    }
    void TearDown() override {
        devtest::setDeviceSessionBus({});
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    QString folder(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    void signUp(Device& device, const QString& email, const QString& username) {
        ASSERT_TRUE(device.started());
        const std::optional<QString> failed = devtest::signUpThroughTheScreens(device, service.base(), email, username);
        ASSERT_FALSE(failed) << qPrintable(*failed);
        ASSERT_EQ(device.command("setbounds 0 0 700 800"), "ok");
        ASSERT_EQ(device.command("wait conversation-list-page 10000"), "ok") << qPrintable(device.errors());
    }

    // The start-chat flow from the conversation list, to the chat's composer.
    static void openChatWith(Device& from, const QString& username) {
        JOURNEY_STEP(from, "wait conversation-list-start 10000");
        JOURNEY_STEP(from, "click conversation-list-start");
        JOURNEY_STEP(from, "wait start-chat-field 10000");
        JOURNEY_STEP(from, "type start-chat-field " + username);
        JOURNEY_STEP(from, "click start-chat-submit");
        ASSERT_TRUE(devtest::chatShown(from, 20000));
    }

    // Sent once the sender's own thread shows it; a send refused before
    // anything was stored puts the words back in the composer and says why
    // in the sender's log.
    static void say(Device& from, const QString& text) {
        JOURNEY_STEP(from, "type composer-field " + text);
        JOURNEY_STEP(from, "key composer-field Return");
        ASSERT_TRUE(devtest::pollFor([&] { return from.command("all message-text text").contains(text); }))
            << "not sent; the composer holds \"" << qPrintable(from.command("all composer-field text"))
            << "\"; enabled " << qPrintable(from.command("all chat-composer enabled")) << ", sendable "
            << qPrintable(from.command("all chat-composer sendable")) << ", focused "
            << qPrintable(from.command("all composer-field activeFocus")) << ", pages "
            << qPrintable(from.command("findall chat-")) << "\n"
            << qPrintable(from.errors());
    }

    // Bodies of every Notify so far.
    QStringList bodies() const {
        QStringList out;
        for (const auto& call : server.notifies()) out << call.body;
        return out;
    }

    QTemporaryDir dir;
    devtest::ServiceProcess service;
    test::PrivateBus bus;
    test::TestNotificationServer server{bus};
};

// Bob's window is hidden: Alice's message draws a notification with her
// name and a reply field. With the chat in front of him, the next one draws
// nothing; hidden again, the one after draws.
TEST_F(ProgramNotificationE2E, AMessageNotifiesOnlyWhileItsChatIsNotInFront) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    signUp(alice, "alice@example.com", "alice");
    signUp(bob, "bob@example.com", "bob");
    ASSERT_EQ(bob.command("hide"), "ok");

    openChatWith(alice, "bob");
    if (HasFatalFailure()) return;

    say(alice, QStringLiteral("Hello Bob"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(serveUntil([&] { return bodies().contains("Hello Bob"); }))
        << qPrintable(bodies().join(" | ")) << qPrintable(bob.errors());
    const auto first = server.notifies().back();
    EXPECT_EQ(first.summary, "alice");
    EXPECT_TRUE(first.actions.contains("inline-reply"));

    // Bob opens the chat in his focused window.
    ASSERT_EQ(bob.command("show"), "ok");
    QString row;
    ASSERT_TRUE(devtest::pollFor([&] { return (row = bob.command("find conversation-row-")) != "none"; }))
        << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click " + row), "ok");
    ASSERT_EQ(bob.command("wait chat-page 10000"), "ok") << qPrintable(bob.errors());

    say(alice, QStringLiteral("In front of you"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(devtest::pollFor([&] { return bob.command("all message-text text").contains("In front of you"); }))
        << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("hide"), "ok");
    say(alice, QStringLiteral("Behind your back"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(serveUntil([&] { return bodies().join("\n").contains("Behind your back"); }))
        << qPrintable(bodies().join(" | "));
    EXPECT_FALSE(bodies().join("\n").contains("In front of you")) << qPrintable(bodies().join(" | "));

    alice.command("close");
    bob.command("show");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

// Alice sends photos without a caption. Bob's window is hidden; Bora, who
// reads Turkish, has his window in front with another conversation open.
// Each notification reads the photo line in its reader's language.
TEST_F(ProgramNotificationE2E, APhotoWithoutACaptionNotifiesThePhotoLineInTheReadersLanguage) {
    const QString photo = folder("beach.png");
    ASSERT_TRUE(devtest::savePicture(photo, 320, 240, qRgb(30, 140, 90)));

    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    Device bora(folder("bora"), service.base(), QStringLiteral("tr_TR.UTF-8"));
    signUp(alice, "alice@example.com", "alice");
    signUp(bob, "bob@example.com", "bob");
    signUp(bora, "bora@example.com", "bora");
    JOURNEY_STEP(bob, "hide");
    // Bora's chat with Bob stays open in front of him.
    openChatWith(bora, "bob");
    if (HasFatalFailure()) return;

    // The attach sheet's library, the file dialog answered with the photo,
    // the preview sent as it is.
    const auto sendPhoto = [&] {
        JOURNEY_STEP(alice, "wait attach-button 10000");
        JOURNEY_STEP(alice, "click attach-button");
        JOURNEY_STEP(alice, "wait attach-library 5000");
        JOURNEY_STEP(alice, "click attach-library");
        ASSERT_EQ(pollUntil(alice, "pick " + photo, "ok", 10000), "ok") << qPrintable(alice.errors());
        JOURNEY_STEP(alice, "wait media-preview-send 10000");
        JOURNEY_STEP(alice, "click media-preview-send");
        JOURNEY_STEP(alice, "wait attachment-bubble 20000");
    };
    const auto notified = [this](const QString& body) { return serveUntil([&] { return bodies().contains(body); }); };

    JOURNEY_STEP(alice, "wait conversation-list-start 10000");
    JOURNEY_STEP(alice, "click conversation-list-start");
    JOURNEY_STEP(alice, "wait start-chat-field 10000");
    JOURNEY_STEP(alice, "type start-chat-field bob");
    JOURNEY_STEP(alice, "click start-chat-submit");
    sendPhoto();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(notified(QStringLiteral("📷 Photo"))) << qPrintable(bodies().join(" | ")) << qPrintable(bob.errors());
    EXPECT_EQ(server.notifies().back().summary, "alice");
    EXPECT_EQ(bodies(), QStringList{"📷 Photo"});

    // A chat with Bora from the list's "New chat".
    JOURNEY_STEP(alice, "click chat-back");
    JOURNEY_STEP(alice, "wait new-conversation 10000");
    JOURNEY_STEP(alice, "click new-conversation");
    JOURNEY_STEP(alice, "wait new-chat 5000");
    JOURNEY_STEP(alice, "click new-chat");
    JOURNEY_STEP(alice, "wait start-chat-field 5000");
    JOURNEY_STEP(alice, "type start-chat-field bora");
    JOURNEY_STEP(alice, "key start-chat-field Return");
    JOURNEY_STEP(alice, "wait chat-page 20000");
    ASSERT_TRUE(devtest::pollFor([&] { return alice.command("wait attachment-bubble 50") == "timeout"; }))
        << "the chat with Bora is empty";
    sendPhoto();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(notified(QStringLiteral("📷 Fotoğraf")))
        << qPrintable(bodies().join(" | ")) << qPrintable(bora.errors());
    EXPECT_EQ(server.notifies().back().summary, "alice");
    EXPECT_EQ(bodies(), (QStringList{"📷 Photo", "📷 Fotoğraf"}));

    for (Device* device : {&alice, &bob, &bora}) {
        device->command("show");
        device->command("close");
        EXPECT_EQ(device->finish(), 0) << qPrintable(device->errors());
    }
}

// Bob signs out from his device list: the sign-out erases what he was shown,
// so the notification of Alice's message is closed on the server.
TEST_F(ProgramNotificationE2E, SigningOutThroughTheDeviceListClosesEveryNotification) {
    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    signUp(alice, "alice@example.com", "alice");
    signUp(bob, "bob@example.com", "bob");
    JOURNEY_STEP(bob, "hide");

    openChatWith(alice, "bob");
    if (HasFatalFailure()) return;
    say(alice, "Before you go");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(serveUntil([&] { return bodies().contains("Before you go"); }))
        << qPrintable(bodies().join(" | ")) << qPrintable(bob.errors());
    ASSERT_EQ(server.open.size(), 1u);

    JOURNEY_STEP(bob, "show");
    JOURNEY_STEP(bob, "push /settings/devices");
    JOURNEY_STEP(bob, "wait device-this-device 10000");
    JOURNEY_STEP(bob, "click device-this-device");
    JOURNEY_STEP(bob, "wait confirm-dialog-confirm 5000");
    JOURNEY_STEP(bob, "click confirm-dialog-confirm");
    JOURNEY_STEP(bob, "wait sign-in-screen 20000");
    EXPECT_TRUE(serveUntil([&] { return server.open.empty(); }))
        << server.open.size() << " still open; " << qPrintable(bob.errors());

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

// Friend requests reach Bob's program over its socket while his window is
// hidden: each request draws, and the second replaces the first, as all
// requests share one notification.
TEST_F(ProgramNotificationE2E, FriendRequestsShareOneNotification) {
    Device bob(folder("bob"), service.base());
    signUp(bob, "bob@example.com", "bob");
    devtest::Http http(service.base());
    const std::string bobId =
        http.get("/_test/users/by-email?email=bob@example.com").body.value("user_id", std::string());
    ASSERT_FALSE(bobId.empty());
    const auto requestFrom = [&](const std::string& name) {
        const devtest::Account sender = devtest::signUp(http, name);
        const devtest::HttpResult sent =
            http.post("/v1/friends/requests/by-id", devtest::Json{{"user_id", bobId}}, sender.access);
        EXPECT_EQ(sent.status, 200) << sent.raw.toStdString();
        return sender.username;
    };

    ASSERT_EQ(bob.command("hide"), "ok");
    const std::string dave = requestFrom("dave");
    ASSERT_TRUE(serveUntil([&] { return server.notifies().size() == 1; }))
        << qPrintable(bodies().join(" | ")) << qPrintable(bob.errors());
    const std::string erin = requestFrom("erin");
    ASSERT_TRUE(serveUntil([&] { return server.notifies().size() == 2; }))
        << qPrintable(bodies().join(" | ")) << qPrintable(bob.errors());

    const auto notifies = server.notifies();
    EXPECT_EQ(notifies[0].summary.toStdString(), dave);
    EXPECT_EQ(notifies[0].body, "sent you a friend request");
    EXPECT_EQ(notifies[1].summary.toStdString(), erin);
    EXPECT_EQ(notifies[1].replacesId, notifies[0].id);
    EXPECT_EQ(server.open.size(), 1u);

    bob.command("show");
    bob.command("close");
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

// A device the test gives no bus of its own never reaches the session bus of
// the desktop the tests run on. Here that desktop is our private bus with its
// notification server: Bob signs in and, with his window hidden, receives a
// friend request; his program finds no notification server, and the
// desktop's server hears nothing from it.
TEST_F(ProgramNotificationE2E, ADeviceWithoutABusOfItsOwnNeverReachesTheDesktops) {
    devtest::setDeviceSessionBus({});
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    Device bob(folder("bob"), service.base());
    signUp(bob, "bob@example.com", "bob");
    ASSERT_EQ(bob.command("hide"), "ok");
    ASSERT_TRUE(serveUntil([&] { return bob.errors().contains("no notification server on the bus"); }))
        << qPrintable(bob.errors());

    devtest::Http http(service.base());
    const std::string bobId =
        http.get("/_test/users/by-email?email=bob@example.com").body.value("user_id", std::string());
    const devtest::Account dave = devtest::signUp(http, "dave");
    EXPECT_EQ(http.post("/v1/friends/requests/by-id", devtest::Json{{"user_id", bobId}}, dave.access).status, 200);
    serveUntil([] { return false; }, 3000);
    EXPECT_TRUE(server.calls.empty()) << server.calls.front().method.toStdString();

    bob.command("show");
    bob.command("close");
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru
