// Attachments between two people, each on their own device (the real
// program in its own folders) against the development service: picked
// through the attach sheet, previewed, sent, downloaded, opened, saved and
// forwarded.

#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/app/journey_steps.h"
#include "tests/e2e/devservice/harness.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using devtest::Device;
using devtest::pollUntil;
using devtest::waitForPrefix;
using devtest::waitGone;

class AttachmentE2E : public devtest::JourneyTest {
protected:
    // Signed up through the screens in a compact window (the list opens
    // chats as pages): the home screen is the conversation list.
    void signUpCompact(Device& device, const QString& email, const QString& username) {
        signUp(device, email, username, 700, 800);
        ASSERT_EQ(device.command("wait conversation-list-page 10000"), "ok") << qPrintable(device.errors());
    }
};

TEST_F(AttachmentE2E, AlicesPhotoReachesBobWhoDownloadsItAndOpensTheViewer) {
    // A photo on Alice's disk, 320 × 240.
    const QString photo = folder("beach.png");
    ASSERT_TRUE(devtest::savePicture(photo, 320, 240, qRgb(30, 140, 90)));

    Device alice(folder("alice"), service.base());
    Device bob(folder("bob"), service.base());
    signUpCompact(alice, "alice@example.com", "alice");
    signUpCompact(bob, "bob@example.com", "bob");

    // Alice opens a chat with "bob".
    ASSERT_EQ(alice.command("wait conversation-list-start 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click conversation-list-start"), "ok");
    ASSERT_EQ(alice.command("wait start-chat-field 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type start-chat-field bob"), "ok");
    ASSERT_EQ(alice.command("click start-chat-submit"), "ok");
    ASSERT_EQ(alice.command("wait chat-page 20000"), "ok") << qPrintable(alice.errors());

    // Attach → Library → the file dialog, answered with the photo → the
    // preview with a caption → send.
    ASSERT_EQ(alice.command("wait attach-button 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("click attach-button"), "ok");
    ASSERT_EQ(alice.command("wait attach-library 5000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("wait attach-camera 100"), "timeout") << "this desktop cannot capture";
    ASSERT_EQ(alice.command("click attach-library"), "ok");
    ASSERT_EQ(pollUntil(alice, "pick " + photo, "ok", 10000), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait media-preview 10000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("wait media-preview-caption 5000"), "ok") << qPrintable(alice.errors());
    ASSERT_EQ(alice.command("type media-preview-caption sea"), "ok");
    ASSERT_EQ(alice.command("click media-preview-send"), "ok");

    // Her own tile shows the photo from her copy, and it reaches Bob's device.
    ASSERT_EQ(alice.command("wait attachment-bubble 20000"), "ok") << qPrintable(alice.errors());
    EXPECT_EQ(alice.command("wait attachment-image 20000"), "ok") << qPrintable(alice.errors());

    // Bob opens the conversation: the tile downloads (by itself or on a
    // click of its puck) and shows the photo.
    const QString row = waitForPrefix(bob, "conversation-row-", 30000);
    ASSERT_NE(row, "none") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click " + row), "ok");
    ASSERT_EQ(bob.command("wait chat-page 10000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("wait attachment-bubble 20000"), "ok") << qPrintable(bob.errors());
    if (bob.command("wait attachment-image 3000") != QLatin1String("ok")) {
        ASSERT_EQ(bob.command("wait attachment-download-puck 10000"), "ok") << qPrintable(bob.errors());
        ASSERT_EQ(bob.command("click attachment-download-puck"), "ok");
        ASSERT_EQ(bob.command("wait attachment-image 20000"), "ok") << qPrintable(bob.errors());
    }

    // A click on the photo opens the photo viewer with the downloaded file.
    ASSERT_EQ(bob.command("click attachment-photo"), "ok");
    ASSERT_EQ(bob.command("wait photo-viewer 10000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(bob.command("wait photo-viewer-image 10000"), "ok") << qPrintable(bob.errors());
    EXPECT_EQ(bob.command("find photo-viewer-unreadable"), "none");

    // "Save as…" asks where, and a copy of the photo lands there.
    const QString saved = folder("saved-beach.png");
    ASSERT_EQ(bob.command("click media-viewer-save-as"), "ok");
    ASSERT_EQ(pollUntil(bob, "pick " + saved, "ok", 10000), "ok") << qPrintable(bob.errors());
    ASSERT_TRUE(devtest::pollFor([&] { return QFileInfo(saved).size() > 0; }, 10000)) << qPrintable(bob.errors());
    const QImage copy(saved);
    EXPECT_EQ(copy.size(), QSize(320, 240));
    EXPECT_EQ(copy.pixel(5, 5), qRgb(30, 140, 90));

    // Escape leaves the viewer for the chat.
    ASSERT_EQ(bob.command("key photo-viewer Escape"), "ok");
    ASSERT_EQ(bob.command("wait chat-page 10000"), "ok") << qPrintable(bob.errors());
    EXPECT_TRUE(waitGone(bob, "photo-viewer", 10000));

    // Back in the chat, Bob forwards the photo from its menu (a right click
    // on the photo brings the tile's menu, which ends with the message's
    // verbs): the service copies the stored file and both sides get a
    // forwarded photo.
    ASSERT_EQ(bob.command("rightclick attachment-photo"), "ok");
    ASSERT_EQ(bob.command("wait message-menu-forward 5000"), "ok") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click message-menu-forward"), "ok");
    ASSERT_EQ(bob.command("wait forward-picker 10000"), "ok") << qPrintable(bob.errors());
    const QString target = waitForPrefix(bob, "forward-check-", 10000);
    ASSERT_NE(target, "none") << qPrintable(bob.errors());
    ASSERT_EQ(bob.command("click " + target), "ok");
    ASSERT_EQ(bob.command("click forward-send"), "ok");
    for (Device* device : {&alice, &bob}) {
        EXPECT_EQ(pollUntil(*device, "all attachment-bubble objectName", "attachment-bubble|attachment-bubble", 30000),
                  "attachment-bubble|attachment-bubble")
            << qPrintable(device->errors());
        EXPECT_EQ(device->command("wait message-forwarded 20000"), "ok") << qPrintable(device->errors());
    }
    EXPECT_EQ(pollUntil(alice, "all attachment-image visible", "true|true", 30000), "true|true")
        << qPrintable(alice.errors());

    alice.command("close");
    bob.command("close");
    EXPECT_EQ(alice.finish(), 0) << qPrintable(alice.errors());
    EXPECT_EQ(bob.finish(), 0) << qPrintable(bob.errors());
}

}  // namespace
}  // namespace kavru
