// The program as a person starts it: the real host and application library
// in their own processes, each device with its own folders, against the
// development service on a free port, driven by view identifiers.

#include "tests/e2e/devservice/harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavru {
namespace {

// The environment of one device: its own XDG folders and runtime folder,
// the development mode, the service's address.
QProcessEnvironment deviceEnvironment(const QString& root, const QString& apiBase) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_CONFIG_HOME", root + "/config");
    env.insert("XDG_CACHE_HOME", root + "/cache");
    env.insert("XDG_RUNTIME_DIR", root + "/runtime");
    env.insert("KAVRU_DEV_MODE", "1");
    env.insert("KAVRU_API_BASE_URL", apiBase);
    env.insert("KAVRU_APP_LIBRARY", QStringLiteral(KAVRU_APP_LIB));
    env.remove("KAVRU_SMOKE_QUIT_MS");
    return env;
}

class Device {
public:
    Device(const QString& root, const QString& apiBase, const QString& language = QStringLiteral("C.UTF-8")) {
        QDir().mkpath(root + "/runtime");
        QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = deviceEnvironment(root, apiBase);
        env.insert("LC_ALL", language);
        env.insert("LANG", language);
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral(KAVRU_E2E_DEVICE));
        process_.start();
        started_ = process_.waitForStarted(10000);
    }
    ~Device() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    bool started() const { return started_; }

    // One command and its answer (without "= ").
    QString command(const QString& line, int capMs = 30000) {
        process_.write(line.toUtf8() + '\n');
        return next("= ", capMs).value_or(QStringLiteral("<no answer>"));
    }
    // The next event with this prefix (without "! ").
    std::optional<QString> event(const QString& prefix, int capMs = 30000) { return next("! " + prefix, capMs); }

    // Waits for the end; the exit code, or -1.
    int finish(int capMs = 30000) {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(capMs)) return -1;
        stderr_ += QString::fromUtf8(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString errors() {
        stderr_ += QString::fromUtf8(process_.readAllStandardError());
        return stderr_;
    }

private:
    std::optional<QString> next(const QString& prefix, int capMs) {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                if (it->startsWith(prefix)) {
                    // Both kinds of line drop their two-character mark.
                    const QString found = it->mid(2);
                    lines_.erase(it);
                    return found;
                }
            }
            if (timer.elapsed() > capMs || process_.state() == QProcess::NotRunning) return std::nullopt;
            process_.waitForReadyRead(100);
            while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
        }
    }

    QProcess process_;
    bool started_ = false;
    QStringList lines_;
    QString stderr_;
};

class AppE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_NE(service.port(), 0);
    }
    QString device(const char* name) const { return QDir(dir.path()).filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    devtest::ServiceProcess service;
};

// A new account made through the screens, ending in the signed-in shell.
void signUpThroughTheScreens(Device& a, const QString& serviceBase, const QString& email, const QString& username) {
    ASSERT_EQ(a.command("wait sign-in-screen 30000"), "ok") << qPrintable(a.errors());
    ASSERT_EQ(a.command("click sign-in-create-account"), "ok");
    ASSERT_EQ(a.command("wait create-account-screen 5000"), "ok");
    EXPECT_EQ(a.command("type create-account-email " + email), "ok");
    EXPECT_EQ(a.command("type create-account-username " + username), "ok");
    EXPECT_EQ(a.command("type create-account-password correct horse"), "ok");
    ASSERT_EQ(a.command("click create-account-submit"), "ok");
    ASSERT_EQ(a.command("wait check-email-screen 15000"), "ok") << qPrintable(a.errors());
    devtest::Http http(serviceBase);
    const std::string code = http.get("/_test/email-code?email=" + email.toStdString()).body["code"];
    ASSERT_EQ(code.size(), 6u);
    // The sixth digit submits.
    EXPECT_EQ(a.command("type verify-code " + QString::fromStdString(code)), "ok");
    ASSERT_EQ(a.command("wait home-shell 20000"), "ok") << qPrintable(a.errors());
}

TEST_F(AppE2E, LaunchPageFirstThenTheApplication) {
    Device a(device("a"), service.base());
    ASSERT_TRUE(a.started());
    EXPECT_EQ(a.event("first-frame"), "first-frame launch");
    EXPECT_EQ(a.command("wait app-root 30000"), "ok") << qPrintable(a.errors());
    // The routed screen's place inside the gates.
    EXPECT_EQ(a.command("wait router-view-place 1000"), "ok");
    EXPECT_EQ(a.command("wait launch-page 100"), "timeout");
    // Nothing is stored: the session controller signs out and the router
    // redirects to the sign-in screen.
    EXPECT_EQ(a.command("wait sign-in-screen 15000"), "ok") << qPrintable(a.errors());
    a.command("close");
    EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
}

