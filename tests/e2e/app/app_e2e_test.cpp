// The program as a person starts it: the real host and application library
// in their own processes, each device with its own folders, against the
// development service on a free port, driven by view identifiers.

#include "tests/e2e/app/device_driver.h"
#include "tests/e2e/devservice/harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

#include <gtest/gtest.h>

namespace kavru {
namespace {

using devtest::Device;
using devtest::deviceEnvironment;

// A new account made through the screens, ending in the signed-in shell.
void signUp(Device& a, const QString& serviceBase, const QString& email, const QString& username) {
    // The helper hands back a failure text, or nothing when the sign-up went through. A fatal
    // assertion here leaves only this function, not the test that called it.
    const std::optional<QString> failed = devtest::signUpThroughTheScreens(a, serviceBase, email, username);
    ASSERT_FALSE(failed) << qPrintable(*failed);
}

// GoogleTest builds a new fixture for each test, so no test sees another's folders or accounts.
// Devices are locals of the test body and are gone before the fixture's members are; of those, the
// service goes first and the folder last, because members are destroyed in reverse order.
class AppE2E : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no device is started
        // without a folder or a service port.
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(service.port(), 0);
    }
    // The name picks the device: the same name gives the same folder, which is how a restart finds
    // the earlier run's data, and another name gives a device with nothing stored. The folder
    // itself is not created here.
    QString device(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    devtest::ServiceProcess service;
};

TEST_F(AppE2E, LaunchPageFirstThenTheApplication) {
    Device a(device("a"), service.base());
    ASSERT_TRUE(a.started());
    // The reply is the whole event line, its name included, so the word after the name tells which
    // page was drawn first.
    EXPECT_EQ(a.event("first-frame"), "first-frame launch");
    EXPECT_EQ(a.command("wait app-root 30000"), "ok") << qPrintable(a.errors());
    // The routed screen's place inside the gates.
    EXPECT_EQ(a.command("wait router-view-place 1000"), "ok");
    // Here "timeout" is the wanted reply: the launch page must be gone by the time the application
    // is up.
    EXPECT_EQ(a.command("wait launch-page 100"), "timeout");
    // Nothing is stored: the session controller signs out and the router
    // redirects to the sign-in screen.
    EXPECT_EQ(a.command("wait sign-in-screen 15000"), "ok") << qPrintable(a.errors());
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
}

// The service's stored view of the account with this e-mail (devices with
// their socket, prekeys and revocation), once `ready` holds or after 20 s.
devtest::Json storedWhen(const QString& serviceBase, const std::string& email,
                         const std::function<bool(const devtest::Json&)>& ready) {
    devtest::Http http(serviceBase);
    // The account is looked up once, before the polling starts, so it must already exist at the
    // service; only its stored view is read again and again.
    const std::string userId = http.get("/_test/users/by-email?email=" + email).body.value("user_id", "");
    devtest::Json stored;
    // Each round stores the newest answer before judging it. The result of the polling is dropped,
    // so the caller gets the last answer even when the condition never held and has to check it
    // again.
    devtest::pollFor([&] { return ready(stored = http.get("/_test/users/" + userId + "/stored").body); });
    return stored;
}

// Gives an empty string when the answer has no user_id.
std::string storedUserIdOf(const QString& serviceBase, const std::string& email) {
    return devtest::Http(serviceBase).get("/_test/users/by-email?email=" + email).body.value("user_id", "");
}

// Whether the one device of a stored account has its socket open.
bool connected(const devtest::Json& stored) {
    // The order matters: the key must be there before it is read, and the list must have exactly
    // one entry before its first is taken. A second device, or a missing "connected" field, counts
    // as not connected.
    return stored.contains("devices") && stored["devices"].size() == 1 &&
           stored["devices"][0].value("connected", false);
}

// Waits until no visible item has this name; true once it is gone.
bool waitGone(Device& device, const QString& name, int capMs) {
    // A "timeout" after 50 ms means the item did not show in that time. An "ok" means it is still
    // there and the next round asks again, until capMs has passed; a different reply does not
    // count as gone either.
    return devtest::pollFor([&] { return device.command("wait " + name + " 50") == "timeout"; }, capMs);
}

// Whether the keychain file holds the window's placement yet.
bool placementSaved(const QString& root) {
    QFile file(root + "/data/kavru/dev-keychain/keychain.json");
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A file that is missing or does not parse yet gives false, just like one without the entry,
    // so this can be asked repeatedly while the program is writing.
    return QJsonDocument::fromJson(file.readAll()).object().contains("window_placement");
}

TEST_F(AppE2E, ANewAccountIsCreatedThroughTheScreensAndItsSessionSurvivesARestart) {
    {
        // The block ends this Device before the next one starts on the same folder. With the first
        // program still running, a second start would hand over to it and exit instead of
        // restoring the session.
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUp(a, service.base(), "ada@example.com", "ada_e2e");
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    // The stored session is restored into the signed-in shell.
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.command("wait home-shell 30000"), "ok") << qPrintable(again.errors());
    // At the service: one device with one socket, its prekeys published.
    const devtest::Json stored = storedWhen(service.base(), "ada@example.com", [](const devtest::Json& s) {
        // Both prekey counts are awaited together with the socket, since one answer may show the
        // socket open and the keys not yet there. The checks below repeat the conditions one by
        // one so that a failure names the missing one.
        return connected(s) && s["devices"][0].value("prekeys", 0) > 0 && s["devices"][0].value("pq_prekeys", 0) > 0;
    });
    // Fatal, because the lines below read the first entry.
    ASSERT_EQ(stored["devices"].size(), 1u) << stored.dump();
    EXPECT_TRUE(stored["devices"][0].value("connected", false)) << stored.dump();
    // The fallback is the failing value: a missing "revoked" reads as true here, as missing counts
    // read as 0 and a missing "connected" as false, so an absent field cannot pass.
    EXPECT_FALSE(stored["devices"][0].value("revoked", true)) << stored.dump();
    EXPECT_GT(stored["devices"][0].value("prekeys", 0), 0) << stored.dump();
    EXPECT_GT(stored["devices"][0].value("pq_prekeys", 0), 0) << stored.dump();
    EXPECT_GE(stored["devices"][0].value("weekly_prekeys", 0), 1) << stored.dump();
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AppE2E, EraseAndRevokeSignsThisDeviceOutAndABotLinkWaitsForTheNextSignIn) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUp(a, service.base(), "bea@example.com", "bea_e2e");

