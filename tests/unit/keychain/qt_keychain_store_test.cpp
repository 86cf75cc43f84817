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

// With a Secret Service on the session bus the items round-trip; without
// one every call fails with a clear "unavailable" error and nothing is
// written in plain text anywhere (QtKeychain's settings-file fallback is off).
TEST_F(QtKeychainStoreTest, WorksWithSecretServiceOrFailsClearlyWithoutPlaintext) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    struct Restore {
        QByteArray value;
        bool had;
        ~Restore() {
            if (had) qputenv("XDG_CONFIG_HOME", value);
            else qunsetenv("XDG_CONFIG_HOME");
        }
    } restore{previousConfig, hadConfig};
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());

    QtKeychainStore store(QStringLiteral("kavru-test"));
    const QString key = QStringLiteral("probe_item");
    const QString value = QStringLiteral("probe-value-7f3a");

    bool available = true;
    try {
        runTask(store.write(key, value), std::chrono::seconds(60));
    } catch (const KeychainError& e) {
        available = false;
        EXPECT_EQ(e.kind(), KeychainErrorKind::unavailable) << e.what();
        const std::string what = e.what();
        EXPECT_NE(what.find("Secret Service"), std::string::npos) << what;
        EXPECT_EQ(what.find(value.toStdString()), std::string::npos);
    }
    if (!available) {
        EXPECT_FALSE(anyFileContains(config.path(), value.toUtf8()));
        // A read without a Secret Service fails too: it never answers "no item".
        EXPECT_THROW(runTask(store.read(key), std::chrono::seconds(60)), KeychainError);
        EXPECT_THROW(runTask(store.remove(key), std::chrono::seconds(60)), KeychainError);
        return;
    }

    EXPECT_EQ(runTask(store.read(key)), std::optional<QString>(value));
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    runTask(store.remove(key));  // deleting a missing item is fine
    EXPECT_FALSE(anyFileContains(config.path(), value.toUtf8()));
}

}  // namespace
}  // namespace kavru