// Whether the keychain file holds the window's placement yet.
bool placementSaved(const QString& root) {
    QFile file(root + "/data/kavru/dev-keychain/keychain.json");
    if (!file.open(QIODevice::ReadOnly)) return false;
    return QJsonDocument::fromJson(file.readAll()).object().contains("window_placement");
}

TEST_F(AppE2E, ANewAccountIsCreatedThroughTheScreensAndItsSessionSurvivesARestart) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUpThroughTheScreens(a, service.base(), "ada@example.com", "ada_e2e");
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    // The stored session is restored into the signed-in shell.
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.command("wait home-shell 30000"), "ok") << qPrintable(again.errors());
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AppE2E, EraseAndRevokeSignsThisDeviceOutAndABotLinkWaitsForTheNextSignIn) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUpThroughTheScreens(a, service.base(), "bea@example.com", "bea_e2e");

        // Settings → Devices: one device, this one.
        ASSERT_EQ(a.command("click rail-account"), "ok");
        ASSERT_EQ(a.command("wait placeholder-category-devices 5000"), "ok");
        ASSERT_EQ(a.command("click placeholder-category-devices"), "ok");
        ASSERT_EQ(a.command("wait device-this-device 15000"), "ok") << qPrintable(a.errors());
        EXPECT_TRUE(a.command("prop device-list-count text").startsWith("1 of ")) << qPrintable(a.errors());
        ASSERT_EQ(a.command("click device-this-device"), "ok");
        ASSERT_EQ(a.command("wait confirm-dialog-confirm 5000"), "ok");
        ASSERT_EQ(a.command("click confirm-dialog-confirm"), "ok");
        EXPECT_EQ(a.command("wait sign-in-screen 20000"), "ok") << qPrintable(a.errors());

        // A bot link arriving while nobody is signed in is held, and opens
        // after the next sign-in.
        QProcess second;
        second.setProcessEnvironment(deviceEnvironment(device("a"), service.base()));
        second.start(QStringLiteral(KAVRU_HOST_EXE), {"kavru://bot/helper"});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_EQ(a.event("handed-over"), "handed-over kavru://bot/helper");
        EXPECT_EQ(a.command("wait placeholder-bot-add 500"), "timeout");
        a.command("type sign-in-email bea@example.com");
        a.command("type sign-in-password correct horse");
        ASSERT_EQ(a.command("click sign-in-submit"), "ok");
        EXPECT_EQ(a.command("wait placeholder-bot-add 20000"), "ok") << qPrintable(a.errors());
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
}

// Settings → Profile on the signed-in shell.
void openOwnProfile(Device& a) {
    ASSERT_EQ(a.command("click rail-account"), "ok");
    ASSERT_EQ(a.command("wait placeholder-category-profile 5000"), "ok");
    ASSERT_EQ(a.command("click placeholder-category-profile"), "ok");
    ASSERT_EQ(a.command("wait display_name_field 15000"), "ok") << qPrintable(a.errors());
}

TEST_F(AppE2E, TheProfilesNameAndBioAreKeptByTheServiceAcrossARestart) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUpThroughTheScreens(a, service.base(), "cem@example.com", "cem_e2e");
        openOwnProfile(a);
        EXPECT_EQ(a.command("prop permanent_handle_line text"), "@cem_e2e · your permanent handle");
        EXPECT_EQ(a.command("type display_name_field Cem Kaya"), "ok");
        EXPECT_EQ(a.command("prop display_name_counter text"), "8/32");
        EXPECT_EQ(a.command("type bio_field Plays the oud"), "ok");
        ASSERT_EQ(a.command("click profile-save"), "ok");
        // The service accepted it: "Saved".
        EXPECT_EQ(a.command("wait toast-text 15000"), "ok") << qPrintable(a.errors());
        EXPECT_EQ(a.command("prop toast-text text"), "Saved");
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    ASSERT_EQ(again.command("wait home-shell 30000"), "ok") << qPrintable(again.errors());
    openOwnProfile(again);
    EXPECT_EQ(again.command("prop display_name_field text"), "Cem Kaya") << qPrintable(again.errors());
    EXPECT_EQ(again.command("prop bio_field text"), "Plays the oud");
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AppE2E, ARaisedMinimumVersionShowsTheUpdatePageWithTheServicesAddress) {
    {
        Device a(device("a"), service.base());
        ASSERT_TRUE(a.started());
        signUpThroughTheScreens(a, service.base(), "cem@example.com", "cem_e2e");
        a.command("close");
        EXPECT_EQ(a.finish(), 0) << qPrintable(a.errors());
    }
    devtest::Http http(service.base());
    ASSERT_LT(http.post("/_test/app-version",
                        devtest::Json{{"minimum_app_version", "99.0.0"}, {"update_url", "https://kavru.app/get"}})
                  .status,
              300);
    Device again(device("a"), service.base());
    ASSERT_TRUE(again.started());
    EXPECT_EQ(again.command("wait update-screen 30000"), "ok") << qPrintable(again.errors());
    EXPECT_EQ(again.command("wait update-button 1000"), "ok");
    EXPECT_EQ(again.command("wait update-prompt 300"), "timeout");
    EXPECT_EQ(again.command("wait home-shell 300"), "timeout");
    again.command("close");
    EXPECT_EQ(again.finish(), 0) << qPrintable(again.errors());
}