        // Settings → Devices: one device, this one.
        ASSERT_EQ(a.command("go /settings/devices"), "ok");
        // The command "go" only starts the change of page; waiting for an item of the new page
        // makes sure the next command finds it.
        ASSERT_EQ(a.command("wait device-this-device 15000"), "ok") << qPrintable(a.errors());
        // Only the count of devices in use is fixed here; the limit after "of" is left open.
        EXPECT_TRUE(a.command("prop device-list-count text").startsWith("1 of ")) << qPrintable(a.errors());
        // A click on the device's own row asks for confirmation first, so the erasing begins only
        // with the dialog's button.
        ASSERT_EQ(a.command("click device-this-device"), "ok");
        ASSERT_EQ(a.command("wait confirm-dialog-confirm 5000"), "ok");
        ASSERT_EQ(a.command("click confirm-dialog-confirm"), "ok");
        EXPECT_EQ(a.command("wait sign-in-screen 20000"), "ok") << qPrintable(a.errors());
        // The service revoked the device, and its tokens left the keychain.
        const devtest::Json stored = storedWhen(service.base(), "bea@example.com", [](const devtest::Json& s) {
            // The sign-in screen shows what happened on the device; the service's record is a
            // separate fact and is polled for on its own. The revoked device stays in the list, so
            // its size is still 1.
            return s.contains("devices") && s["devices"].size() == 1 && s["devices"][0].value("revoked", false);
        });
        EXPECT_TRUE(stored["devices"][0].value("revoked", false)) << stored.dump();
        QFile keychain(device("a") + "/data/kavru/dev-keychain/keychain.json");
        // The program is still running, so the file is read from disk beside it. It must still
        // exist: signing out takes the tokens out of it, not the file away.
        ASSERT_TRUE(keychain.open(QIODevice::ReadOnly));
        const QJsonObject items = QJsonDocument::fromJson(keychain.readAll()).object();
        EXPECT_FALSE(items.contains("auth_access_token"));
        EXPECT_FALSE(items.contains("auth_refresh_token"));

