// The Secret Service keychain store against a real GNOME Keyring.
//
// Each outer test starts a private session bus (dbus-run-session with its
// own configuration: no service activation, socket in a temporary folder),
// optionally a GNOME Keyring daemon unlocked with a throwaway password and
// keeping its keyrings in a temporary HOME / XDG_DATA_HOME, and runs this
// program again inside it for the inner tests. The inner tests refuse to
// run anywhere but on that private bus, so the user's own keyring is never
// touched. The whole session runs in its own process group, which must be
// empty when the session is over.
#include "platform/keychain/qt_keychain_store.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/loop_test.h"

namespace kavru {
namespace {

// Set only in the environment of the program run inside the private session:
// the temporary root every path of that session lies under.
constexpr const char* kRootVariable = "KAVRU_KEYCHAIN_E2E_ROOT";
const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");

// The password the throwaway keyring is created and unlocked with.
constexpr const char* kKeyringPassword = "kavru-e2e-throwaway";

// Values stored by the round trip; none of them may appear in any file.
struct Item {
    const char* key;
    QString value;
};
const std::vector<Item>& roundTripItems() {
    static const std::vector<Item> items{
        {"auth_access_token", QStringLiteral("eyJhbGciOi.first-access-token.c2lnbmF0dXJl")},
        {"auth_username", QStringLiteral("ay\u015Fe \u00FCn\u00EFc\u00F6de \U0001F511")},
        {"window_placement", QStringLiteral("{\"x\":10,\n\"y\":-20,\t\"maximized\":true}")},
    };
    return items;
}
const QString kReplacement = QStringLiteral("eyJhbGciOi.second-access-token.c2lnbmF0dXJl");
const QString kLeftForNextProcess = QStringLiteral("seen-by-the-next-process-5d1e");
const QString kNeverStored = QStringLiteral("never-stored-without-secret-service-93b2");

// True when a file under `root` holds `value` in the clear (as UTF-8 or
// as base64, the two forms a plaintext settings file could use).
bool anyFileHolds(const QString& root, const QString& value) {
    const QByteArray plain = value.toUtf8();
    const QByteArray encoded = plain.toBase64();
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray content = f.readAll();
        if (content.contains(plain) || content.contains(encoded)) return true;
    }
    return false;
}

// Completes when the watcher sees its service take its name.
QCoro::Task<> registration(QDBusServiceWatcher* watcher) {
    auto registered = qCoro(watcher, &QDBusServiceWatcher::serviceRegistered);
    co_await std::move(registered);
}

// ----------------------------------------------------------------- outside

class SecretServiceSession : public ::testing::Test {
protected:
    enum class Keyring { unlocked, none };

    void SetUp() override {
        if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "inside the private session";
    }