TEST_F(AppE2E, ThePlacementSurvivesARestart) {
    const QString root = device("a");
    {
        Device a(root, service.base());
        ASSERT_EQ(a.command("wait app-root 30000"), "ok") << qPrintable(a.errors());
        // Inside the offscreen platform's one 800 × 600 display.
        EXPECT_EQ(a.command("setbounds 40 30 740 500"), "ok");
        QElapsedTimer waited;
        waited.start();
        while (!placementSaved(root) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(placementSaved(root));
        a.command("close");
        EXPECT_EQ(a.finish(), 0);
    }
    Device again(root, service.base());
    ASSERT_EQ(again.command("wait app-root 30000"), "ok") << qPrintable(again.errors());
    EXPECT_EQ(again.command("bounds"), "40 30 740 500");
    again.command("close");
    EXPECT_EQ(again.finish(), 0);
}

TEST_F(AppE2E, ASecondStartHandsItsLinkToTheFirst) {
    const QString root = device("a");
    Device first(root, service.base());
    ASSERT_EQ(first.command("wait app-root 30000"), "ok") << qPrintable(first.errors());

    QProcess second;
    second.setProcessEnvironment(deviceEnvironment(root, service.base()));
    second.start(QStringLiteral(KAVRU_HOST_EXE), {"kavru://bot/helper"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(first.event("handed-over"), "handed-over kavru://bot/helper");

    // Another device (its own data folder) starts a program of its own.
    Device other(device("b"), service.base());
    EXPECT_EQ(other.command("wait app-root 30000"), "ok") << qPrintable(other.errors());
    other.command("close");
    first.command("close");
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(other.finish(), 0);
}

// A database file that is not one.
void spoilDatabase(const QString& root) {
    QDir().mkpath(root + "/data/kavru");
    QFile db(root + "/data/kavru/mavrel.db");
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.write(QByteArray(16384, 'x'));
}

TEST_F(AppE2E, AnUnopenableDatabaseShowsTheErrorViewAndEndsWithAFailure) {
    const QString root = device("a");
    spoilDatabase(root);

    Device a(root, service.base());
    ASSERT_EQ(a.command("wait startup-error 30000"), "ok") << qPrintable(a.errors());
    EXPECT_EQ(a.command("prop startup-error-title text"), "Kavru couldn't start");
    EXPECT_EQ(a.command("prop startup-error-step text"), "Step: database");
    EXPECT_FALSE(a.command("prop startup-error-line text").isEmpty());
    EXPECT_EQ(a.command("wait app-root 200"), "timeout");
    // The window placement (a later step) never ran.
    EXPECT_FALSE(placementSaved(root));
    EXPECT_EQ(a.command("click startup-error-quit"), "ok");
    EXPECT_EQ(a.finish(), 12);
    const QString errors = a.errors();
    EXPECT_EQ(errors.count("start-up stopped at step"), 1) << qPrintable(errors);
    EXPECT_TRUE(errors.contains("start-up stopped at step \"database\"")) << qPrintable(errors);
}

TEST_F(AppE2E, TheFailureSpeaksTheSystemsLanguageAndClosingAlsoFails) {
    const QString root = device("tr");
    spoilDatabase(root);
    Device a(root, service.base(), QStringLiteral("tr_TR.UTF-8"));
    ASSERT_EQ(a.command("wait startup-error 30000"), "ok") << qPrintable(a.errors());
    EXPECT_EQ(a.command("prop startup-error-title text"), "Kavru başlatılamadı");
    EXPECT_EQ(a.command("prop startup-error-quit-label text"), "Çık");
    a.command("close");
    EXPECT_EQ(a.finish(), 12);
}

}  // namespace
}  // namespace kavru