        // A bot link arriving while nobody is signed in is held, and opens
        // after the next sign-in.
        QProcess second;
        // The same folder as the running program makes this start a second one of the same device,
        // which passes its link on and ends with 0.
        second.setProcessEnvironment(deviceEnvironment(device("a"), service.base()));
        second.start(QStringLiteral(KAVRU_HOST_EXE), {"kavru://bot/helper"});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        // The running program reports the link it was given, which shows that the link arrived
        // before the next line checks that nothing opened.
        EXPECT_EQ(a.event("handed-over"), "handed-over kavru://bot/helper");
        EXPECT_EQ(a.command("wait placeholder-bot-add 500"), "timeout");
        // Everything after the item's name is the text to type, spaces included, so the password
        // on the next line is both words.
        a.command("type sign-in-email bea@example.com");
        a.command("type sign-in-password correct horse");
        ASSERT_EQ(a.command("click sign-in-submit"), "ok");
        // No command asks for this page after the sign-in; only the link held since before can
        // have opened it.
        EXPECT_EQ(a.command("wait placeholder-bot-add 20000"), "ok") << qPrintable(a.errors());
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
}

// Settings → Profile on the signed-in shell.
void openOwnProfile(Device& a) {
    // Returns once the name field is visible, so callers can read or type at once.
    ASSERT_EQ(a.command("go /settings/profile"), "ok");
    ASSERT_EQ(a.command("wait display_name_field 15000"), "ok") << qPrintable(a.errors());
}

TEST_F(AppE2E, TheProfilesNameAndBioAreKeptByTheServiceAcrossARestart) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUpThroughTheScreens(a, service.base(), "cem@example.com", "cem_e2e");
        openOwnProfile(a);
        // The handle is the username given at sign-up, with an @ before it.
        EXPECT_EQ(a.command("prop permanent_handle_line text"), "@cem_e2e · your permanent handle");
        EXPECT_EQ(a.command("type display_name_field Cem Kaya"), "ok");
        // "Cem Kaya" is 3 + 1 + 4 = 8 characters, the space counted, of the 32 allowed.
        EXPECT_EQ(a.command("prop display_name_counter text"), "8/32");
        EXPECT_EQ(a.command("type bio_field Plays the oud"), "ok");
        ASSERT_EQ(a.command("click profile-save"), "ok");
        // The service accepted it: "Saved".
        EXPECT_EQ(a.command("wait toast-text 15000"), "ok") << qPrintable(a.errors());
        // The wait above is met by whatever toast appears, so its text has to be compared as well.
        EXPECT_EQ(a.command("prop toast-text text"), "Saved");
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    ASSERT_EQ(again.command("wait home-shell 30000"), "ok") << qPrintable(again.errors());
    // The fields are read through the same page in a new process, so nothing typed earlier can
    // still be in memory.
    openOwnProfile(again);
    EXPECT_EQ(again.command("prop display_name_field text"), "Cem Kaya") << qPrintable(again.errors());
    EXPECT_EQ(again.command("prop bio_field text"), "Plays the oud");
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