    // Runs this program once per gtest filter inside one private session and
    // checks that each run passed its one test, that the session ended well
    // and that none of its daemons is left running.
    void runSession(Keyring keyring, const QStringList& filters) {
        const QString runSession = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        if (runSession.isEmpty()) {
            GTEST_SKIP() << "dbus-run-session is not installed (Debian package dbus-daemon): the Secret Service "
                            "store cannot be tried on a private session bus";
        }
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (keyring == Keyring::unlocked && keyringDaemon.isEmpty()) {
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (Debian package gnome-keyring): no Secret "
                            "Service to try the store against";
        }

        // Unix socket paths are short: keep the root in /tmp when the usual
        // temporary folder is deep.
        QString base = QDir::tempPath();
        if (base.size() > 40) base = QStringLiteral("/tmp");
        QTemporaryDir temp(base + QStringLiteral("/kavru-kc-XXXXXX"));
        ASSERT_TRUE(temp.isValid());
        const QString root = temp.path();
        for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "bus"}) {
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(sub)));
        }
        QFile::setPermissions(root + QStringLiteral("/runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // A session bus of our own: no service directories, so nothing is
        // activated behind the test's back (no second, locked keyring).
        const QString busConfig = root + QStringLiteral("/bus.conf");
        {
            QFile f(busConfig);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(
                QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>session</type>\n"
                               "  <listen>unix:dir=%1/bus</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n")
                    .arg(root)
                    .toUtf8());
        }
        const QString passwordFile = root + QStringLiteral("/password");
        {
            QFile f(passwordFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            f.write(kKeyringPassword);
        }

        // $1 keyring daemon or "-", $2 password file, $3 this program,
        // then one gtest filter per program run. The keyring daemon runs in
        // the foreground under this shell, which stops it and waits for it.
        const QString script = QStringLiteral(R"sh(
daemon=$1; password=$2; self=$3; shift 3
kpid=
if [ "$daemon" != - ]; then
  "$daemon" --foreground --unlock --components=secrets <"$password" >"$KAVRU_KEYCHAIN_E2E_ROOT/keyring.log" 2>&1 &
  kpid=$!
fi
rc=0
for filter in "$@"; do
  "$self" --gtest_also_run_disabled_tests --gtest_filter="$filter" || { rc=$?; break; }
done
if [ -n "$kpid" ]; then kill "$kpid" 2>/dev/null; wait "$kpid"; fi
exit $rc
)sh");

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DBUS_SESSION_BUS_ADDRESS", "DBUS_STARTER_ADDRESS", "DBUS_STARTER_BUS_TYPE", "GNOME_KEYRING_CONTROL",
              "SSH_AUTH_SOCK", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
              "DESKTOP_SESSION", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GTEST_OUTPUT", "GTEST_FILTER"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), root + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        env.insert(QString::fromLatin1(kRootVariable), root);

        // This test process adopts what the session leaves behind, so it can
        // wait for the session's daemons to end (and end them if they do not).
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        QProcess session;
        session.setProcessEnvironment(env);
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.setWorkingDirectory(root);
        // Its own process group, so every daemon it starts can be found.
        session.setChildProcessModifier([] { ::setsid(); });
        QStringList args{QStringLiteral("--config-file=") + busConfig,
                         QStringLiteral("--"),
                         QStringLiteral("sh"),
                         QStringLiteral("-c"),
                         script,
                         QStringLiteral("sh"),
                         keyring == Keyring::unlocked ? keyringDaemon : QStringLiteral("-"),
                         passwordFile,
                         QCoreApplication::applicationFilePath()};
        args << filters;
        session.start(runSession, args);
        ASSERT_TRUE(session.waitForStarted(30'000)) << session.errorString().toStdString();
        const pid_t group = static_cast<pid_t>(session.processId());
        const bool finished = session.waitForFinished(150'000);
        if (!finished) ::kill(-group, SIGKILL);
        session.waitForFinished(10'000);

        // The session's own clean-up stops the bus daemon (dbus-run-session)
        // and the keyring daemon (the script): every process of the group
        // ends by itself, or is killed here and the test fails.
        auto reaper = std::async(std::launch::async, [group] {
            int status = 0;
            while (::waitpid(-group, &status, 0) > 0 || errno == EINTR) {}
        });
        const bool daemonsEnded = reaper.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!daemonsEnded) ::kill(-group, SIGKILL);
        reaper.wait();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);

        output = QString::fromLocal8Bit(session.readAll());
        QFile log(root + QStringLiteral("/keyring.log"));
        if (log.open(QIODevice::ReadOnly)) output += QStringLiteral("\n--- keyring daemon ---\n") + log.readAll();

        ASSERT_TRUE(finished) << "the private session did not finish\n" << output.toStdString();
        EXPECT_EQ(session.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(session.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(daemonsEnded) << "a daemon of the private session was still running 30 s after it ended";
        EXPECT_EQ(::kill(-group, 0), -1) << "nothing of the session is left";
        // Each inner program really ran its tests (a filter matching nothing
        // would pass silently).
        EXPECT_EQ(output.count(QStringLiteral("[  PASSED  ] 1 test.")), filters.size()) << output.toStdString();
    }

    QString output;
};

TEST_F(SecretServiceSession, RoundTripInAFreshlyUnlockedKeyring) {
    runSession(Keyring::unlocked, {QStringLiteral("InsidePrivateSession.DISABLED_RoundTrip"),
                                   QStringLiteral("InsidePrivateSession.DISABLED_ItemOutlivesTheProcess")});
}

TEST_F(SecretServiceSession, WithoutSecretServiceCallsFailAndNothingIsPlaintext) {
    runSession(Keyring::none, {QStringLiteral("InsidePrivateSession.DISABLED_WithoutSecretService")});
}

// ------------------------------------------------------------------ inside

// Runs only inside the private session started above (the tests are
// disabled otherwise and refuse to run on any other bus).
class InsidePrivateSession : public test::LoopTest {
protected:
    void SetUp() override {
        root = qEnvironmentVariable(kRootVariable);
        if (root.isEmpty()) GTEST_SKIP() << "runs only inside the private session of SecretServiceSession";
        const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_TRUE(bus.startsWith(QStringLiteral("unix:path=") + root + QStringLiteral("/bus/")))
            << "refusing to use a session bus other than the private one: " << bus.toStdString();
        ASSERT_EQ(qEnvironmentVariable("HOME"), root + QStringLiteral("/home"));
        ASSERT_EQ(qEnvironmentVariable("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    }

    bool secretServiceRegistered() {
        const QDBusReply<bool> reply = QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecretsName);
        return reply.isValid() && reply.value();
    }

    // Waits for the keyring daemon to take its name on the bus.
    void awaitSecretService() {
        QDBusServiceWatcher watcher(kSecretsName, QDBusConnection::sessionBus(),
                                    QDBusServiceWatcher::WatchForRegistration);
        if (secretServiceRegistered()) return;
        runTask(registration(&watcher), std::chrono::seconds(60));
        ASSERT_TRUE(secretServiceRegistered());
    }

    QString root;
};

// Write, read, replace, delete, read what is missing, a key never written,
// items kept apart per service name; no value ever lands in a file in the
// clear, and the keyring's own file holds them.
TEST_F(InsidePrivateSession, DISABLED_RoundTrip) {
    ASSERT_NO_FATAL_FAILURE(awaitSecretService());
    QtKeychainStore store(QStringLiteral("kavru-e2e"));
    QtKeychainStore other(QStringLiteral("kavru-e2e-other"));
    const QString never = QStringLiteral("never_written");

    EXPECT_EQ(runTask(store.read(never), std::chrono::seconds(60)), std::nullopt);
    runTask(store.remove(never), std::chrono::seconds(60));  // deleting a missing item is fine

    for (const auto& item : roundTripItems()) {
        const QString key = QString::fromLatin1(item.key);
        runTask(store.write(key, item.value), std::chrono::seconds(60));
        EXPECT_EQ(runTask(store.read(key)), std::optional<QString>(item.value)) << item.key;
    }
    // Another service name does not see the items.
    EXPECT_EQ(runTask(other.read(QStringLiteral("auth_access_token"))), std::nullopt);

    // Replacing keeps one item with the new value.
    runTask(store.write(QStringLiteral("auth_access_token"), kReplacement));
    EXPECT_EQ(runTask(store.read(QStringLiteral("auth_access_token"))), std::optional<QString>(kReplacement));

    // Deleting removes only that item; deleting again is fine.
    runTask(store.remove(QStringLiteral("auth_access_token")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("auth_access_token"))), std::nullopt);
    runTask(store.remove(QStringLiteral("auth_access_token")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("auth_username"))), std::optional<QString>(roundTripItems()[1].value));
    EXPECT_EQ(runTask(store.read(never)), std::nullopt);

    // Left for the next program run of this session.
    runTask(store.write(QStringLiteral("left_behind"), kLeftForNextProcess));

    // The keyring keeps the items encrypted in the temporary data folder;
    // no file anywhere in the session's folders holds a value in the clear
    // (QtKeychain's plaintext settings file is never written).
    const QDir keyrings(root + QStringLiteral("/data/keyrings"));
    EXPECT_FALSE(keyrings.entryList({QStringLiteral("*.keyring")}, QDir::Files).isEmpty())
        << "the keyring daemon keeps no keyring in the temporary data folder";
    for (const auto& item : roundTripItems()) {
        EXPECT_FALSE(anyFileHolds(root, item.value)) << item.key;
    }
    EXPECT_FALSE(anyFileHolds(root, kReplacement));
    EXPECT_FALSE(anyFileHolds(root, kLeftForNextProcess));
}

// A new process reads what the previous one stored: the items live in the
// Secret Service, not in the program.
TEST_F(InsidePrivateSession, DISABLED_ItemOutlivesTheProcess) {
    ASSERT_NO_FATAL_FAILURE(awaitSecretService());
    QtKeychainStore store(QStringLiteral("kavru-e2e"));
    EXPECT_EQ(runTask(store.read(QStringLiteral("left_behind")), std::chrono::seconds(60)),
              std::optional<QString>(kLeftForNextProcess));
    EXPECT_EQ(runTask(store.read(QStringLiteral("auth_access_token"))), std::nullopt);
    runTask(store.remove(QStringLiteral("left_behind")));
    EXPECT_EQ(runTask(store.read(QStringLiteral("left_behind"))), std::nullopt);
}

// A session bus without any Secret Service: every call fails with
// "unavailable" naming the Secret Service, never with "no item", and the
// value is not written anywhere in plain text.
TEST_F(InsidePrivateSession, DISABLED_WithoutSecretService) {
    ASSERT_FALSE(secretServiceRegistered());
    QtKeychainStore store(QStringLiteral("kavru-e2e"));
    const QString key = QStringLiteral("auth_refresh_token");

    enum class Call { write, read, remove };
    for (const Call call : {Call::write, Call::read, Call::remove}) {
        try {
            switch (call) {
            case Call::write:
                runTask(store.write(key, kNeverStored), std::chrono::seconds(60));
                break;
            case Call::read:
                runTask(store.read(key), std::chrono::seconds(60));
                break;
            case Call::remove:
                runTask(store.remove(key), std::chrono::seconds(60));
                break;
            }
            ADD_FAILURE() << "call " << int(call) << " succeeded without a Secret Service";
        } catch (const KeychainError& e) {
            EXPECT_EQ(e.kind(), KeychainErrorKind::unavailable) << e.what();
            const std::string what = e.what();
            EXPECT_NE(what.find("Secret Service"), std::string::npos) << what;
            EXPECT_NE(what.find(key.toStdString()), std::string::npos) << what;
            EXPECT_EQ(what.find(kNeverStored.toStdString()), std::string::npos) << what;
        }
    }
    EXPECT_FALSE(anyFileHolds(root, kNeverStored));
}

}  // namespace
}  // namespace kavru
