#include "platform/keychain/qt_keychain_store.h"

#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/support/loop_test.h"

namespace kavru {
namespace {

using QtKeychainStoreTest = test::LoopTest;

bool anyFileContains(const QString& root, const QByteArray& needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
    }
    return false;
}

TEST(QtKeychainStore, UsesTheApplicationServiceName) {
    EXPECT_EQ(QtKeychainStore().serviceName(), QStringLiteral("kavru"));
}

// Scoped environment variable: set for the test, restored afterwards.
struct ScopedEnv {
    const char* name;
    QByteArray previous;
    bool had;
    ScopedEnv(const char* n, const QByteArray& value)
        : name(n), previous(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had)
            qputenv(name, previous);
        else
            qunsetenv(name);
    }
};

// Without a Secret Service every call fails with a clear "unavailable"
// error and nothing is written in plain text anywhere (QtKeychain's
// settings-file fallback is off). The session bus points at a socket that
// does not exist, so the test never touches a developer's real keyring;
// the round trip against a real keyring runs in the e2e keychain test,
// inside a private bus.
TEST_F(QtKeychainStoreTest, FailsClearlyWithoutSecretServiceAndWritesNoPlaintext) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS",
                  QByteArray("unix:path=") + QFile::encodeName(config.filePath(QStringLiteral("no-bus"))));
    ScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());

    QtKeychainStore store(QStringLiteral("kavru-test"));
    const QString key = QStringLiteral("probe_item");
    const QString value = QStringLiteral("probe-value-7f3a");

    try {
        runTask(store.write(key, value), std::chrono::seconds(60));
        FAIL() << "a write without a Secret Service must fail";
    } catch (const KeychainError& e) {
        EXPECT_EQ(e.kind(), KeychainErrorKind::unavailable) << e.what();
        const std::string what = e.what();
        EXPECT_NE(what.find("Secret Service"), std::string::npos) << what;
        EXPECT_EQ(what.find(value.toStdString()), std::string::npos);
    }
    EXPECT_FALSE(anyFileContains(config.path(), value.toUtf8()));
    // A read without a Secret Service fails too: it never answers "no item".
    EXPECT_THROW(runTask(store.read(key), std::chrono::seconds(60)), KeychainError);
    EXPECT_THROW(runTask(store.remove(key), std::chrono::seconds(60)), KeychainError);
}

}  // namespace
}  // namespace kavru