// Dark and Türkçe chosen on their settings pages re-render the window at
// once, and a restart keeps both.
TEST_F(AppE2E, DarkAndTurkishReRenderTheWindowAndARestartKeepsBoth) {
    // Declared outside the block because the restarted program's colour is compared with it too.
    QString lightCanvas;
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUp(a, service.base(), "efe@example.com", "efe_e2e");
        ASSERT_EQ(a.command("go /settings"), "ok");
        ASSERT_EQ(a.command("wait settings-title 10000"), "ok") << qPrintable(a.errors());
        // Read before the theme is changed, and from the page that is read again later, so the two
        // values differ only through the theme.
        lightCanvas = a.command("prop settings-page color");
        ASSERT_EQ(a.command("go /settings/appearance"), "ok");
        ASSERT_EQ(a.command("wait theme_mode_dark 10000"), "ok") << qPrintable(a.errors());
        ASSERT_EQ(a.command("click theme_mode_dark"), "ok");
        ASSERT_EQ(a.command("go /settings/language"), "ok");
        ASSERT_EQ(a.command("wait language_tr 10000"), "ok") << qPrintable(a.errors());
        ASSERT_EQ(a.command("click language_tr"), "ok");
        // Back to the page the first colour came from; the language and the theme were both
        // changed while this same process was running.
        ASSERT_EQ(a.command("go /settings"), "ok");
        ASSERT_EQ(a.command("wait settings-title 10000"), "ok") << qPrintable(a.errors());
        EXPECT_EQ(a.command("prop settings-title title"), "Ayarlar");
        // The canvas is on its way to the dark one (the theme blends).
        EXPECT_NE(a.command("prop settings-page color"), lightCanvas);
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    ASSERT_EQ(again.command("wait home-shell 30000"), "ok") << qPrintable(again.errors());
    ASSERT_EQ(again.command("go /settings"), "ok");
    ASSERT_EQ(again.command("wait settings-title 10000"), "ok") << qPrintable(again.errors());
    EXPECT_EQ(again.command("prop settings-title title"), "Ayarlar");
    // Any colour other than the light one passes; the exact dark value is not fixed here.
    EXPECT_NE(again.command("prop settings-page color"), lightCanvas);
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AppE2E, ARaisedMinimumVersionShowsTheUpdatePageWithTheServicesAddress) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUp(a, service.base(), "cem@example.com", "cem_e2e");
        // The function serves twice, as the condition to wait for and as the check on the answer.
        // The socket has to be open first, because the test goes on to close it.
        ASSERT_TRUE(connected(storedWhen(service.base(), "cem@example.com", connected)));
        // Raised while the program runs: the socket's next connection is
        // refused as too old.
        devtest::Http http(service.base());
        // 99.0.0 is meant to lie above the running program's version. The call must succeed, or
        // the wait for the update screen below would fail for another reason.
        ASSERT_LT(http.post("/_test/app-version",
                            devtest::Json{{"minimum_app_version", "99.0.0"}, {"update_url", "https://kavru.app/get"}})
                      .status,
                  300);
        const std::string userId = storedUserIdOf(service.base(), "cem@example.com");
        // Closing the sockets makes the program connect again, and only that new connection meets
        // the raised minimum.
        ASSERT_LT(http.post("/_test/users/" + userId + "/close-sockets", devtest::Json::object()).status, 300);
        EXPECT_EQ(a.command("wait update-screen 30000"), "ok") << qPrintable(a.errors());
        // The update screen and the update prompt are different items; a refused version must
        // bring the first without the second.
        EXPECT_EQ(a.command("wait update-prompt 300"), "timeout");
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    // And so it stays after a restart.
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.command("wait update-screen 30000"), "ok") << qPrintable(again.errors());
    EXPECT_EQ(again.command("wait update-button 1000"), "ok");
    EXPECT_EQ(again.command("wait update-prompt 300"), "timeout");
    // The account is still stored on this device, yet the signed-in shell must stay out of sight
    // behind the required update.
    EXPECT_EQ(again.command("wait home-shell 300"), "timeout");
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AppE2E, ASuspensionShowsItsPageAndLiftingItIsNoticedWhenTheWindowComesBack) {
    Device a(device("a"), service.base());
    ASSERT_TRUE(a.started());
    signUp(a, service.base(), "dia@example.com", "dia_e2e");
    ASSERT_TRUE(connected(storedWhen(service.base(), "dia@example.com", connected)));
    devtest::Http http(service.base());
    const std::string userId = storedUserIdOf(service.base(), "dia@example.com");
    // The reason is free text and must appear on the page word for word, as the check below
    // compares it.
    ASSERT_LT(http.post("/_test/users/" + userId + "/suspend", devtest::Json{{"reason", "spam links"}}).status, 300);
    ASSERT_EQ(a.command("wait suspended-screen 20000"), "ok") << qPrintable(a.errors());
    EXPECT_EQ(a.command("prop suspended-reason text"), "spam links");
    // The wait uses the opposite condition, so it ends as soon as the socket is closed; the outer
    // check then fails if it was still open after the last poll.
    EXPECT_FALSE(
        connected(storedWhen(service.base(), "dia@example.com", [](const devtest::Json& s) { return !connected(s); })));

    // Lifted at the service: nothing changes until the window comes back,
    // then one re-check lifts the page and the socket returns.
    ASSERT_LT(http.post("/_test/users/" + userId + "/unsuspend", devtest::Json::object()).status, 300);
    // "ok" means that the page is still showing although the service has already lifted the
    // suspension.
    EXPECT_EQ(a.command("wait suspended-screen 300"), "ok");
    // Hiding and showing the window is the trigger: coming back into view starts the re-check.
    EXPECT_EQ(a.command("hide"), "ok");
    EXPECT_EQ(a.command("show"), "ok");
    EXPECT_TRUE(waitGone(a, "suspended-screen", 20000)) << qPrintable(a.errors());
    EXPECT_EQ(a.command("wait home-shell 1000"), "ok");
    EXPECT_TRUE(connected(storedWhen(service.base(), "dia@example.com", connected)));

    // Suspended again, the user signs out from the page: the sign-in screen
    // follows and the page is gone.
    ASSERT_LT(http.post("/_test/users/" + userId + "/suspend", devtest::Json{{"reason", "spam links"}}).status, 300);
    ASSERT_EQ(a.command("wait suspended-screen 20000"), "ok") << qPrintable(a.errors());
    EXPECT_EQ(a.command("click suspended-sign-out"), "ok");
    EXPECT_EQ(a.command("wait sign-in-screen 30000"), "ok") << qPrintable(a.errors());
    // Checked apart from the sign-in screen, since finding that one does not prove that the
    // suspension page has left.
    EXPECT_TRUE(waitGone(a, "suspended-screen", 5000));
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
}

TEST_F(AppE2E, ThePlacementSurvivesARestart) {
    // One path serves both runs and the direct look into the keychain file.
    const QString root = device("a");
    {
        Device a(root, service.base());
        ASSERT_EQ(a.command("wait app-root 30000"), "ok") << qPrintable(a.errors());
        // Inside the offscreen platform's one 800 × 600 display.
        EXPECT_EQ(a.command("setbounds 40 30 740 500"), "ok");
        QElapsedTimer waited;
        waited.start();
        // The placement is written some time after the window changes, so the file is looked at
        // for up to 10 s while this process handles its own events. The loop ends either way, and
        // the assertion after it decides. Waiting before the close shows that the saving does not
        // depend on it.
        while (!placementSaved(root) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(placementSaved(root));
        a.command("close");
        EXPECT_EQ(a.finish(), 0);
    }
    Device again(root, service.base());
    ASSERT_EQ(again.command("wait app-root 30000"), "ok") << qPrintable(again.errors());
    // The reply has the order of the setbounds command: x, y, width, height. The window fits the
    // display, as 40 + 740 = 780 of 800 and 30 + 500 = 530 of 600, so there is no need to move or
    // shrink it on restoring.
    EXPECT_EQ(again.command("bounds"), "40 30 740 500");
    again.command("close");
    EXPECT_EQ(again.finish(), 0);
}

TEST_F(AppE2E, ASecondStartHandsItsLinkToTheFirst) {
    const QString root = device("a");
    Device first(root, service.base());
    ASSERT_EQ(first.command("wait app-root 30000"), "ok") << qPrintable(first.errors());
    // The first program's window is out of sight; the hand-over brings it back.
    ASSERT_EQ(first.command("hide"), "ok");
    // Confirmed before the second start, so that the "true" further down can only come from the
    // hand-over.
    ASSERT_EQ(first.command("visible"), "false");

    QProcess second;
    // Sharing the first program's folder is what makes the two the same device.
    second.setProcessEnvironment(deviceEnvironment(root, service.base()));
    second.start(QStringLiteral(KAVRU_HOST_EXE), {"kavru://bot/helper"});
    ASSERT_TRUE(second.waitForFinished(30000));
    // An exit code means something only after a normal exit, so this is checked first.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.event("handed-over"), "handed-over kavru://bot/helper");
    EXPECT_EQ(first.command("visible"), "true");

    // Another device (its own data folder) starts a program of its own.
    Device other(device("b"), service.base());
    // The first program is still running here, so a separate folder is enough for a second full
    // program.
    EXPECT_EQ(other.command("wait app-root 30000"), "ok") << qPrintable(other.errors());
    other.command("close");
    first.command("close");
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(other.finish(), 0);
}

// A database file that is not one.
void spoilDatabase(const QString& root) {
    // No program has run in this folder yet, and opening a file for writing does not create the
    // directories above it.
    QDir().mkpath(root + "/data/kavru");
    QFile db(root + "/data/kavru/mavrel.db");
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    // The file exists and is not empty, but 16384 equal letters form no database. It is closed
    // when the function returns, so the bytes are on disk before the program starts.
    db.write(QByteArray(16384, 'x'));
}

TEST_F(AppE2E, AnUnopenableDatabaseShowsTheErrorViewAndEndsWithAFailure) {
    const QString root = device("a");
    spoilDatabase(root);

    Device a(root, service.base());
    ASSERT_EQ(a.command("wait startup-error 30000"), "ok") << qPrintable(a.errors());
    EXPECT_EQ(a.command("prop startup-error-title text"), "Kavru couldn't start");
    EXPECT_EQ(a.command("prop startup-error-step text"), "Step: database");
    // The detail line depends on the underlying error, so only its presence is required.
    EXPECT_FALSE(a.command("prop startup-error-line text").isEmpty());
    // In the palette of the launch page before it.
    const QString canvas = a.command("prop rootView canvas");
    // Makes sure a colour came back; otherwise two equal replies that are no colours would pass
    // the comparison below.
    EXPECT_TRUE(canvas.startsWith('#')) << qPrintable(canvas);
    EXPECT_EQ(a.command("prop startup-error color"), canvas);
    // Pairs each item of the error view with the palette role it must be drawn in.
    const std::pair<const char*, const char*> colored[] = {{"startup-error-title", "text"},
                                                           {"startup-error-step", "textMuted"},
                                                           {"startup-error-quit", "accent"},
                                                           {"startup-error-quit-label", "onAccent"}};
    for (const auto& [item, role] : colored) {
        // For "startup-error-step" this asks for colors.textMuted on the root view, and the item's
        // own colour must equal the reply.
        const QString expected = a.command(QStringLiteral("prop rootView colors.%1").arg(role));
        EXPECT_TRUE(expected.startsWith('#')) << role;
        EXPECT_EQ(a.command(QStringLiteral("prop %1 color").arg(item)), expected) << item;
    }
    // The application's own root must not load behind the error view.
    EXPECT_EQ(a.command("wait app-root 200"), "timeout");
    // The window placement (a later step) never ran.
    EXPECT_FALSE(placementSaved(root));
    EXPECT_EQ(a.command("click startup-error-quit"), "ok");
    // The quit button ends the program by itself, without a close command, and the failed start
    // shows in the exit code 12.
    EXPECT_EQ(a.finish(), 12);
    const QString errors = a.errors();
    // The failure is to be logged once, not again on the way out; the next line checks that it
    // names the step.
    EXPECT_EQ(errors.count("start-up stopped at step"), 1) << qPrintable(errors);
    EXPECT_TRUE(errors.contains("start-up stopped at step \"database\"")) << qPrintable(errors);
}

TEST_F(AppE2E, TheFailureSpeaksTheSystemsLanguageAndClosingAlsoFails) {
    const QString root = device("tr");
    spoilDatabase(root);
    // The third argument sets the locale the program starts under. No language was chosen in this
    // folder, so the Turkish texts below come from the system's setting.
    Device a(root, service.base(), QStringLiteral("tr_TR.UTF-8"));
    ASSERT_EQ(a.command("wait startup-error 30000"), "ok") << qPrintable(a.errors());
    EXPECT_EQ(a.command("prop startup-error-title text"), "Kavru başlatılamadı");
    EXPECT_EQ(a.command("prop startup-error-quit-label text"), "Çık");
    // Closing the window instead of pressing the quit button must give the same exit code 12.
    a.command("close");
    EXPECT_EQ(a.finish(), 12);
}

}  // namespace
}  // namespace kavru
